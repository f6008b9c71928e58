// No work lost by a slip: the page's own question dialog, the question before a lock replaces an
// unsaved vault, what the page reports as unsaved work, focus after a file loads, files that are
// no vault, the message size limit, large inputs shown at bounded cost, and the note beside a
// generated phrase. In a plain browser with the real engine.
'use strict';

const fs = require('fs');
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitReady, waitIdle } = require('./harness');

const AXE_SOURCE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const PHRASE = 'harbor-violet-lantern-amber-19';
const LOCKED = 'Locked! Save the box file and remember your secret phrase.';

const session = pageSession(test);

async function audit(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(AXE_SOURCE);
  return page.evaluate(async () => {
    const results = await window.axe.run(document, { resultTypes: ['violations'] });
    return results.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
}

function dialogState(page) {
  return page.evaluate(() => {
    const d = document.getElementById('app-question');
    return d ? {
      open: d.open,
      focused: document.activeElement.id,
      buttons: Array.from(d.querySelectorAll('button')).map((b) => b.textContent),
      title: document.getElementById('app-question-title').textContent,
      detail: document.getElementById('app-question-detail').textContent,
    } : null;
  });
}

// Starts a question; its answer lands in window.__answer.
function ask(page, options) {
  return page.evaluate((o) => {
    window.__answer = undefined;
    const returnFocus = o.returnFocus ? document.getElementById(o.returnFocus) : undefined;
    askQuestion({ ...o, returnFocus }).then((a) => { window.__answer = a; });
  }, options);
}

async function answer(page) {
  await page.waitForFunction(() => window.__answer !== undefined);
  return page.evaluate(() => window.__answer);
}

test('the page\'s question: Cancel first and the default, Escape cancels, focus comes back, axe finds nothing', async () => {
  const { page, context } = await session.openPage();
  await page.waitForFunction(() => typeof askQuestion === 'function');
  const question = { title: 'Replace the thing?', detail: 'It goes for good.', accept: 'Replace', cancel: 'Cancel' };

  await page.focus('#vault-encrypt-message');
  await ask(page, question);
  assert.deepEqual(await dialogState(page), {
    open: true, focused: 'app-question-cancel', buttons: ['Cancel', 'Replace'],
    title: 'Replace the thing?', detail: 'It goes for good.',
  });
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.waitForFunction(() => document.getAnimations().length === 0);  // colour transitions end
    assert.deepEqual(await audit(page), [], scheme);
  }
  // The rest of the page is out of reach while it asks.
  await page.keyboard.press('Tab');
  assert.equal((await dialogState(page)).focused, 'app-question-accept');
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Enter');
  assert.equal(await answer(page), false, 'Enter on the first focus cancels');
  assert.deepEqual([(await dialogState(page)).open, await page.evaluate(() => document.activeElement.id)],
    [false, 'vault-encrypt-message'], 'focus is back where it was');

  const ways = [
    ['Escape', async () => page.keyboard.press('Escape'), false],
    ['Replace', async () => page.click('#app-question-accept'), true],
  ];
  for (const [name, act, expected] of ways) {
    await ask(page, { ...question, returnFocus: 'vault-encrypt-password' });
    await act();
    assert.equal(await answer(page), expected, name);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'vault-encrypt-password', name);
  }

  // Two questions at once: the second waits for the first's answer.
  await page.evaluate(() => {
    window.__answers = [];
    askQuestion({ title: 'First?', accept: 'Yes' }).then((a) => window.__answers.push(['first', a]));
    askQuestion({ title: 'Second?', accept: 'Yes' }).then((a) => window.__answers.push(['second', a]));
  });
  assert.equal((await dialogState(page)).title, 'First?');
  await page.click('#app-question-accept');
  await page.waitForFunction(() => document.getElementById('app-question-title').textContent === 'Second?');
  assert.equal((await dialogState(page)).detail, '');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.__answers.length === 2);
  assert.deepEqual(await page.evaluate(() => window.__answers), [['first', true], ['second', false]]);
  await context.close();
});
