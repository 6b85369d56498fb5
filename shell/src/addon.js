// Orvix Ranking desktop add-on – Kalmundo
// Injected by the host into every main-frame document before the page's own scripts:
// keeps foreign addresses out of the window, carries service requests through cw_fetch
// and gives a page written for the web its desktop look.
(function () {
  'use strict';
  if (window.__orvixWin) return;
  window.__orvixWin = 1;

  // Filled in from the same base address the host checks cw_fetch calls against.
  const CW = '@ORVIX_SERVICE_CW@';
  const SITE = 'https://kalmundo.de/';
  const MARK = '/assets/logo-mark-white.png';
  const DOT = 'rgb(255, 95, 87)';
  const SERVICE_PATH = /^\/(api|\.netlify)\//;
  const LOCAL_HOST = /(^|\.)localhost$/;
  // The running platform, as the version line and the footer name it.
  const PLATFORM = /^Win/.test(navigator.platform) ? 'Windows' : /^Mac/.test(navigator.platform) ? 'macOS' : 'Linux';
  const nativeOpen = window.open;
  const nativeFetch = window.fetch;
  // Ten times faster than atob and a loop over the characters, where the engine has it;
  // both decode standard Base64 alike.
  const fromBase64 = typeof Uint8Array.fromBase64 === 'function' ? Uint8Array.fromBase64 : null;

  // Throws when the bridge is missing, so callers fall back to the web view's own way.
  function inv(name, args) {
    return window.__orvixIpc.invoke(name, args);
  }

  function ext(address) {
    // window.open() without an address means a blank window, never a page to hand out.
    if (address === undefined || address === null) return null;
    try {
      const u = new URL(address, document.URL);
      if ((u.protocol === 'http:' || u.protocol === 'https:') && !LOCAL_HOST.test(u.hostname)) return u.href;
    } catch (e) { /* unparsable: not external */ }
    return null;
  }

  function openExt(address) {
    try {
      const p = inv('open_url', { url: address });
      // A refused scheme is not the page's business; keep it out of unhandledrejection.
      if (p && typeof p.catch === 'function') p.catch(function () {});
    } catch (e) { /* no bridge: nothing to open with */ }
  }

  window.open = function (address) {
    const x = ext(address);
    if (x) {
      openExt(x);
      return null;
    }
    return nativeOpen.apply(window, arguments);
  };

  document.addEventListener('click', function (e) {
    const t = e.target;
    const el = t && t.nodeType === 1 ? t : t && t.parentElement;
    const a = el && el.closest ? el.closest('a[href]') : null;
    // The turning logo opens the maker's site itself; a link around it must not open it twice.
    if (!a || el.closest('.kml')) return;
    const x = ext(a.getAttribute('href'));
    if (x && !a.hasAttribute('download')) {
      e.preventDefault();
      openExt(x);
    }
  }, true);

  function toBytes(b64) {
    if (fromBase64) {
      try {
        return fromBase64.call(Uint8Array, b64 || '');
      } catch (e) { /* atob below decides, and fails with its own error */ }
    }
    const s = atob(b64 || '');
    const bytes = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) bytes[i] = s.charCodeAt(i);
    return bytes;
  }

  window.fetch = function (input, init) {
    const args = arguments;
    let pending;
    let signal = null;
    try {
      const raw = typeof input === 'string' ? input
        : input && input.url !== undefined ? input.url : String(input);
      const u = new URL(raw, document.URL);
      if (u.origin !== location.origin || !SERVICE_PATH.test(u.pathname)) return nativeFetch.apply(window, args);
      const o = init || {};
      const method = String(o.method || (input && typeof input === 'object' && input.method) || 'GET').toUpperCase();
      const body = typeof o.body === 'string' ? o.body : null;
      const headers = {};
      try {
        new Headers(o.headers).forEach(function (v, k) { headers[k] = v; });
      } catch (e) { /* unreadable headers are dropped */ }
      signal = o.signal || (input && typeof input === 'object' && input.signal) || null;
      if (signal && signal.aborted) return Promise.reject(signal.reason);
      pending = inv('cw_fetch', { url: CW + u.pathname + u.search, method: method, body: body, headers: headers });
    } catch (e) {
      return nativeFetch.apply(window, args);
    }
    // A null-body status (204, 304, …) or one outside 200–599 makes Response throw: the fetch rejects.
    const answer = Promise.resolve(pending).then(function (r) {
      return new Response(toBytes(r.body), { status: r.status, headers: r.headers });
    });
    if (!signal) return answer;
    // The native call cannot be cancelled, but the caller's abort or time-out still ends its wait.
    return new Promise(function (resolve, reject) {
      const onAbort = function () { reject(signal.reason); };
      signal.addEventListener('abort', onAbort, { once: true });
      answer.then(resolve, reject).finally(function () { signal.removeEventListener('abort', onAbort); });
    });
  };

  const RULES = [
    [/Version 1\.0(\.[01])?(?![.\d])/g, 'Version 1.0.0'],
    [/(Version [0-9.]+) \u00b7 (Web|Browser)\b/g, '$1 \u00b7 ' + PLATFORM],
    [/Webversion[.:]\s*/g, ''],
    [/ Die Mac-App [^.]*\./g, ''],
    [/in (diesem|deinem) Browser/g, 'auf diesem PC'],
    // "im Browser-Tab" speaks of the user's website (its favicon), not of this app.
    [/ im Browser(?!-)/g, ' in der App'],
    [/ \(Internet oder Browser blockiert die Anfrage\)/g, ' (bitte Internet pr\u00fcfen)'],
    [/ und Chrome oder Safari nutzen/g, ''],
    [/\u00b7 Windows \u00b7 macOS/g, '\u00b7 Windows'],
    [/\u00b7 macOS \u00b7 Windows/g, '\u00b7 Windows'],
    [/^(\s*)(Web|Browser|macOS) \u00b7 (\d+\.\d+(\.\d+)?)(\s*)$/, '$1' + PLATFORM + ' \u00b7 1.0.0$5'],
    [/Browser-Version/g, PLATFORM + '-Version'],
    [/\s*[^.!?\n]*Mac-App[^.!?\n]*[.!?]/g, ''],
  ];

  function fix(node) {
    const walk = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
    for (let t = walk.nextNode(); t; t = walk.nextNode()) {
      let s = t.data;
      for (const [re, to] of RULES) s = s.replace(re, to);
      if (s !== t.data) t.data = s;
    }
  }

  const STYLE =
    '.back,.km-back,.km-wa{display:none!important}' +
    'body{padding:0!important;background:#1C1C1E!important;background-image:none!important;display:block!important;min-height:100vh}' +
    '.win{width:100%!important;max-width:none!important;min-height:100vh;border-radius:0!important;box-shadow:none!important}' +
    '.tb .l{display:none!important}' +
    '.win{display:flex!important;flex-direction:column}.win>.body{flex:1}' +
    '.kml{cursor:pointer;display:inline-block;perspective:700px;line-height:0;vertical-align:middle}' +
    '.kml .flip{display:grid;place-items:center start;transform-style:preserve-3d}' +
    '.kml .face{grid-area:1/1;width:auto!important;max-width:none!important}' +
    '.kml .face.mark{justify-self:center;opacity:0}' +
    // Inside a logo that turns by itself the wrapper takes over its one cell: the page's own
    // back face and turn step aside, so one face shows at a time, in the same place.
    '.km-logo>.flip>.kml{grid-area:1/1}' +
    '.km-logo>.flip>.kml~.face{display:none!important}' +
    '.km-logo.spin>.flip:has(>.kml),.km-logo.unspin>.flip:has(>.kml){animation:none!important}' +
    '.kml.km-spin .flip{animation:kmspin .85s linear forwards}' +
    '.kml.km-spin .word{animation:kmhideA .85s linear forwards}' +
    '.kml.km-spin .mark{animation:kmshowA .85s linear forwards}' +
    '.kml.km-unspin .flip{animation:kmspinBack .85s linear forwards}' +
    '.kml.km-unspin .word{animation:kmshowB .85s linear forwards}' +
    '.kml.km-unspin .mark{animation:kmhideB .85s linear forwards}' +
    '@keyframes kmspin{from{transform:rotateY(0deg)}to{transform:rotateY(360deg)}}' +
    '@keyframes kmspinBack{from{transform:rotateY(360deg)}to{transform:rotateY(0deg)}}' +
    '@keyframes kmhideA{0%,24.9%{opacity:1}25%,100%{opacity:0}}' +
    '@keyframes kmshowA{0%,24.9%{opacity:0}25%,100%{opacity:1}}' +
    '@keyframes kmhideB{0%,74.9%{opacity:1}75%,100%{opacity:0}}' +
    '@keyframes kmshowB{0%,74.9%{opacity:0}75%,100%{opacity:1}}';

  function important(el, props) {
    for (const k in props) el.style.setProperty(k, props[k], 'important');
  }

  // Pages made for the web draw a window of their own (red close dot, rounded shadowed frame).
  function chrome() {
    try {
      const body = document.body;
      const dots = Array.prototype.filter.call(body.querySelectorAll('*'), function (el) {
        return getComputedStyle(el).backgroundColor === DOT && el.offsetWidth <= 16;
      });
      for (const dot of dots) {
        const row = dot.parentElement;
        // Never blank the whole page for a dot that sits directly in the body.
        if (row && row !== body && row.children.length <= 4) important(row, { display: 'none' });
        for (let el = dot; el && el !== body; el = el.parentElement) {
          const cs = getComputedStyle(el);
          if ((parseFloat(cs.borderTopLeftRadius) > 0 || cs.boxShadow !== 'none') && el.offsetWidth > 500) {
            important(el, { 'border-radius': '0', 'box-shadow': 'none', 'max-width': 'none', width: '100%', margin: '0' });
          }
        }
      }
      important(body, { padding: '0', margin: '0' });
    } catch (e) { /* decorations stay */ }
  }

  function logoSpin() {
    if (document.querySelector('.kml')) return;
    let img = null;
    let box = null;
    for (const im of Array.from(document.images)) {
      if (im.closest('.kml,.f,footer')) continue;
      const r = im.getBoundingClientRect();
      if (!(r.height > 0 && r.top < 140)) continue;
      const src = im.getAttribute('src') || '';
      if (src.indexOf('logo-word-white') >= 0 || (src.indexOf('data:image') === 0 && r.width / r.height > 3.5)) {
        img = im;
        box = r;
        break;
      }
    }
    if (!img) return;
    const h = box.height || 14;
    const kml = document.createElement('span');
    kml.className = 'kml';
    const flip = document.createElement('span');
    flip.className = 'flip';
    kml.appendChild(flip);
    const src = img.getAttribute('src') || '';
    const mark = new Image();
    mark.src = src.indexOf('logo-word-white') >= 0 ? src.replace('logo-word-white', 'logo-mark-white') : MARK;
    mark.alt = '';
    mark.className = 'face mark';
    mark.style.height = h * 0.72 + 'px';
    img.parentNode.insertBefore(kml, img);
    img.classList.add('face', 'word');
    img.style.height = h + 'px';
    flip.appendChild(img);
    flip.appendChild(mark);
    kml.addEventListener('pointerenter', function () {
      kml.classList.remove('km-unspin');
      kml.classList.add('km-spin');
    });
    kml.addEventListener('pointerleave', function () {
      if (!kml.classList.contains('km-spin')) return;
      kml.classList.remove('km-spin');
      void kml.offsetWidth; // restart the animation instead of resuming it
      kml.classList.add('km-unspin');
    });
  }

  function desktop() {
    if (window.__orvixCanvasApp) return;
    const style = document.createElement('style');
    style.textContent = STYLE;
    (document.head || document.documentElement).appendChild(style);
    const body = document.body;
    if (!body) return;
    document.querySelectorAll('.chip.b').forEach(function (chip) {
      if (chip.textContent.indexOf('Webversion') >= 0) chip.textContent = PLATFORM + ' \u00b7 1.0.0';
    });
    fix(body);
    // Only added nodes are watched: rewriting existing text cannot trigger itself.
    new MutationObserver(function (records) {
      for (const rec of records) {
        rec.addedNodes.forEach(function (n) {
          if (n.nodeType === 1) fix(n);
          else if (n.nodeType === 3 && n.parentNode) fix(n.parentNode);
        });
      }
    }).observe(body, { childList: true, subtree: true });
    chrome();
    setTimeout(chrome, 600);
    document.addEventListener('click', function (e) {
      const t = e.target;
      if (t && t.closest && t.closest('.kml')) {
        e.preventDefault();
        e.stopPropagation();
        openExt(SITE);
      }
    }, true);
    document.addEventListener('play', function (e) {
      const t = e.target;
      if (!t || (t.tagName !== 'AUDIO' && t.tagName !== 'VIDEO')) return;
      document.querySelectorAll('audio,video').forEach(function (m) {
        if (m !== t && !m.paused) m.pause();
      });
    }, true);
    logoSpin();
    setTimeout(logoSpin, 800);
    setTimeout(logoSpin, 2500);
    document.addEventListener('click', function () { setTimeout(logoSpin, 300); });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', desktop);
  else desktop();
})();
