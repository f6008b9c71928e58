// Start-up's failure states with the real page: a missing crypto library, a failing self-test and
// a crypto library that never becomes ready. None of them may leave a panel usable.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitReady } = require('./harness');

const session = pageSession(test);

const script = (body) => (route) => route.fulfill({ status: 200, contentType: 'text/javascript', body });
const appendToChat = (tail) => async (route) => {
  const response = await route.fetch();
  await route.fulfill({ response, body: (await response.text()) + '\n' + tail });
};

function panelState(page) {
  return page.evaluate(() => {
    document.getElementById('vault-mode-share').click();
    document.getElementById('vault-lock-preset-quick').click();
    return {
      load: document.getElementById('vault-load-status').textContent,
      loadClass: document.getElementById('vault-load-status').className,
      lockDisabled: document.getElementById('vault-encrypt-submit').disabled,
      openDisabled: document.getElementById('vault-decrypt-submit').disabled,
      shareActive: document.getElementById('vault-mode-share').classList.contains('vault-mode-active'),
      quickActive: document.getElementById('vault-lock-preset-quick').classList.contains('vault-preset-active'),
    };
  });
}

test('start-up failures leave both panels disabled and unwired', async () => {
  const cases = [
    ['crypto library missing', { '**/sodium.js': script('') },
      'Crypto library failed to load. Refresh and try again.'],
    ['self-test fails', { '**/chat.js': appendToChat("runSelfTest = function () { throw new Error('Self-test: V2 round trip mismatch'); };") },
      'Self-test failed: Self-test: V2 round trip mismatch. Encryption disabled.'],
    ['crypto library never ready', { '**/sodium.js': script("var sodium = { ready: Promise.reject(new Error('no WebAssembly here')) };") },
      'Crypto module init error: no WebAssembly here'],
  ];
  for (const [name, routes, message] of cases) {
    const { page, context } = await session.openPage({ routes });
    await page.waitForFunction(() => document.getElementById('vault-load-status').className.includes('vault-status-err'),
      null, { timeout: 90000 });
    assert.deepEqual(await panelState(page), {
      load: message, loadClass: 'vault-status vault-status-err', lockDisabled: true, openDisabled: true,
      shareActive: false, quickActive: false,
    }, name);
    await context.close();
  }
});

// The poll gives up about 4.1 s after the document loaded, on purpose: focus never jumps once the
// user may have started elsewhere. A start-up slower than that (a loaded test machine) says nothing
// about the poll, so the test then reports itself skipped.
const stampReady = `document.addEventListener('DOMContentLoaded', () => {
  window.__loadedAt = performance.now();
  const line = document.getElementById('vault-load-status');
  new MutationObserver(() => {
    if (line.textContent === 'Ready' && window.__readyAt === undefined) window.__readyAt = performance.now();
  }).observe(line, { childList: true, characterData: true, subtree: true });
});`;

test('an ordinary start-up moves focus to the message field', async (t) => {
  const { page, context } = await session.openPage({ initScript: stampReady });
  await waitReady(page);
  const readyAfter = await page.evaluate(() => window.__readyAt - window.__loadedAt);
  if (readyAfter < 3500) {
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'vault-encrypt-message',
      null, { timeout: 3000 });
  } else {
    t.skip(`start-up took ${Math.round(readyAfter)} ms, too close to the end of the focus poll`);
  }
  await context.close();
});
