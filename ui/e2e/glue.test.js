// The window document and the host glue on their own: the vault logic and the crypto library are
// replaced by empty scripts, so these cases need no Argon2id and run in seconds.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, eventually } = require('./harness');

const EMPTY_SCRIPT = (route) => route.fulfill({ status: 200, contentType: 'text/javascript', body: '' });
const NO_ENGINE = { '**/sodium.js': EMPTY_SCRIPT, '**/chat.js': EMPTY_SCRIPT };

const session = pageSession(test);

async function gluePage(options = {}) {
  const opened = await session.openPage({ routes: NO_ENGINE, ...options });
  await opened.page.waitForLoadState('domcontentloaded');
  return opened;
}

test('document as written: head, initial states and texts', async () => {
  const { page, context } = await gluePage();
  const doc = await page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    return {
      title: document.title,
      lang: document.documentElement.lang,
      csp: document.querySelector('meta[http-equiv="Content-Security-Policy"]').content,
      nonce: document.querySelector('style').getAttribute('nonce'),
      styleCount: document.querySelectorAll('style').length,
      styleAttrs: document.querySelectorAll('[style]').length,
      scripts: Array.from(document.scripts).map((s) => [s.getAttribute('src'), s.defer, s.async]),
      inlineScripts: Array.from(document.scripts).filter((s) => !s.src).length,
      load: $('vault-load-status').textContent,
      lockDisabled: $('vault-encrypt-submit').disabled,
      openDisabled: $('vault-decrypt-submit').disabled,
      lockText: $('vault-encrypt-submit').textContent,
      openText: $('vault-decrypt-submit').textContent,
      modeActive: $('vault-mode-self').className,
      presetActive: Array.from(document.querySelectorAll('.vault-preset-active')).map((b) => b.id),
      strength: document.querySelector('.vault-pw-strength-label').textContent,
      envelope: $('vault-encrypt-result-envelope-id').textContent,
      resultsHidden: ['vault-encrypt-result', 'vault-decrypt-result'].map((id) => $(id).classList.contains('vault-hidden')),
      emptyLines: ['vault-encrypt-status', 'vault-decrypt-status', 'vault-pw-hint'].map((id) => $(id).textContent),
      openHidden: $('app-panel-open').classList.contains('app-panel-hidden'),
      activeTab: document.querySelector('.app-tab-active').dataset.appTab,
      footer: document.querySelector('.app-footer').textContent,
      sinksHidden: ['vault-mode-headline', 'vault-mode-helper', 'vault-knob-nonce-value', 'vault-knob-salt-value',
        'vault-regen-nonce', 'vault-regen-salt'].every((id) => $(id).closest('.app-hidden-wiring') !== null),
      warn: document.querySelector('.app-result-warn').textContent,
      heading: document.querySelector('.app-header h1').textContent,
    };
  });
  assert.equal(doc.title, 'Orvel — Brenvik Encryption Vault');
  assert.equal(doc.lang, 'en');
  assert.equal(doc.csp, "default-src 'none'; script-src 'self' 'wasm-unsafe-eval' blob: data:; "
    + "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; connect-src 'self'; worker-src 'self'; "
    + "form-action 'none'; base-uri 'none'; frame-ancestors 'none'");
  assert.equal(doc.nonce, '__ORVEL_STYLE_NONCE__');
  assert.equal(doc.styleCount, 1);
  assert.equal(doc.styleAttrs, 0, 'a style attribute would be refused under the host policy');
  assert.deepEqual(doc.scripts, [['./app.js', false, false], ['./sodium.js', false, false], ['./chat.js', false, false]]);
  assert.equal(doc.inlineScripts, 0);
  assert.equal(doc.load, 'Starting up...');
  assert.equal(doc.lockDisabled, true);
  assert.equal(doc.openDisabled, true);
  assert.equal(doc.lockText, 'Lock it');
  assert.equal(doc.openText, 'Open it');
  assert.equal(doc.modeActive, 'app-mode-btn vault-mode-active');
  assert.deepEqual(doc.presetActive, ['vault-lock-preset-strong']);
  assert.equal(doc.strength, '(empty)');
  assert.equal(doc.envelope, '(computing...)');
  assert.deepEqual(doc.resultsHidden, [true, true]);
  assert.deepEqual(doc.emptyLines, ['', '', '']);
  assert.equal(doc.openHidden, true);
  assert.equal(doc.activeTab, 'lock');
  assert.equal(doc.footer, 'Orvel v0.28.1\u00a0·\u00a0XChaCha20-Poly1305 + Argon2id\u00a0·\u00a0Made by Brenvik');
  assert.equal(doc.sinksHidden, true);
  assert.equal(doc.heading, 'Orvel — Brenvik Encryption Vault');
  assert.equal(doc.warn, 'If you are sharing this: send the box file and the secret phrase through different channels. '
    + 'Email the file, text the phrase. Never both in the same place.');
  await context.close();
});

test('the document\'s own policy runs no inline script and reaches nothing outside', async () => {
  const { page, context } = await gluePage();
  const outcome = await page.evaluate(async () => {
    const inline = document.createElement('script');
    inline.textContent = 'window.__ran = true';
    document.body.appendChild(inline);
    let fetched;
    try {
      await fetch('http://127.0.0.2:9/');
      fetched = 'reached';
    } catch (e) {
      fetched = 'refused';
    }
    return { fetched, ran: window.__ran === true };
  });
  assert.deepEqual(outcome, { fetched: 'refused', ran: false });
  await context.close();
});

// The host serves the document with a nonce in style-src, which makes the page refuse style
// attributes and 'unsafe-inline'; the style block must still style everything.
test('looks hold under the host nonce policy', async () => {
  const hostPolicy = (nonce) => async (route) => {
    const response = await route.fetch();
    const body = (await response.text()).replace('__ORVEL_STYLE_NONCE__', nonce);
    await route.fulfill({
      response,
      body,
      headers: {
        ...response.headers(),
        'content-security-policy': "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; "
          + `style-src 'self' 'unsafe-inline' 'nonce-${nonce}'; img-src 'self' data: blob:; connect-src 'self'; `
          + "form-action 'none'; base-uri 'none'; frame-ancestors 'none'",
      },
    });
  };
  const { page, context } = await gluePage({ routes: { ...NO_ENGINE, '**/': hostPolicy('dGVzdG5vbmNl') } });
  const looks = await page.evaluate(() => {
    const cs = (sel) => getComputedStyle(document.querySelector(sel));
    document.getElementById('vault-encrypt-result').classList.remove('vault-hidden');
    document.getElementById('vault-decrypt-result').classList.remove('vault-hidden');
    document.getElementById('app-panel-open').classList.remove('app-panel-hidden');
    const rootPx = parseFloat(getComputedStyle(document.documentElement).fontSize);
    const probe = document.createElement('span');
    probe.setAttribute('style', 'font-size: 40px');
    document.body.appendChild(probe);
    return {
      styleAttrRefused: getComputedStyle(probe).fontSize !== '40px',
      rootPx,
      subSize: parseFloat(cs('.app-title-sub').fontSize),
      subWeight: cs('.app-title-sub').fontWeight,
      subColor: cs('.app-title-sub').color,
      metaSize: parseFloat(cs('#vault-decrypt-result-meta').fontSize),
      metaMargin: cs('#vault-decrypt-result-meta').marginTop,
      metaColor: cs('#vault-decrypt-result-meta').color,
      preBg: cs('#vault-encrypt-result-json').backgroundColor,
      preColor: cs('#vault-encrypt-result-json').color,
      preBorder: cs('#vault-encrypt-result-json').borderTopColor,
      preMaxHeight: cs('#vault-encrypt-result-json').maxHeight,
      chooserColor: cs('.app-dropzone-btn').color,
      chooserBg: cs('.app-dropzone-btn').backgroundColor,
      chooserDisplay: cs('.app-dropzone-btn').display,
      chooserMargin: cs('.app-dropzone-btn').marginBottom,
      fileInput: [cs('#vault-decrypt-file').width, cs('#vault-decrypt-file').clipPath],
      emptyStatus: document.getElementById('vault-encrypt-status').getBoundingClientRect().height,
      panelPadding: cs('#app-panel-lock').paddingLeft,
    };
  });
  assert.equal(looks.styleAttrRefused, true, 'the nonce policy is in force');
  assert.equal(looks.subSize, 0.7 * looks.rootPx);
  assert.equal(looks.subWeight, '500');
  assert.equal(looks.subColor, 'rgb(133, 144, 162)');
  assert.equal(looks.metaSize, 0.74 * looks.rootPx);
  assert.equal(looks.metaMargin, '8px');
  assert.equal(looks.metaColor, 'rgb(133, 144, 162)');
  // The shared sheet's surface, border and secondary text win over the document's own values.
  assert.equal(looks.preBg, 'rgb(248, 249, 251)');
  assert.equal(looks.preColor, 'rgb(85, 93, 110)');
  assert.equal(looks.preBorder, 'rgb(226, 229, 234)');
  assert.equal(looks.preMaxHeight, '200px');
  assert.equal(looks.chooserColor, 'rgb(255, 255, 255)');
  assert.equal(looks.chooserBg, 'rgb(26, 29, 35)');
  assert.equal(looks.chooserDisplay, 'inline-block');
  assert.equal(looks.chooserMargin, '7px');
  assert.deepEqual(looks.fileInput, ['1px', 'inset(50%)'], 'the file input is never drawn');
  assert.equal(looks.emptyStatus, 0);
  assert.equal(looks.panelPadding, '32px');

  // A tall panel makes the document scroll, not the panel area inside it.
  const scrolling = await page.evaluate(() => {
    const wrap = document.querySelector('.app-panel-wrap');
    return [document.documentElement.scrollHeight > window.innerHeight, wrap.scrollHeight === wrap.clientHeight];
  });
  assert.deepEqual(scrolling, [true, true]);

  // Narrow windows keep the panel padding and let the inline code break.
  await page.setViewportSize({ width: 520, height: 560 });
  assert.deepEqual(await page.evaluate(() => [getComputedStyle(document.getElementById('app-panel-open')).paddingLeft,
    getComputedStyle(document.querySelector('.app-dropzone code')).wordBreak]), ['32px', 'break-all']);
  await context.close();
});

test('tabs switch by click and keyboard and scroll the panel area back to its top', async () => {
  const { page, context } = await gluePage();
  const state = () => page.evaluate(() => ({
    active: Array.from(document.querySelectorAll('.app-tab-active')).map((t) => t.dataset.appTab),
    selected: Array.from(document.querySelectorAll('[role="tab"][aria-selected="true"]')).map((t) => t.dataset.appTab),
    lockHidden: document.getElementById('app-panel-lock').classList.contains('app-panel-hidden'),
    openHidden: document.getElementById('app-panel-open').classList.contains('app-panel-hidden'),
  }));
  const LOCK = { active: ['lock'], selected: ['lock'], lockHidden: false, openHidden: true };
  const OPEN = { active: ['open'], selected: ['open'], lockHidden: true, openHidden: false };

  assert.deepEqual(await state(), LOCK);
  await page.click('[data-app-tab="open"]');
  assert.deepEqual(await state(), OPEN);
  await page.click('[data-app-tab="open"]');
  assert.deepEqual(await state(), OPEN);
  await page.click('[data-app-tab="lock"]');
  assert.deepEqual(await state(), LOCK);

  await page.focus('[data-app-tab="lock"]');
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await state(), OPEN);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.appTab), 'open');
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await state(), LOCK);
  await page.keyboard.press('End');
  assert.deepEqual(await state(), OPEN);

  // A constrained panel area that was scrolled down is back at its top after a tab click.
  const scrollTop = await page.evaluate(() => {
    const wrap = document.querySelector('.app-panel-wrap');
    wrap.style.maxHeight = '100px';
    wrap.scrollTop = 150;
    const before = wrap.scrollTop;
    document.querySelector('[data-app-tab="open"]').click();
    return [before > 0, wrap.scrollTop];
  });
  assert.deepEqual(scrollTop, [true, 0]);
  await context.close();
});

test('no context menu anywhere in the window', async () => {
  const { page, context } = await gluePage();
  const prevented = await page.evaluate(() => ['body', '#vault-encrypt-message', '.app-footer', '.app-tab'].map((sel) => {
    const ev = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 });
    document.querySelector(sel).dispatchEvent(ev);
    return ev.defaultPrevented;
  }));
  assert.deepEqual(prevented, [true, true, true, true]);
  await context.close();
});

test('a file dropped beside the drop zone is not opened in place of the page', async () => {
  const { page, context } = await gluePage();
  const outcome = await page.evaluate(() => {
    const drop = (target, fill) => {
      const dt = new DataTransfer();
      fill(dt);
      const over = new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: dt });
      target.dispatchEvent(over);
      const ev = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt });
      target.dispatchEvent(ev);
      return [over.defaultPrevented, dt.dropEffect, ev.defaultPrevented];
    };
    const file = (dt) => dt.items.add(new File(['{}'], 'v.vault.json'));
    const text = (dt) => dt.setData('text/plain', 'typed');
    return {
      fileOnFooter: drop(document.querySelector('.app-footer'), file),
      fileOnMessage: drop(document.getElementById('vault-encrypt-message'), file),
      textOnMessage: drop(document.getElementById('vault-encrypt-message'), text),
    };
  });
  assert.deepEqual(outcome.fileOnFooter, [true, 'none', true]);
  assert.deepEqual(outcome.fileOnMessage, [true, 'none', true]);
  assert.deepEqual(outcome.textOnMessage, [false, 'none', false]);
  await context.close();
});

test('download takeover in a plain browser', async () => {
  const { page, logs, context } = await gluePage();

  // An anchor whose link was not made here is taken over and downloads nothing.
  let downloads = 0;
  page.on('download', () => { downloads += 1; });
  await page.evaluate(() => {
    const a = document.createElement('a');
    a.href = '/styles.css';
    a.download = 'x.css';
    a.innerHTML = '<span id="inner">x</span>';
    document.body.appendChild(a);
    document.getElementById('inner').click();
  });
  const isNotCached = (l) => l.type === 'error' && l.text.startsWith('Orvel: blob URL not in cache:');
  await eventually(() => logs.some(isNotCached), 'the refused link to be logged');
  await page.waitForTimeout(300);
  assert.equal(downloads, 0);
  const notCached = logs.filter(isNotCached);
  assert.equal(notCached.length, 1);
  assert.match(notCached[0].text, /\/styles\.css$/);

  // A click inside a Blob anchor goes the passthrough way: same name, same bytes.
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.evaluate(() => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob(['ünïcode\n'], { type: 'text/plain' }));
      a.setAttribute('download', 'note.txt');
      a.innerHTML = '<b id="nested">save</b>';
      document.body.appendChild(a);
      document.getElementById('nested').click();
      a.remove();
    }),
  ]);
  assert.equal(download.suggestedFilename(), 'note.txt');
  const body = await download.createReadStream().then((s) => new Promise((resolve) => {
    const parts = [];
    s.on('data', (d) => parts.push(d));
    s.on('end', () => resolve(Buffer.concat(parts).toString('utf8')));
  }));
  assert.equal(body, 'ünïcode\n');
  assert.equal(logs.filter((l) => l.text === 'Orvel: no native bridge; using default download').length, 1);
  // The browser shows its own download; the page adds no notice of its own.
  assert.equal(await page.evaluate(() => document.getElementById('app-save-notice').textContent), '');
  await context.close();
});

test('in a plain browser the clipboard write still reaches the browser\'s own clipboard', async () => {
  const { page, context } = await gluePage();
  const clip = await page.evaluate(() => navigator.clipboard.writeText('copied here')
    .then(() => navigator.clipboard.readText()));
  assert.equal(clip, 'copied here');
  await context.close();
});

test('a document the host marks at its start shows Open a vault before any script of the page runs', async () => {
  // What the native host injects when it was started with a file.
  const mark = `(() => {
    const mark = () => { const root = document.documentElement; if (root) root.classList.add('app-start-open'); return !!root; };
    if (!mark()) { const watch = new MutationObserver(() => { if (mark()) watch.disconnect(); }); watch.observe(document, { childList: true }); }
  })();`;
  // Before the glue runs, only the styles decide what shows.
  const noGlue = await session.openPage({ routes: { ...NO_ENGINE, '**/app.js': EMPTY_SCRIPT }, initScript: mark });
  await noGlue.page.waitForLoadState('domcontentloaded');
  const drawn = (page) => page.evaluate(() => ['app-panel-lock', 'app-panel-open', 'app-tab-open']
    .map((id) => { const s = getComputedStyle(document.getElementById(id)); return id === 'app-tab-open' ? s.borderBottomColor !== 'rgba(0, 0, 0, 0)' : s.display; }));
  assert.deepEqual(await drawn(noGlue.page), ['none', 'block', true]);
  await noGlue.context.close();

  // The tab switcher then carries it on, and the tabs work as ever.
  const { page, context } = await gluePage({ initScript: mark });
  assert.deepEqual(await page.evaluate(() => [document.querySelector('.app-tab-active').dataset.appTab,
    document.documentElement.classList.contains('app-start-open')]), ['open', false]);
  await page.click('[data-app-tab=lock]');
  assert.deepEqual((await drawn(page)).slice(0, 2), ['block', 'none']);
  await context.close();
});

// What the vault logic announces of its unsaved work; the glue relays it and decides nothing.
const ANNOUNCE = (work) => document.dispatchEvent(new CustomEvent('orvel-unsaved-work', { detail: work }));
const SAVE_BY_DOWNLOAD = () => new Promise((resolve) => {
  document.addEventListener('orvel-vault-saved', () => resolve(true), { once: true });
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob(['{}\n'], { type: 'application/json' }));
  a.setAttribute('download', 'vault.vault.json');
  document.body.appendChild(a);
  a.click();
  a.remove();
});
// Whether leaving the page now would ask: the browser asks when beforeunload's default is prevented.
const LEAVING_ASKS = () => {
  const event = new Event('beforeunload', { cancelable: true });
  window.dispatchEvent(event);
  return event.defaultPrevented;
};

test('leaving a plain browser page asks while work would be lost, where a copy counts as kept', async () => {
  const { page, context } = await gluePage();
  assert.equal(await page.evaluate(LEAVING_ASKS), false, 'nothing announced');
  const cases = [
    ['an unsaved vault', { vault: 'unsaved', message: false, busy: false }, true],
    ['a copied vault', { vault: 'copied', message: false, busy: false }, false],
    ['a typed message', { vault: 'none', message: true, busy: false }, true],
    ['a running lock or open', { vault: 'none', message: false, busy: true }, true],
    ['nothing left', { vault: 'none', message: false, busy: false }, false],
  ];
  for (const [name, work, asks] of cases) {
    await page.evaluate(ANNOUNCE, work);
    assert.equal(await page.evaluate(LEAVING_ASKS), asks, name);
  }
  // The browser's own download counts as a save, which the glue tells the vault logic.
  const [, told] = await Promise.all([page.waitForEvent('download'), page.evaluate(SAVE_BY_DOWNLOAD)]);
  assert.equal(told, true);
  await context.close();
});

test('focus moves to the message field once the page is ready, never away from the user', async () => {
  const ready = await gluePage();
  await ready.page.evaluate(() => { document.getElementById('vault-decrypt-submit').disabled = false; });
  await ready.page.waitForFunction(() => document.activeElement && document.activeElement.id === 'vault-encrypt-message');
  await ready.context.close();

  const busy = await gluePage();
  await busy.page.focus('#vault-encrypt-password');
  await busy.page.evaluate(() => { document.getElementById('vault-decrypt-submit').disabled = false; });
  await busy.page.waitForTimeout(400);
  assert.equal(await busy.page.evaluate(() => document.activeElement.id), 'vault-encrypt-password');
  await busy.context.close();
});
