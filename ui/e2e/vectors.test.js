// Every file of testdata/vectors/ run inside the page in headless Chromium, through the same
// global functions the controllers call.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { pageSession, pageErrors, waitReady } = require('./harness');
const { runVector } = require('../tests/vector_runner');

const VECTORS_DIR = path.resolve(__dirname, '../../testdata/vectors');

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
