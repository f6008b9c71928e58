// Every file of testdata/vectors/ run inside the page in headless Chromium, through the same
// global functions the controllers call; and a stored vault opened through the open panel.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { pageSession, pageErrors, waitReady, waitIdle } = require('./harness');
const { runVector } = require('../tests/vector_runner');

const TESTDATA_DIR = path.resolve(__dirname, '../../testdata');
const VECTORS_DIR = path.join(TESTDATA_DIR, 'vectors');

const session = pageSession(test);

test('every vector passes in the page', async (t) => {
  const { page, logs } = await session.openPage();
  await waitReady(page);
  const names = fs.readdirSync(VECTORS_DIR).filter((n) => n.endsWith('.txt')).sort();
  assert.ok(names.length > 0, 'no vectors found');
  for (const name of names) {
    await t.test(name, async () => {
      const text = fs.readFileSync(path.join(VECTORS_DIR, name), 'utf8');
      assert.equal(await page.evaluate(runVector, text), null);
    });
  }
  assert.deepEqual(pageErrors(logs), []);
});

test('a vault whose created_at holds an unpaired surrogate opens in the panel, shown as U+FFFD', async () => {
  const { page, logs } = await session.openPage();
  await waitReady(page);
  await page.click('[data-app-tab="open"]');
  await page.fill('#vault-decrypt-input', fs.readFileSync(path.join(TESTDATA_DIR, 'lone_surrogate.vault.json'), 'utf8'));
  await page.fill('#vault-decrypt-password', 'amber-lantern-violet-harbor');
  await page.click('#vault-decrypt-submit');
  assert.equal((await waitIdle(page, 'vault-decrypt-status')).text, 'Decrypted successfully');
  assert.equal(await page.textContent('#vault-decrypt-result-text'), 'kept under an odd time stamp');
  assert.match(await page.textContent('#vault-decrypt-result-meta'), /Created: 2026-12-16T10:00:00\.000Z \ufffd {2}\|/);
  assert.deepEqual(pageErrors(logs), []);
});
