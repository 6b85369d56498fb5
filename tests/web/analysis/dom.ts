// The engine parses HTML with the standard DOMParser of the web view; in Node, jsdom provides it.
import { JSDOM } from 'jsdom';

const { window } = new JSDOM('');
(globalThis as { DOMParser?: unknown }).DOMParser = window.DOMParser;
