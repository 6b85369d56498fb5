import { describe, expect, it } from 'vitest';
import { reduceRepo, validBranch, validRepo, validToken } from '../../../web/autofix/input';

describe('the repository field', () => {
  it.each([
    ['https://github.com/holz/web.git', 'holz/web'],
    ['HTTPS://GITHUB.COM/holz/web/', 'holz/web'],
    ['  holz/web//  ', 'holz/web'],
    ['holz/web.github.io', 'holz/web.github.io'],
    ['https://gitlab.com/holz/web', 'https://gitlab.com/holz/web'],
  ])('%j reduces to %j', (typed, repo) => expect(reduceRepo(typed)).toBe(repo));

  it.each([
    ['holz/web', true], ['h.o-l_z/w.e-b_2', true], ['holz', false], ['holz/web/x', false], ['holz/mein web', false],
    ['../web', false], ['holz/..', false], ['./web', false], ['holz/...', true], ['hölz/web', false],
  ])('%j admitted: %s', (repo, ok) => expect(validRepo(repo)).toBe(ok));
});

describe('the branch', () => {
  it.each([
    ['main', true], ['feature/seo', true], ['größe', true], ['v1.2', true],
    ['', false], ['a..b', false], ['feature/../x', false], ['.hidden', false], ['a/.b', false], ['a//b', false], ['/a', false], ['a/', false],
    ['a.', false], ['x.lock', false], ['a b', false], ['a~1', false], ['a^', false], ['a:b', false], ['a?', false], ['a*', false],
    ['a[b', false], ['a\\b', false], ['@', false], ['a@{1}', false], ['a\u0007', false],
  ])('%j admitted: %s', (branch, ok) => expect(validBranch(branch)).toBe(ok));
});

describe('the token', () => {
  it.each([
    ['github_pat_11ABC_xyz', true], ['ghp_abc', true], ['a b', false], ['a\nb', false], ['ä', false], ['', false],
  ])('%j admitted: %s', (token, ok) => expect(validToken(token)).toBe(ok));
});
