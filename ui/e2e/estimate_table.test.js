// The shared phrase table of the guess estimate, run inside the page in headless Chromium through
// the page API's phraseEstimate, as in Node and natively.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { pageSession, pageErrors, waitReady } = require('./harness');

const CASES = JSON.parse(fs.readFileSync(path.resolve(__dirname, '../../testdata/estimate_cases.json'), 'utf8'));

const session = pageSession(test);

test('the estimate table in the page', async () => {
  const { page, logs } = await session.openPage();
  await waitReady(page);
  const answers = await page.evaluate((rows) => rows.map((row) => {
    let phrase = row.phrase.repeat(row.repeat || 1);
    if (row.length !== undefined) phrase = phrase.slice(0, row.length);
    if (row.pageForm === 'lone-surrogate') phrase = phrase.replace('\ufffd', '\ud800');
    // eslint-disable-next-line no-undef
    return phraseEstimate(phrase);
  }), CASES);
  CASES.forEach((row, k) => {
    assert.equal(answers[k].weakness, row.weakness, row.name);
    assert.equal(answers[k].guessesLog10 < 8, row.guessable, row.name);
  });
  assert.deepEqual(pageErrors(logs), []);
});
