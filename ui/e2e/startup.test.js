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

test('an ordinary start-up moves focus to the message field', async () => {
  const { page, context } = await session.openPage();
  await waitReady(page);
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'vault-encrypt-message',
    null, { timeout: 3000 });
  await context.close();
});
