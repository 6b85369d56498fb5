// The brand images as data addresses, for views that place them in markup (the report uses
// the dark word mark). The header's logos are inlined into the page template by the build.
export { default as LOGO_WORD_WHITE } from './img/logo-word-white.png';
export { default as LOGO_WORD_DARK } from './img/logo-word-dark.png';
export { default as LOGO_MARK_WHITE } from './img/logo-mark-white.png';
