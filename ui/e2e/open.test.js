// The open panel in a plain browser with the real engine: paste, file input and drop, the three
// input forms, a wrong phrase after a success, V1 vaults and literal markup in the message.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, pageErrors, waitReady, waitIdle, expectFileChooser, screenshot } = require('./harness');

const MESSAGE = 'Line one <b>not bold</b> & <img src=x onerror=alert(1)>\nline two';
const PHRASE = 'dusk-able-cloud-crab-42';
const QUICK = { opslimit: 1, memlimit: 33554432 };
const OK = { text: 'Decrypted successfully', className: 'vault-status vault-status-ok' };

const session = pageSession(test);
let page;
let logs;
let forms; // the same share vault as pretty JSON, recovery sheet and text form, plus a V1 vault
test.before(async () => {
  ({ page, logs } = await session.openPage());
  await waitReady(page);
  forms = await page.evaluate(([message, phrase, q]) => {
    const v2 = encryptVault({ plaintext: message, password: phrase, mode: 'share', ...q });
    const v1 = encryptVaultV1({ plaintext: 'old layout', password: phrase, mode: 'self', ...q });
    return {
      v2,
      pretty: prettyJSON(v2),
      sheet: buildRecoverySheet(v2, 'vault-2026-12-16.vault.json', computeEnvelopeId(v2)),
      textForm: vaultTextForm(v2),
      v1,
      v1Pretty: prettyJSON(v1),
    };
  }, [MESSAGE, PHRASE, QUICK]);
  await page.click('[data-app-tab="open"]');
});

async function openWith(input, phrase) {
  if (input !== null) await page.fill('#vault-decrypt-input', input);
  await page.fill('#vault-decrypt-password', phrase);
  await page.click('#vault-decrypt-submit');
  return waitIdle(page, 'vault-decrypt-status');
}

function result() {
  return page.evaluate(() => ({
    text: document.getElementById('vault-decrypt-result-text').textContent,
    meta: document.getElementById('vault-decrypt-result-meta').textContent,
    hidden: document.getElementById('vault-decrypt-result').classList.contains('vault-hidden'),
    markup: document.querySelectorAll('#vault-decrypt-result-text *').length,
    phrase: document.getElementById('vault-decrypt-password').value,
    input: document.getElementById('vault-decrypt-input').value,
    submitDisabled: document.getElementById('vault-decrypt-submit').disabled,
  }));
}

function v2Meta() {
  return `Mode: shared with you  |  Created: ${forms.v2.created_at}  |  Schema: ZEL-KOVA-TR-VAULT-V2 v0.28.1`;
}

test('a pasted vault file opens; markup in the message is shown literally; the phrase field hides again', async () => {
  const toggle = '[data-vault-reveal-target="vault-decrypt-password"]';
  await page.click(toggle);
  assert.deepEqual(await openWith(forms.pretty, PHRASE), OK);
  assert.deepEqual([await page.getAttribute('#vault-decrypt-password', 'type'), await page.textContent(toggle)],
    ['password', 'Show']);
  assert.deepEqual(await result(), {
    text: MESSAGE, meta: v2Meta(), hidden: false, markup: 0, phrase: '', input: forms.pretty, submitDisabled: false,
  });
});

test('the file choice answers the keyboard', async () => {
  // The label is what the eye sees; the file input behind it is what the keyboard reaches.
  await page.focus('#vault-decrypt-input');
  await page.keyboard.press('Shift+Tab');
  const reached = await page.evaluate(() => [document.activeElement.id,
    getComputedStyle(document.querySelector('.app-dropzone-btn')).outlineStyle]);
  assert.deepEqual(reached, ['vault-decrypt-file', 'solid'], 'the label shows the focus of its input');
  assert.ok(await expectFileChooser(page, () => page.keyboard.press('Enter')));
});

test('a wrong phrase after a success keeps the earlier result', async () => {
  const status = await openWith(null, 'not-the-right-phrase');
  assert.deepEqual(status, {
    text: 'Could not decrypt: wrong phrase or tampered vault', className: 'vault-status vault-status-err',
  });
  const r = await result();
  assert.equal(r.text, MESSAGE);
  assert.equal(r.meta, v2Meta());
  assert.equal(r.phrase, 'not-the-right-phrase');
  assert.equal(r.submitDisabled, false);
});

test('input errors are shown verbatim', async () => {
  const cases = [
    ['   \n  ', 'Paste a vault first'],
    ['hello', 'Could not parse vault. Drop the .vault.json file or the recovery sheet .txt file.'],
    ['ZEL-VAULT-V2.ab cd', 'Vault text format is invalid'],
  ];
  for (const [input, message] of cases) {
    assert.deepEqual(await openWith(input, PHRASE), { text: message, className: 'vault-status vault-status-err' });
  }
});

test('the text form and a pasted recovery sheet open', async () => {
  for (const input of [forms.textForm, 'notes before\n' + forms.sheet + 'notes after']) {
    await page.evaluate(() => { document.getElementById('vault-decrypt-result-text').textContent = ''; });
    assert.deepEqual(await openWith(input, PHRASE), OK);
    assert.equal((await result()).text, MESSAGE);
  }
});

test('a V1 vault opens and its summary names its own schema', async () => {
  assert.deepEqual(await openWith(forms.v1Pretty, PHRASE), OK);
  const r = await result();
  assert.equal(r.text, 'old layout');
  assert.equal(r.meta, `Mode: your own note  |  Created: ${forms.v1.created_at}  |  Schema: ${forms.v1.schema} v${forms.v1.version}`);
});

test("a vault carrying nesting at the reader's limit opens in the background worker", async () => {
  // The vault's own object is the first level; 511 arrays inside it reach the limit of 512.
  const deep = '{"deep":' + '['.repeat(511) + ']'.repeat(511) + ',' + forms.pretty.slice(1);
  assert.deepEqual(await openWith(deep, PHRASE), OK);
  assert.equal((await result()).text, MESSAGE);
  const tooDeep = '{"deep":' + '['.repeat(512) + ']'.repeat(512) + ',' + forms.pretty.slice(1);
  assert.deepEqual(await openWith(tooDeep, PHRASE), {
    text: 'Could not parse vault. Drop the .vault.json file or the recovery sheet .txt file.',
    className: 'vault-status vault-status-err',
  });
});

test('the file input loads a file as text', async () => {
  // A file that no phrase could open is refused as it loads, with its name; it stays in the area.
  const cases = [
    ['my.vault.json', Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(forms.pretty)]), forms.pretty,
      ['Loaded my.vault.json. Now type the password.', 'vault-status vault-status-info']],
    ['broken.txt', Buffer.from([0x7b, 0xff, 0xfe, 0x7d]), '{\ufffd\ufffd}',
      ['broken.txt: Could not parse vault. Drop the .vault.json file or the recovery sheet .txt file.', 'vault-status vault-status-err']],
  ];
  for (const [name, buffer, expected, status] of cases) {
    await page.setInputFiles('#vault-decrypt-file', { name, mimeType: 'application/json', buffer });
    await page.waitForFunction((n) => document.getElementById('vault-decrypt-status').textContent.includes(n), name);
    assert.equal(await page.inputValue('#vault-decrypt-input'), expected, name);
    assert.deepEqual(await page.evaluate(() => [document.getElementById('vault-decrypt-status').textContent,
      document.getElementById('vault-decrypt-status').className]), status);
  }
  await page.setInputFiles('#vault-decrypt-file', { name: 'my.vault.json', mimeType: 'application/json', buffer: Buffer.from(forms.pretty) });
  await page.waitForFunction(() => document.getElementById('vault-decrypt-input').value.startsWith('{'));
  assert.deepEqual(await openWith(null, PHRASE), OK);
});

test('a dropped vault file or recovery sheet loads, only the first of two files, then opens', async () => {
  for (const [name, content] of [['mine.vault.json', forms.pretty], ['vault-recovery.txt', forms.sheet]]) {
    await page.fill('#vault-decrypt-input', '');
    await page.evaluate(() => { document.getElementById('vault-decrypt-result-text').textContent = ''; });
    const hover = await page.evaluate(([n, c]) => {
      const dt = new DataTransfer();
      dt.items.add(new File([c], n, { type: 'text/plain' }));
      dt.items.add(new File(['ignored'], 'second.json', { type: 'application/json' }));
      const zone = document.getElementById('vault-decrypt-dropzone');
      const fire = (type) => {
        const ev = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt });
        zone.dispatchEvent(ev);
        return [zone.classList.contains('vault-dropzone-hover'), ev.defaultPrevented];
      };
      return [fire('dragenter'), fire('dragover'), fire('dragleave'), fire('dragover'), fire('drop')];
    }, [name, content]);
    assert.deepEqual(hover, [[true, true], [true, true], [false, true], [true, true], [false, true]], name);
    await page.waitForFunction(() => document.getElementById('vault-decrypt-input').value !== '');
    assert.equal(await page.inputValue('#vault-decrypt-input'), content, name);
    assert.equal(await page.textContent('#vault-decrypt-status'), `Loaded ${name}. Now type the password.`);
    assert.deepEqual(await openWith(null, PHRASE), OK, name);
    assert.equal((await result()).text, MESSAGE, name);
  }

  // Dragged text without a file changes nothing.
  await page.evaluate(() => {
    const dt = new DataTransfer();
    dt.setData('text/plain', 'just text');
    document.getElementById('vault-decrypt-dropzone').dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt }));
  });
  await page.waitForTimeout(100);
  assert.equal(await page.inputValue('#vault-decrypt-input'), forms.sheet);
});

test("input over the engine's cap is refused at once: pasted, chosen or dropped", async () => {
  const refused = 'Vault input too large (max 32 MiB)';
  await page.fill('#vault-decrypt-input', forms.pretty);
  // A chosen or dropped file over the cap is refused by its size: the reader never starts.
  const files = await page.evaluate(() => {
    let reads = 0;
    const readAsText = FileReader.prototype.readAsText;
    FileReader.prototype.readAsText = function (...args) {
      reads++;
      return readAsText.apply(this, args);
    };
    const big = () => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(MAX_VAULT_INPUT_BYTES + 1)], 'big.vault.json'));
      return dt;
    };
    const seen = [];
    const status = () => document.getElementById('vault-decrypt-status');
    const input = document.getElementById('vault-decrypt-file');
    input.files = big().files;
    input.dispatchEvent(new Event('change'));
    seen.push([status().textContent, status().className]);
    status().textContent = '';
    document.getElementById('vault-decrypt-dropzone')
      .dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: big() }));
    seen.push([status().textContent, status().className]);
    FileReader.prototype.readAsText = readAsText;
    return { seen, reads };
  });
  const line = [`big.vault.json: ${refused}`, 'vault-status vault-status-err'];
  assert.deepEqual(files, { seen: [line, line], reads: 0 });
  assert.equal(await page.inputValue('#vault-decrypt-input'), forms.pretty, 'the text area keeps its text');

  // Pasted text over the cap, counted in UTF-8 bytes (fewer characters than the cap, each of
  // three bytes): refused before any job starts. Set and submitted from the page's script, since
  // typing it would take the test's time.
  await page.fill('#vault-decrypt-password', PHRASE);
  for (const [unit, count] of [['\u20ac', 3]]) {
    await page.evaluate(([u, n]) => {
      document.getElementById('vault-decrypt-status').textContent = '';
      document.getElementById('vault-decrypt-input').value = u.repeat(Math.floor(MAX_VAULT_INPUT_BYTES / n) + 1);
      document.getElementById('vault-decrypt-form').requestSubmit();
    }, [unit, count]);
    await page.waitForFunction((text) => document.getElementById('vault-decrypt-status').textContent === text,
      refused, { timeout: 60000 });
    assert.equal(await page.getAttribute('#vault-decrypt-status', 'class'), 'vault-status vault-status-err', unit);
    await page.evaluate(() => { document.getElementById('vault-decrypt-input').value = ''; });
  }
  await page.fill('#vault-decrypt-input', '');
});

// The cap counts a file's own bytes: one within it is read and judged, however long its text grows
// once the bytes that are not UTF-8 are U+FFFD (here 11 MiB of them, 33 MiB of text).
test('a file within the cap is judged, however long repairing its bytes makes its text', async () => {
  const notAVault = 'Could not parse vault. Drop the .vault.json file or the recovery sheet .txt file.';
  await page.evaluate(() => {
    const dt = new DataTransfer();
    dt.items.add(new File([new Uint8Array(11 * 1024 * 1024).fill(0xff)], 'stray.vault.json'));
    document.getElementById('vault-decrypt-status').textContent = '';
    document.getElementById('vault-decrypt-dropzone')
      .dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt }));
  });
  await page.waitForFunction(() => document.getElementById('vault-decrypt-status').textContent !== '', null,
    { timeout: 60000 });
  assert.equal(await page.textContent('#vault-decrypt-status'), `stray.vault.json: ${notAVault}`);
  await page.fill('#vault-decrypt-input', '');
});

test('Clear wipes the opened message and its summary and returns to the input area', async () => {
  assert.deepEqual(await openWith(forms.pretty, PHRASE), OK);
  await page.click('#vault-decrypt-clear');
  assert.deepEqual(await page.evaluate(() => [
    document.getElementById('vault-decrypt-result-text').textContent,
    document.getElementById('vault-decrypt-result-meta').textContent,
    document.getElementById('vault-decrypt-result').classList.contains('vault-hidden'),
    document.getElementById('vault-decrypt-status').textContent,
    document.activeElement.id,
  ]), ['', '', true, '', 'vault-decrypt-input']);
  assert.deepEqual(await openWith(forms.pretty, PHRASE), OK, 'the panel opens again after a Clear');
});

test('Ctrl+O chooses a file from anywhere in the window', async () => {
  await page.click('[data-app-tab=lock]');
  await page.focus('#vault-encrypt-message');
  assert.ok(await expectFileChooser(page, () => page.keyboard.press('Control+o')));
  assert.equal(await page.evaluate(() => document.querySelector('.app-tab-active').dataset.appTab), 'open');
});

test('screenshots of the open panel after an open', async () => {
  assert.deepEqual(await openWith(forms.pretty, PHRASE), OK);
  await screenshot(page, 'open-1100x820.png');
  await page.setViewportSize({ width: 520, height: 560 });
  await screenshot(page, 'open-520x560.png');
});

test('nothing secret reaches the console', () => {
  assert.deepEqual(pageErrors(logs), []);
  for (const l of logs) assert.ok(!l.text.includes(PHRASE) && !l.text.includes('not bold'));
});
