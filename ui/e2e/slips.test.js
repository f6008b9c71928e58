// No work lost by a slip: the page's own question dialog, the question before a lock replaces an
// unsaved vault, what the page reports as unsaved work, focus after a file loads, files that are
// no vault, the message size limit, large inputs shown at bounded cost, and the note beside a
// generated phrase. In a plain browser with the real engine.
'use strict';

const fs = require('fs');
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, pageErrors, waitReady, waitIdle, COUNT_JOBS } = require('./harness');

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
  // In the middle of the window, over the page.
  assert.deepEqual(await page.evaluate(() => {
    const r = document.getElementById('app-question').getBoundingClientRect();
    return [Math.abs(r.left + r.width / 2 - innerWidth / 2) < 2, Math.abs(r.top + r.height / 2 - innerHeight / 2) < 2];
  }), [true, true]);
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

// One page with the real engine for the flows below, in order; it counts the jobs it starts.
let page;
let logs;
test('the page starts', async () => {
  ({ page, logs } = await session.openPage({ initScript: COUNT_JOBS }));
  await waitReady(page);
});

const LEAVING_ASKS = () => {
  const event = new Event('beforeunload', { cancelable: true });
  window.dispatchEvent(event);
  return event.defaultPrevented;
};

async function lockNow(message, answerWith) {
  await page.click('[data-app-tab="lock"]');
  await page.fill('#vault-encrypt-message', message);
  await page.fill('#vault-encrypt-password', PHRASE);
  await page.click('#vault-lock-preset-quick');
  const posted = await page.evaluate(() => window.__jobsPosted.length);
  await page.click('#vault-encrypt-submit');
  if (answerWith) {
    await page.waitForFunction(() => document.getElementById('app-question') && document.getElementById('app-question').open);
    await page.click(answerWith);
  }
  // The last lock's status stays on screen until this one starts: wait for its job first.
  await page.waitForFunction((n) => window.__jobsPosted.length > n, posted);
  return waitIdle(page, 'vault-encrypt-status');
}

function lockFields() {
  return page.evaluate(() => [document.getElementById('vault-encrypt-message').value,
    document.getElementById('vault-encrypt-password').value,
    document.getElementById('vault-encrypt-result-json').textContent, window.__jobsPosted.length]);
}

test('a lock never replaces a vault kept nowhere else unasked; Cancel keeps everything', async () => {
  assert.equal((await lockNow('message A')).text, LOCKED);
  const [, , first, jobs] = await lockFields();
  await page.fill('#vault-encrypt-message', 'message B');
  await page.fill('#vault-encrypt-password', PHRASE);
  await page.click('#vault-encrypt-submit');
  await page.waitForFunction(() => document.getElementById('app-question') && document.getElementById('app-question').open);
  assert.deepEqual(await dialogState(page), {
    open: true, focused: 'app-question-cancel', buttons: ['Cancel', 'Replace'],
    title: 'Replace the locked vault that is not saved yet?',
    detail: 'The vault on screen is neither saved nor copied. A new lock replaces it, and the message locked in it is lost.',
  });
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.getElementById('app-question').open);
  await page.waitForTimeout(200);
  assert.deepEqual(await lockFields(), ['message B', PHRASE, first, jobs], 'Cancel derives nothing and keeps all');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'vault-encrypt-submit', 'focus is back on the button');

  // A copied vault is kept while Orvel runs: the next lock asks nothing.
  await page.click('#vault-copy-btn');
  await page.waitForFunction(() => document.getElementById('vault-encrypt-status').textContent === 'Copied vault text to clipboard');
  assert.equal((await lockNow('message B')).text, LOCKED);
  const second = (await lockFields())[2];
  assert.notEqual(second, first);

  // Replace goes on with the lock.
  assert.equal((await lockNow('message C', '#app-question-accept')).text, LOCKED);
  const [message, phrase, third] = await lockFields();
  assert.deepEqual([message, phrase, third !== second], ['', '', true]);
});

test('leaving the page asks while a vault, a typed message or a running job would be lost', async () => {
  const asks = () => page.evaluate(LEAVING_ASKS);
  assert.equal(await asks(), true, 'the last vault is unsaved');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#vault-download-btn')]);
  await download.path();
  await page.waitForTimeout(100);
  assert.equal(await asks(), false, 'saved');
  await page.fill('#vault-encrypt-message', 'typed, not locked');
  assert.equal(await asks(), true, 'a typed message');
  await page.fill('#vault-encrypt-message', '');
  assert.equal(await asks(), false, 'the field emptied');

  // A running open: the phrase field and the input of a vault-preset vault.
  const slow = await page.evaluate((p) => prettyJSON(encryptVault({ plaintext: 'slow', password: p, mode: 'self',
    opslimit: LOCK_PRESETS.vault.opslimit, memlimit: LOCK_PRESETS.vault.memlimit })), PHRASE);
  await page.click('[data-app-tab="open"]');
  await page.fill('#vault-decrypt-input', slow);
  await page.fill('#vault-decrypt-password', PHRASE);
  await page.click('#vault-decrypt-submit');
  await page.waitForFunction(() => document.getElementById('vault-decrypt-submit').disabled);
  assert.equal(await asks(), true, 'an open is running');
  await page.click('#vault-decrypt-cancel');
  await page.waitForFunction(() => !document.getElementById('vault-decrypt-submit').disabled);
  assert.equal(await asks(), false, 'the open was cancelled');
});

function openStatus() {
  return page.evaluate(() => [document.getElementById('vault-decrypt-status').textContent,
    document.getElementById('vault-decrypt-status').className, document.activeElement.id]);
}

test('after any file loads the phrase field has the keyboard; a file that is no vault is refused at once with its name', async () => {
  await page.click('[data-app-tab="open"]');
  const pretty = await page.evaluate((p) => prettyJSON(encryptVault({ plaintext: 'loaded', password: p, mode: 'self',
    opslimit: 1, memlimit: 33554432 })), PHRASE);
  const parse = 'Could not parse vault. Drop the .vault.json file or the recovery sheet .txt file.';
  const cases = [
    ['notes.txt', 'milk, eggs\n', `notes.txt: ${parse}`, 'err'],
    ['empty.txt', '', 'empty.txt: Paste a vault first', 'err'],
    ['cut.vault.json', pretty.slice(0, 300), `cut.vault.json: ${parse}`, 'err'],
    ['mine.vault.json', pretty, 'Loaded mine.vault.json. Now type the password.', 'info'],
  ];
  for (const way of ['chosen', 'dropped']) {
    for (const [name, text, status, kind] of cases) {
      await page.focus('#vault-decrypt-input');
      await page.evaluate(() => { document.getElementById('vault-decrypt-status').textContent = ''; });
      if (way === 'chosen') {
        await page.setInputFiles('#vault-decrypt-file', { name, mimeType: 'text/plain', buffer: Buffer.from(text) });
      } else {
        await page.evaluate(([n, t]) => {
          const dt = new DataTransfer();
          dt.items.add(new File([t], n));
          document.getElementById('vault-decrypt-dropzone')
            .dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt }));
        }, [name, text]);
      }
      await page.waitForFunction(() => document.getElementById('vault-decrypt-status').textContent !== '');
      assert.deepEqual(await openStatus(), [status, `vault-status vault-status-${kind}`, 'vault-decrypt-password'],
        `${name} ${way}`);
      assert.equal(await page.inputValue('#vault-decrypt-input'), text, `${name} stays in the area`);
    }
  }
  // The vault that passed opens with its phrase.
  await page.fill('#vault-decrypt-password', PHRASE);
  await page.click('#vault-decrypt-submit');
  assert.equal((await waitIdle(page, 'vault-decrypt-status')).text, 'Decrypted successfully');
});

test('over the limit "Lock it" is disabled with the reason; a paste over the limit never reaches the field', async () => {
  await page.click('[data-app-tab="lock"]');
  await page.fill('#vault-encrypt-password', PHRASE);
  const gate = () => page.evaluate(() => {
    const b = document.getElementById('vault-encrypt-submit');
    return [b.disabled, b.title, document.getElementById('vault-message-size').textContent];
  });
  await page.fill('#vault-encrypt-message', 'x'.repeat(262145));
  assert.deepEqual(await gate(), [true, 'Message too large (max 256 KiB)', '256 KiB of 256 KiB, 1 byte over the limit']);
  await page.fill('#vault-encrypt-message', 'kept');
  assert.deepEqual(await gate(), [false, '', '4 bytes of 256 KiB']);

  // Pasted with the keyboard from the system clipboard: one that fits, then one that does not.
  const paste = async (text) => {
    await page.evaluate((t) => navigator.clipboard.writeText(t), text);
    await page.focus('#vault-encrypt-message');
    await page.keyboard.press('End');
    await page.keyboard.press('Control+V');
    await page.waitForTimeout(100);
  };
  await paste('!');
  assert.equal(await page.inputValue('#vault-encrypt-message'), 'kept!');
  await paste('y'.repeat(262140));
  assert.equal(await page.inputValue('#vault-encrypt-message'), 'kept!', 'the field keeps what it held');
  assert.deepEqual(await gate(), [false, '',
    'Not pasted: the text would take the message over the limit of 256 KiB (255.9 KiB left)']);
  assert.equal(await page.evaluate(() => document.getElementById('vault-message-size').classList.contains('vault-message-over')), true);
  await page.fill('#vault-encrypt-message', '');
});

test('a large file that is no vault shows as one line and the page answers; a large vault with a big unknown member still opens', async () => {
  await page.click('[data-app-tab="open"]');
  await page.setInputFiles('#vault-decrypt-file', { name: 'hostile.bin', mimeType: 'application/octet-stream',
    buffer: Buffer.alloc(1024 * 1024, 0xff) });
  await page.waitForFunction(() => document.getElementById('vault-decrypt-status').textContent.startsWith('hostile.bin'));
  assert.deepEqual(await page.evaluate(() => [document.getElementById('vault-decrypt-input').value,
    document.getElementById('vault-decrypt-status').textContent]), [
    'hostile.bin (1 MiB) is loaded but too long to show here. Opening uses all of it; typing here replaces it.',
    'hostile.bin: Could not parse vault. Drop the .vault.json file or the recovery sheet .txt file.']);
  assert.equal(await page.evaluate(() => 6 * 7), 42);

  const big = await page.evaluate((p) => {
    const vault = encryptVault({ plaintext: 'with an attachment', password: p, mode: 'self', opslimit: 1, memlimit: 33554432 });
    vault.x_attachment = 'A'.repeat(2 * 1024 * 1024);
    return prettyJSON(vault);
  }, PHRASE);
  await page.setInputFiles('#vault-decrypt-file', { name: 'big.vault.json', mimeType: 'application/json', buffer: Buffer.from(big) });
  await page.waitForFunction(() => document.getElementById('vault-decrypt-status').textContent.includes('big.vault.json'));
  assert.deepEqual(await openStatus(), ['Loaded big.vault.json. Now type the password.', 'vault-status vault-status-info',
    'vault-decrypt-password']);
  assert.match(await page.inputValue('#vault-decrypt-input'), /^big\.vault\.json \(2 MiB\) is loaded but too long/);
  await page.fill('#vault-decrypt-password', PHRASE);
  await page.click('#vault-decrypt-submit');
  assert.equal((await waitIdle(page, 'vault-decrypt-status')).text, 'Decrypted successfully');
  assert.equal(await page.textContent('#vault-decrypt-result-text'), 'with an attachment');

  // Pasted, the same vault is held the same way; typing in the area makes its own text the input.
  await page.fill('#vault-decrypt-input', '');
  await page.evaluate((t) => navigator.clipboard.writeText(t), big);
  await page.focus('#vault-decrypt-input');
  await page.keyboard.press('Control+V');
  await page.waitForFunction(() => document.getElementById('vault-decrypt-input').value.startsWith('The pasted text ('));
  await page.fill('#vault-decrypt-password', PHRASE);
  await page.click('#vault-decrypt-submit');
  assert.equal((await waitIdle(page, 'vault-decrypt-status')).text, 'Decrypted successfully');
  await page.fill('#vault-decrypt-input', 'typed');
  await page.fill('#vault-decrypt-password', PHRASE);
  await page.click('#vault-decrypt-submit');
  assert.equal((await waitIdle(page, 'vault-decrypt-status')).text,
    'Could not parse vault. Drop the .vault.json file or the recovery sheet .txt file.');
  await page.fill('#vault-decrypt-input', '');
});

test('a generated phrase carries a note that it is kept nowhere, until it changes', async () => {
  await page.click('[data-app-tab="lock"]');
  const note = () => page.evaluate(() => {
    const n = document.getElementById('vault-pw-generated-note');
    return [n.textContent, n.getAttribute('role'), n.getBoundingClientRect().height > 0];
  });
  const NOTE = 'Write this phrase down before you lock: it is kept nowhere else, and the lock clears it from this field.';
  assert.deepEqual(await note(), ['', 'status', false]);
  await page.click('#vault-pw-generate');
  assert.deepEqual(await note(), [NOTE, 'status', true]);
  await page.focus('#vault-encrypt-password');
  await page.keyboard.press('End');
  await page.keyboard.type('x');
  assert.deepEqual(await note(), ['', 'status', false], 'an edited phrase is the user\'s own');
  await page.click('#vault-pw-generate');
  assert.equal((await note())[0], NOTE);
  // The lock clears the field, and the note with it. (The vault before it was saved above.)
  await page.fill('#vault-encrypt-message', 'locked under a generated phrase');
  await page.click('#vault-lock-preset-quick');
  await page.click('#vault-encrypt-submit');
  assert.equal((await waitIdle(page, 'vault-encrypt-status')).text, LOCKED);
  assert.deepEqual(await note(), ['', 'status', false]);
});

test('the vault of a message at the size limit shows whole, and copies from the panel as it is', async () => {
  // The vault before it is not saved: the lock asks, and Replace goes on. The last lock's status
  // stays on screen until this one's job starts, which lockNow waits for.
  assert.equal((await lockNow('z'.repeat(262144), '#app-question-accept')).text, LOCKED);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#vault-download-btn')]);
  const saved = fs.readFileSync(await download.path(), 'utf8');
  await page.waitForFunction((n) => document.getElementById('vault-encrypt-result-json').textContent.length === n, saved.length);
  const shown = await page.evaluate(() => {
    const pre = document.getElementById('vault-encrypt-result-json');
    getSelection().selectAllChildren(pre);
    return [pre.textContent, getSelection().toString()];
  });
  assert.ok(shown[0] === saved && shown[1] === saved, 'the panel shows and copies the saved vault');
});

test('nothing went to the console', () => {
  assert.deepEqual(pageErrors(logs), []);
});
