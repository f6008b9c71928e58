// The guess estimate on the lock panel, in a plain browser with the real engine: its line under the
// meter, and the question before a lock with a phrase that passes the gate but is easy to guess.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, pageErrors, waitReady, waitIdle, screenshot, COUNT_JOBS } = require('./harness');

const LOCKED = 'Locked! Save the box file and remember your secret phrase.';
const STRONG = 'able-acid-acre-bake-cake';
// Each passes the strength gate, and a guessing attack finds each early.
const GUESSABLE = [
  'a a a a a',
  'the the the the the',
  '1 2 3 4 5 6',
  'a'.repeat(30),
  'password password password password',
  'P@ssw0rd123456',
];

// Records the title of each question the page shows, whichever way it is answered.
const COUNT_QUESTIONS = `(() => {
  window.__questionsShown = [];
  const show = HTMLDialogElement.prototype.showModal;
  HTMLDialogElement.prototype.showModal = function () {
    const title = document.getElementById(this.getAttribute('aria-labelledby'));
    window.__questionsShown.push(title ? title.textContent : '');
    return show.apply(this, arguments);
  };
})();`;

function questionsShown() {
  return page.evaluate(() => window.__questionsShown.length);
}

// A lock's vault is kept once copied, so the next lock has no vault to ask about replacing.
async function keepVault() {
  await page.click('#vault-copy-btn');
  await page.waitForFunction(() => document.getElementById('vault-encrypt-status').textContent === 'Copied vault text to clipboard');
}

const session = pageSession(test);
let page;
let logs;
test.before(async () => {
  ({ page, logs } = await session.openPage({ initScript: COUNT_JOBS + COUNT_QUESTIONS }));
  await waitReady(page);
});

async function typePhrase(phrase) {
  await page.fill('#vault-encrypt-password', phrase);
}

function panelState() {
  return page.evaluate(() => ({
    message: document.getElementById('vault-encrypt-message').value,
    phrase: document.getElementById('vault-encrypt-password').value,
    status: document.getElementById('vault-encrypt-status').textContent,
    salt: document.getElementById('vault-knob-salt-value').textContent,
    resultHidden: document.getElementById('vault-encrypt-result').classList.contains('vault-hidden'),
    jobs: window.__jobsPosted.length,
    focus: document.activeElement && document.activeElement.id,
  }));
}

// The open question: its text, its buttons in order and which one has the focus.
function question() {
  return page.evaluate(() => {
    const dialog = document.querySelector('dialog[open]');
    if (!dialog) return null;
    return {
      title: document.getElementById(dialog.getAttribute('aria-labelledby')).textContent,
      buttons: Array.from(dialog.querySelectorAll('button')).map((b) => b.textContent),
      focused: document.activeElement && document.activeElement.textContent,
    };
  });
}

// The dialog closes at once; its close event, and the focus that follows it, come a task later.
async function questionClosed() {
  await page.waitForFunction(() => !document.querySelector('dialog[open]'));
  await page.waitForFunction(() => document.activeElement && document.activeElement.tagName !== 'BUTTON', null,
    { timeout: 5000 }).catch(() => {});
}

test('the estimate line follows the phrase under the hint, and leaves the meter and the gate to the score', async () => {
  const misjudged = [];
  for (const phrase of ['', ...GUESSABLE, STRONG, 'abc', '']) {
    await typePhrase(phrase);
    const shown = await page.evaluate((p) => {
      const line = document.getElementById('vault-pw-estimate');
      const gate = strengthGate(p);
      const submit = document.getElementById('vault-encrypt-submit');
      return {
        line: line.textContent,
        className: line.className,
        live: line.getAttribute('aria-live'),
        expected: p === '' ? null : phraseEstimateWords(p),
        // The meter's parts, each as the score alone gives it.
        label: document.querySelector('.vault-pw-strength-label').textContent === gate.label,
        hint: document.getElementById('vault-pw-hint').textContent === (p === '' ? '' : gate.hint),
        gate: submit.disabled === !gate.passes,
      };
    }, phrase);
    const what = `phrase of ${phrase.length} characters`;
    assert.deepEqual([shown.label, shown.hint, shown.gate, shown.live], [true, true, true, 'polite'], what);
    if (phrase === '') {
      assert.equal(shown.line, '', what);
      continue;
    }
    assert.equal(shown.line, shown.expected.line, what);
    const guessable = shown.expected.guessable;
    if (guessable !== (GUESSABLE.includes(phrase) || phrase === 'abc')) misjudged.push(what);
    assert.equal(shown.className,
      guessable ? 'vault-pw-estimate vault-pw-estimate-guessable' : 'vault-pw-estimate vault-pw-estimate-ok', what);
    assert.match(shown.line, guessable ? /^Easy to guess: \S/ : /^(About|Over) 10\S* guesses: /, what);
  }
  assert.deepEqual(misjudged, [], 'the estimate finds the examples, and only them, guessable');
});

test('each guessable phrase asks first; "Change phrase", the default, locks nothing and keeps the fields', async () => {
  await page.fill('#vault-encrypt-message', 'not to be locked yet');
  // A phrase the estimate does not find guessable would lock here; it is named, not pressed.
  const notFound = [];
  for (const [i, phrase] of GUESSABLE.entries()) {
    await typePhrase(phrase);
    if (!(await page.evaluate((p) => phraseEstimateWords(p).guessable, phrase))) {
      notFound.push(`phrase of ${phrase.length} characters`);
      continue;
    }
    const before = await panelState();
    await page.click('#vault-encrypt-submit');
    await page.waitForSelector('dialog[open]');
    const words = await page.evaluate((p) => phraseEstimateWords(p), phrase);
    assert.match(words.question, /^This phrase is easy to guess \(.+\)\. Lock with it anyway\?$/);
    assert.deepEqual(await question(), {
      title: words.question, buttons: ['Change phrase', 'Lock anyway'], focused: 'Change phrase',
    }, `phrase of ${phrase.length} characters`);
    // Enter takes the default; Escape, as the last way out, must do the same.
    await page.keyboard.press(i % 2 ? 'Escape' : 'Enter');
    await questionClosed();
    assert.deepEqual(await panelState(), { ...before, focus: 'vault-encrypt-password' },
      `phrase of ${phrase.length} characters`);
  }
  assert.deepEqual(notFound, [], 'the estimate finds every example guessable');
  assert.equal(await questionsShown(), GUESSABLE.length);
});

test('"Lock anyway" locks with that phrase', async () => {
  const phrase = GUESSABLE[4];
  await page.fill('#vault-encrypt-message', 'locked with a guessable phrase');
  await typePhrase(phrase);
  const salt = await page.textContent('#vault-knob-salt-value');
  await page.click('#vault-lock-preset-quick');
  await page.click('#vault-encrypt-submit');
  await page.waitForSelector('dialog[open]');
  await screenshot(page, 'lock-guessable-question.png');
  const posted = await page.evaluate(() => window.__jobsPosted.length);
  await page.getByRole('button', { name: 'Lock anyway' }).click();
  // The lock starts once the question has closed, a moment after the click.
  await page.waitForFunction((n) => window.__jobsPosted.length > n, posted);
  const status = await waitIdle(page, 'vault-encrypt-status');
  assert.deepEqual(status, { text: LOCKED, className: 'vault-status vault-status-ok' });
  const vault = JSON.parse(await page.textContent('#vault-encrypt-result-json'));
  assert.equal(vault.kdf.salt, salt);
  assert.equal(await page.evaluate(([v, p]) => decryptVault({ vault: v, password: p }), [vault, phrase]),
    'locked with a guessable phrase');
  // The cleared field shows no estimate.
  assert.equal(await page.textContent('#vault-pw-estimate'), '');
  await keepVault();
});

test('a generated phrase and a strong one lock without a question', async () => {
  const asked = await questionsShown();
  for (const fill of [() => page.click('#vault-pw-generate'), () => typePhrase(STRONG)]) {
    await page.fill('#vault-encrypt-message', 'no question for this one');
    await fill();
    const phrase = await page.inputValue('#vault-encrypt-password');
    assert.match(await page.textContent('#vault-pw-estimate'), /^(About|Over) 10\S* guesses: /);
    const posted = await page.evaluate(() => window.__jobsPosted.length);
    await page.click('#vault-encrypt-submit');
    await page.waitForFunction((n) => window.__jobsPosted.length > n, posted);
    assert.equal((await waitIdle(page, 'vault-encrypt-status')).text, LOCKED);
    const vault = JSON.parse(await page.textContent('#vault-encrypt-result-json'));
    assert.equal(await page.evaluate(([v, p]) => decryptVault({ vault: v, password: p }), [vault, phrase]),
      'no question for this one');
    await keepVault();
  }
  assert.equal(await questionsShown(), asked);
});

test('a phrase below the gate is refused in the gate\'s words, with no question', async () => {
  const asked = await questionsShown();
  await page.fill('#vault-encrypt-message', 'short');
  await page.evaluate(() => {
    document.getElementById('vault-encrypt-password').value = 'aaa';
    document.getElementById('vault-encrypt-submit').disabled = false;
  });
  await page.click('#vault-encrypt-submit');
  assert.equal((await waitIdle(page, 'vault-encrypt-status')).text,
    'Phrase is too weak to lock. Use 4+ random words or click the generator button.');
  assert.equal(await questionsShown(), asked);
});

test('nothing secret reaches the console', () => {
  assert.deepEqual(pageErrors(logs), []);
  for (const l of logs) {
    assert.ok(!GUESSABLE.some((p) => l.text.includes(p)) && !l.text.includes(STRONG), 'a console line carries a phrase');
  }
});
