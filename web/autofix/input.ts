// What the user typed into the Auto-Fix fields, reduced and checked before any request:
// repository and branch become parts of request paths, the token a request header.

import { clean } from '../engine/text';

// A pasted web address of the repository: scheme, GitHub's web host, "/".
const WEB_PREFIX = /^https?:\/\/github\.com\//i;
const REPO = /^[\w.-]+\/[\w.-]+$/;

/** The repository field as owner/name: without GitHub's web address, a final ".git" and trailing slashes. */
export function reduceRepo(field: string): string {
  return clean(field).replace(WEB_PREFIX, '').replace(/\.git$/, '').replace(/\/+$/, '');
}

/** Owner/name in the admitted characters; "." and ".." would walk up the request path. */
export function validRepo(repo: string): boolean {
  return REPO.test(repo) && repo.split('/').every(half => half !== '.' && half !== '..');
}

/**
 * A branch name git accepts (its ref-name rules), so every segment stays a segment of the
 * request path: no empty, "." or ".." segment, no control characters, blanks or ~^:?*[\.
 */
export function validBranch(branch: string): boolean {
  if (!branch || branch === '@' || branch.includes('..') || branch.includes('@{')) return false;
  if (/[\x00-\x20\x7f~^:?*[\\]/.test(branch) || /\/\/|^\/|\/$|\.$/.test(branch)) return false;
  return branch.split('/').every(seg => !seg.startsWith('.') && !seg.endsWith('.lock'));
}

/** A token travels in a header: printable ASCII only (no line feed, no blank inside). */
export function validToken(token: string): boolean {
  return /^[\x21-\x7e]+$/.test(token);
}
