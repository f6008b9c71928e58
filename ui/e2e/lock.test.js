// The lock panel in a plain browser with the real engine: start-up, the strength meter and gate,
// the generator, locks with each preset, the result panel and its three actions.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, pageErrors, waitReady, waitIdle, eventually, screenshot } = require('./harness');

const MESSAGE = 'Meet at <b>noon</b> & bring "the key" <script>alert(1)</script>';
const PHRASE = 'able-acid-acre-bake-cake';
const WEAK_TOOLTIP = 'Phrase is too weak. Use 4+ random words or the generator button.';
const LOCKED = 'Locked! Save the box file and remember your secret phrase.';
const STAMP = '\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d-\\d{3}';

const session = pageSession(test);
let page;
let context;
let logs;
test.before(async () => {
  ({ page, context, logs } = await session.openPage());
});

function readDownload(download) {
  return download.createReadStream().then((s) => new Promise((resolve, reject) => {
    const parts = [];
    s.on('data', (d) => parts.push(d));
    s.on('error', reject);
    s.on('end', () => resolve(Buffer.concat(parts).toString('utf8')));
  }));
}

function gateState() {
  return page.evaluate(() => {
    const fill = document.querySelector('.vault-pw-strength-fill');
    const submit = document.getElementById('vault-encrypt-submit');
    const hint = document.getElementById('vault-pw-hint');
    return {
      width: fill.style.width,
      colour: getComputedStyle(fill).backgroundColor,
      label: document.querySelector('.vault-pw-strength-label').textContent,
      hint: hint.textContent,
      hintClass: hint.className,
      disabled: submit.disabled,
      title: submit.title,
    };
  });
}

// Records every text the lock status line shows, so the busy text can be seen after the fact.
function watchStatus() {
  return page.evaluate(() => {
    window.__statusSeen = [];
    const el = document.getElementById('vault-encrypt-status');
    new MutationObserver(() => {
      window.__statusSeen.push([el.textContent, document.getElementById('vault-encrypt-submit').disabled]);
    }).observe(el, { childList: true, characterData: true, subtree: true });
  });
}

async function lock({ message, phrase, preset, mode }) {
  await page.fill('#vault-encrypt-message', message);
  await page.fill('#vault-encrypt-password', phrase);
  if (preset) await page.click(`#vault-lock-preset-${preset}`);
  if (mode) await page.click(`#vault-mode-${mode}`);
  await page.click('#vault-encrypt-submit');
  return waitIdle(page, 'vault-encrypt-status');
}

function shownVault() {
  return page.evaluate(() => ({
    json: document.getElementById('vault-encrypt-result-json').textContent,
    envelope: document.getElementById('vault-encrypt-result-envelope-id').textContent,
  }));
}

test('start-up reaches Ready with the lock gate closed and Open it enabled', async () => {
  await waitReady(page);
  const state = await page.evaluate(() => ({
    load: document.getElementById('vault-load-status').className,
    open: document.getElementById('vault-decrypt-submit').disabled,
    headline: document.getElementById('vault-mode-headline').textContent,
    salt: document.getElementById('vault-knob-salt-value').textContent,
    nonce: document.getElementById('vault-knob-nonce-value').textContent,
  }));
  assert.equal(state.load, 'vault-status vault-status-ok');
  assert.equal(state.open, false);
  assert.equal(state.headline, 'Encrypt a note for yourself');
  assert.match(state.salt, /^[A-Za-z0-9_-]{22}$/);
  assert.match(state.nonce, /^[A-Za-z0-9_-]{32}$/);
  assert.deepEqual(await gateState(), {
    width: '0%', colour: 'rgb(220, 38, 38)', label: '(empty)', hint: '',
    hintClass: 'vault-pw-hint vault-pw-hint-weak', disabled: true, title: WEAK_TOOLTIP,
  });
});

test('strength meter and gate follow the phrase', async () => {
  const cases = [
    ['abcdefgh', { width: '29%', colour: 'rgb(220, 38, 38)', label: 'weak',
      hint: 'Still guessable offline. Try 4+ random words.', hintClass: 'vault-pw-hint vault-pw-hint-weak',
      disabled: true, title: WEAK_TOOLTIP }],
    ['abcdefghijkl', { width: '43%', colour: 'rgb(217, 119, 6)', label: 'okay',
      hint: 'Usable. Longer or more words would be safer.', hintClass: 'vault-pw-hint vault-pw-hint-ok',
      disabled: false, title: '' }],
    ['able-acid-acre-bake', { width: '86%', colour: 'rgb(13, 122, 79)', label: 'strong',
      hint: 'Good. Hard to guess.', hintClass: 'vault-pw-hint vault-pw-hint-ok', disabled: false, title: '' }],
    [PHRASE, { width: '100%', colour: 'rgb(13, 122, 79)', label: 'very strong',
      hint: 'Excellent. This is very hard to crack.', hintClass: 'vault-pw-hint vault-pw-hint-ok',
      disabled: false, title: '' }],
    ['abcdefgh', { width: '29%', colour: 'rgb(220, 38, 38)', label: 'weak',
      hint: 'Still guessable offline. Try 4+ random words.', hintClass: 'vault-pw-hint vault-pw-hint-weak',
      disabled: true, title: WEAK_TOOLTIP }],
    ['', { width: '0%', colour: 'rgb(220, 38, 38)', label: '(empty)', hint: '',
      hintClass: 'vault-pw-hint vault-pw-hint-weak', disabled: true, title: WEAK_TOOLTIP }],
  ];
  for (const [phrase, expected] of cases) {
    await page.fill('#vault-encrypt-password', phrase);
    // The bar eases over 0.18 s, so its colour is compared once it has settled; a loaded machine
    // may take longer, and the last state read is what a failure shows.
    let last;
    await eventually(async () => {
      last = await gateState();
      return JSON.stringify(last) === JSON.stringify(expected);
    }, 'the meter to settle', 5000).catch(() => {});
    assert.deepEqual(last, expected, `phrase of ${phrase.length} characters`);
  }
});

function phraseShown() {
  return page.evaluate(() => [document.getElementById('vault-encrypt-password').type,
    document.querySelector('[data-vault-reveal-target="vault-encrypt-password"]').textContent]);
}

test('generator fills a visible four-word phrase and opens the gate; the reveal toggle agrees', async () => {
  await page.click('#vault-pw-generate');
  const first = await page.evaluate(() => {
    const f = document.getElementById('vault-encrypt-password');
    return { type: f.type, value: f.value };
  });
  assert.equal(first.type, 'text');
  assert.match(first.value, /^[a-e][a-z]{2,4}(-[a-e][a-z]{2,4}){3}-\d\d$/);
  const gate = await gateState();
  assert.equal(gate.label, 'very strong');
  assert.equal(gate.disabled, false);

  const toggle = '[data-vault-reveal-target="vault-encrypt-password"]';
  assert.deepEqual(await phraseShown(), ['text', 'Hide']);
  await page.click(toggle);
  assert.deepEqual(await phraseShown(), ['password', 'Show']);
  await page.click(toggle);
  assert.deepEqual(await phraseShown(), ['text', 'Hide']);

  // A second phrase from a hidden field shows it again, and the caption follows.
  await page.click(toggle);
  await page.click('#vault-pw-generate');
  const second = await page.inputValue('#vault-encrypt-password');
  assert.notEqual(second, first.value);
  assert.deepEqual(await phraseShown(), ['text', 'Hide']);
});

test('a phrase below the gate is refused at submit even with the button forced on', async () => {
  const salt = await page.textContent('#vault-knob-salt-value');
  await page.fill('#vault-encrypt-message', 'short');
  await page.evaluate(() => {
    document.getElementById('vault-encrypt-password').value = 'abc';
    document.getElementById('vault-encrypt-submit').disabled = false;
  });
  await page.click('#vault-encrypt-submit');
  const status = await waitIdle(page, 'vault-encrypt-status');
  assert.deepEqual(status, {
    text: 'Phrase is too weak to lock. Use 4+ random words or click the generator button.',
    className: 'vault-status vault-status-err',
  });
  assert.equal(await page.inputValue('#vault-encrypt-message'), 'short');
  assert.equal(await page.inputValue('#vault-encrypt-password'), 'abc');
  assert.equal(await page.textContent('#vault-knob-salt-value'), salt);
  assert.equal(await page.isDisabled('#vault-encrypt-submit'), false);
});

let quickVault;
test('a quick share lock shows the result, clears both fields and draws a new salt and nonce', async () => {
  const before = await page.evaluate(() => ({
    salt: document.getElementById('vault-knob-salt-value').textContent,
    nonce: document.getElementById('vault-knob-nonce-value').textContent,
  }));
  await watchStatus();
  assert.deepEqual(await phraseShown(), ['text', 'Hide'], 'still shown since the generator');
  const status = await lock({ message: MESSAGE, phrase: PHRASE, preset: 'quick', mode: 'share' });
  assert.deepEqual(status, { text: LOCKED, className: 'vault-status vault-status-ok' });
  const seen = await page.evaluate(() => window.__statusSeen);
  assert.deepEqual(seen[0], ['Encrypting...', true], 'busy text painted with the button disabled');

  const shown = await shownVault();
  const vault = JSON.parse(shown.json);
  quickVault = shown;
  assert.equal(shown.json, JSON.stringify(vault, null, 2), 'pretty form, two-space indentation');
  assert.equal(vault.mode, 'share');
  assert.equal(vault.kdf.opslimit, 1);
  assert.equal(vault.kdf.memlimit, 33554432);
  assert.equal(vault.kdf.salt, before.salt);
  assert.equal(vault.wrap.nonce, before.nonce);
  assert.match(shown.envelope, /^[0-9a-f]{64}$/);
  assert.equal(shown.envelope, await page.evaluate((j) => computeEnvelopeId(JSON.parse(j)), shown.json));

  const after = await page.evaluate(() => ({
    message: document.getElementById('vault-encrypt-message').value,
    phrase: document.getElementById('vault-encrypt-password').value,
    salt: document.getElementById('vault-knob-salt-value').textContent,
    nonce: document.getElementById('vault-knob-nonce-value').textContent,
    resultHidden: document.getElementById('vault-encrypt-result').classList.contains('vault-hidden'),
    disabled: document.getElementById('vault-encrypt-submit').disabled,
    title: document.getElementById('vault-encrypt-submit').title,
    label: document.querySelector('.vault-pw-strength-label').textContent,
  }));
  assert.deepEqual(after, {
    message: '', phrase: '', salt: after.salt, nonce: after.nonce, resultHidden: false,
    disabled: false, title: WEAK_TOOLTIP, label: '(empty)',
  });
  assert.notEqual(after.salt, before.salt);
  assert.notEqual(after.nonce, before.nonce);
  // The next phrase is typed hidden, and the cleared message counts nothing.
  assert.deepEqual(await phraseShown(), ['password', 'Show']);
  assert.equal(await page.textContent('#vault-message-size'), '0 bytes of 256 KiB');
});

test('Save vault file and Save recovery sheet download through the passthrough', async () => {
  const [d1] = await Promise.all([page.waitForEvent('download'), page.click('#vault-download-btn')]);
  assert.match(d1.suggestedFilename(), new RegExp(`^vault-${STAMP}\\.vault\\.json$`));
  assert.equal(await readDownload(d1), quickVault.json);

  await page.waitForTimeout(5);
  const [d2] = await Promise.all([page.waitForEvent('download'), page.click('#vault-download-btn')]);
  assert.notEqual(d2.suggestedFilename(), d1.suggestedFilename());

  const [sheet] = await Promise.all([page.waitForEvent('download'), page.click('#vault-recovery-btn')]);
  assert.match(sheet.suggestedFilename(), new RegExp(`^vault-recovery-${STAMP}\\.txt$`));
  const text = await readDownload(sheet);
  assert.match(text, /\n     File name:  vault-\d{4}-\d\d-\d\d\.vault\.json\n/);
  assert.ok(text.includes(`      ${quickVault.envelope}\n`));
  assert.ok(text.includes(`----- BEGIN ZEL-KOVA-TR VAULT -----\n${quickVault.json}\n----- END ZEL-KOVA-TR VAULT -----\n`));
  assert.ok(!text.includes('\r'));
  assert.equal(logs.filter((l) => l.text === 'Orvel: no native bridge; using default download').length, 3);
});

test('Copy as text puts the one-line text form on the clipboard', async () => {
  await page.click('#vault-copy-btn');
  await page.waitForFunction(() => document.getElementById('vault-encrypt-status').textContent !== 'Locked! Save the box file and remember your secret phrase.');
  assert.deepEqual(await page.evaluate(() => [document.getElementById('vault-encrypt-status').textContent,
    document.getElementById('vault-encrypt-status').className]),
  ['Copied vault text to clipboard', 'vault-status vault-status-ok']);
  const clip = await page.evaluate(() => navigator.clipboard.readText());
  assert.match(clip, /^ZEL-VAULT-V2\.[A-Za-z0-9_-]+$/);
  assert.equal(clip, await page.evaluate((j) => vaultTextForm(JSON.parse(j)), quickVault.json));
});

// The count is of the UTF-8 bytes the engine is handed, not of the text's characters: a
// four-byte character is two code units, so a count of code units would miss the limit.
test('the message size counts UTF-8 bytes, as the engine does, and warns past the limit', async () => {
  const EMOJI = '\u{1F512}';
  const cases = [
    ['', '0 bytes of 256 KiB', false],
    ['\u00e9', '2 bytes of 256 KiB', false],
    ['a'.repeat(12698), '12.4 KiB of 256 KiB', false],
    ['a'.repeat(262143), '255.9 KiB of 256 KiB', false],
    ['a'.repeat(262140) + EMOJI, '256 KiB of 256 KiB', false],
    ['a'.repeat(262141) + EMOJI, '256 KiB of 256 KiB, 1 byte over the limit', true],
    // An unpaired surrogate goes to the engine as U+FFFD, three bytes.
    ['a'.repeat(262141) + '\ud83d', '256 KiB of 256 KiB', false],
    ['a'.repeat(262142) + '\ud83d', '256 KiB of 256 KiB, 1 byte over the limit', true],
    ['a'.repeat(300 * 1024), '300 KiB of 256 KiB, 44 KiB over the limit', true],
  ];
  for (const [message, text, over] of cases) {
    const shown = await page.evaluate((m) => {
      const field = document.getElementById('vault-encrypt-message');
      field.value = m;
      field.dispatchEvent(new Event('input', { bubbles: true }));
      const counter = document.getElementById('vault-message-size');
      return [counter.textContent, counter.classList.contains('vault-message-over')];
    }, message);
    assert.deepEqual(shown, [text, over], `message of ${message.length} code units`);
  }

  // At the edge the engine agrees with the count: the limit itself locks, one byte more does not.
  const engine = await page.evaluate((emoji) => [262140, 262141].map((n) => {
    try {
      encryptVault({ plaintext: 'a'.repeat(n) + emoji, password: 'x', mode: 'self', opslimit: 1, memlimit: 8192 * 1024 });
      return 'locked';
    } catch (err) {
      return err.message;
    }
  }), EMOJI);
  assert.deepEqual(engine, ['locked', 'Message too large (max 256 KiB)']);
  await page.fill('#vault-encrypt-message', '');
});

test('a message over the size limit is refused and the earlier result stays', async () => {
  const big = 'x'.repeat(262145);
  await page.evaluate((m) => { document.getElementById('vault-encrypt-message').value = m; }, big);
  await page.fill('#vault-encrypt-password', PHRASE);
  const salt = await page.textContent('#vault-knob-salt-value');
  await page.click('#vault-encrypt-submit');
  const status = await waitIdle(page, 'vault-encrypt-status');
  assert.deepEqual(status, { text: 'Message too large (max 256 KiB)', className: 'vault-status vault-status-err' });
  assert.equal((await page.inputValue('#vault-encrypt-message')).length, big.length);
  assert.equal(await page.inputValue('#vault-encrypt-password'), PHRASE);
  assert.equal(await page.textContent('#vault-knob-salt-value'), salt);
  assert.deepEqual(await shownVault(), quickVault);
});

test('strong and vault presets lock with their parameters; the actions follow the newest vault', async () => {
  for (const [preset, opslimit, memlimit] of [['strong', 4, 100663296], ['vault', 6, 134217728]]) {
    const status = await lock({ message: `for the ${preset} preset`, phrase: PHRASE, preset, mode: 'self' });
    assert.equal(status.text, LOCKED, preset);
    const shown = await shownVault();
    const vault = JSON.parse(shown.json);
    assert.deepEqual([vault.kdf.opslimit, vault.kdf.memlimit, vault.mode], [opslimit, memlimit, 'self'], preset);
    const [d] = await Promise.all([page.waitForEvent('download'), page.click('#vault-download-btn')]);
    assert.equal(await readDownload(d), shown.json, preset);
  }
  assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll('.vault-preset-active')).map((b) => b.id)),
    ['vault-lock-preset-vault']);
});

test('screenshots of the lock panel after a lock', async () => {
  await screenshot(page, 'lock-1100x820.png');
  await page.setViewportSize({ width: 520, height: 560 });
  await screenshot(page, 'lock-520x560.png');
  await page.setViewportSize({ width: 1100, height: 820 });
});

test('nothing secret reaches the console', () => {
  assert.deepEqual(pageErrors(logs), []);
  for (const l of logs) {
    assert.ok(!l.text.includes(PHRASE) && !l.text.includes('noon'), 'a console line carries a secret');
  }
});
