// The glue's host branches with stand-ins installed before the page's scripts run: the native
// invoke bridge (save, pick, copy with their cancel and failure paths) and WebKit message handlers.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitReady, waitIdle, eventually, expectFileChooser } = require('./harness');

const PHRASE = 'bread-clay-dove-elm-07';
const MESSAGE = 'host branch message';

// Records every invoke and answers from a per-command script the test sets.
function nativeBridge() {
  window.__ORVEL__ = {
    calls: [],
    replies: {},
    invoke(cmd, args) {
      this.calls.push({ cmd, argc: arguments.length, args: args === undefined ? null : JSON.parse(JSON.stringify(args)) });
      const reply = this.replies[cmd] || { value: null };
      return 'error' in reply ? Promise.reject(reply.error) : Promise.resolve(reply.value);
    },
  };
}

function webkitHandlers(withClipboard) {
  const posted = [];
  const handler = (name) => ({ postMessage(m) { posted.push({ name, m: JSON.parse(JSON.stringify(m)) }); } });
  window.__posted = posted;
  window.webkit = { messageHandlers: { vaultDownload: handler('vaultDownload') } };
  if (withClipboard) window.webkit.messageHandlers.vaultClipboard = handler('vaultClipboard');
}

const session = pageSession(test);

async function readyPageWithVault(initScript) {
  const opened = await session.openPage({ initScript });
  const { page } = opened;
  let downloads = 0;
  page.on('download', () => { downloads += 1; });
  opened.downloads = () => downloads;
  await waitReady(page);
  await page.fill('#vault-encrypt-message', MESSAGE);
  await page.fill('#vault-encrypt-password', PHRASE);
  await page.click('#vault-lock-preset-quick');
  await page.click('#vault-encrypt-submit');
  const status = await waitIdle(page, 'vault-encrypt-status');
  assert.equal(status.className, 'vault-status vault-status-ok');
  opened.pretty = await page.textContent('#vault-encrypt-result-json');
  return opened;
}

function withArg(fn, arg) {
  return { content: `(${fn})(${JSON.stringify(arg)})` };
}

async function reply(page, cmd, r) {
  await page.evaluate(([c, rr]) => { window.__ORVEL__.replies[c] = rr; window.__ORVEL__.calls = []; }, [cmd, r]);
}

async function calls(page, n) {
  await page.waitForFunction((k) => window.__ORVEL__.calls.length >= k, n);
  await page.waitForTimeout(50);
  return page.evaluate(() => window.__ORVEL__.calls);
}

function noticeOf(page, id) {
  return page.evaluate((i) => {
    const n = document.getElementById(i);
    return [n.textContent, n.className];
  }, id);
}

async function waitNotice(page, id, text) {
  await page.waitForFunction(([i, t]) => document.getElementById(i).textContent === t, [id, text]);
  return noticeOf(page, id);
}

function orvelLogs(logs) {
  return logs.filter((l) => l.text.startsWith('Orvel:'));
}

test('native host: saves, copies and picks go through the invoke bridge', async (t) => {
  const opened = await readyPageWithVault(nativeBridge);
  const { page, logs, context } = opened;
  const lockStatus = () => page.textContent('#vault-encrypt-status');
  const lockedText = await lockStatus();

  await t.test('the page tells the host what of its work exists nowhere else, at every change', async () => {
    const reported = () => page.evaluate(() => window.__ORVEL__.calls.filter((c) => c.cmd === 'set_unsaved_work')
      .map((c) => [c.args.vault, c.args.message, c.args.busy, Object.keys(c.args).length]));
    // Typed, locking, locked (the fields not yet cleared), shown with the fields cleared.
    assert.deepEqual(await reported(), [['none', true, false, 3], ['none', true, true, 3], ['none', true, false, 3],
      ['unsaved', false, false, 3]]);
  });

  await t.test('save_vault_file gets the proposed name and the pretty form; a save says where, a cancel nothing', async () => {
    const cases = [
      [{ saved: true, path: '/home/u/Downloads/v.vault.json' }, ['Saved to /home/u/Downloads/v.vault.json', 'app-notice app-notice-ok']],
      [{ saved: false, path: null }, ['', 'app-notice']],
    ];
    for (const [answer, notice] of cases) {
      await reply(page, 'save_vault_file', { value: answer });
      await page.click('#vault-download-btn');
      const [call] = await calls(page, 1);
      assert.equal(call.cmd, 'save_vault_file');
      assert.deepEqual(Object.keys(call.args), ['payload']);
      assert.deepEqual(Object.keys(call.args.payload).sort(), ['filename', 'text']);
      assert.match(call.args.payload.filename, /^vault-\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d-\d{3}\.vault\.json$/);
      assert.equal(call.args.payload.text, opened.pretty);
      assert.deepEqual(await waitNotice(page, 'app-save-notice', notice[0]), notice);
    }
    assert.deepEqual(orvelLogs(logs), []);
    assert.equal(await lockStatus(), lockedText);
    assert.equal(opened.downloads(), 0);
  });

  await t.test('the recovery sheet is offered under a .txt name', async () => {
    await reply(page, 'save_vault_file', { value: { saved: true, path: '/tmp/s.txt' } });
    await page.click('#vault-recovery-btn');
    const [call] = await calls(page, 1);
    assert.match(call.args.payload.filename, /^vault-recovery-.*\.txt$/);
    assert.ok(call.args.payload.text.includes(`----- BEGIN ZEL-KOVA-TR VAULT -----\n${opened.pretty}\n`));
  });

  await t.test('a failed save is logged and shown beside the actions, not in the status line', async () => {
    await reply(page, 'save_vault_file', { error: 'write failed: Permission denied (os error 13)' });
    await page.click('#vault-download-btn');
    await calls(page, 1);
    await eventually(() => orvelLogs(logs).length > 0, 'the failed save to be logged');
    await page.waitForTimeout(100);
    assert.deepEqual(orvelLogs(logs).map((l) => [l.type, l.text]),
      [['error', 'Orvel: saveText failed: write failed: Permission denied (os error 13)']]);
    assert.deepEqual(await noticeOf(page, 'app-save-notice'),
      ['write failed: Permission denied (os error 13)', 'app-notice app-notice-err']);
    assert.equal(await lockStatus(), lockedText);
    logs.length = 0;
  });

  await t.test('copy_to_clipboard gets the text form; its failure text reaches the status line', async () => {
    await reply(page, 'copy_to_clipboard', { value: null });
    await page.click('#vault-copy-btn');
    const [call] = await calls(page, 1);
    assert.match(call.args.text, /^ZEL-VAULT-V2\.[A-Za-z0-9_-]+$/);
    assert.deepEqual(Object.keys(call.args), ['text']);
    await page.waitForFunction(() => document.getElementById('vault-encrypt-status').textContent === 'Copied vault text to clipboard');

    await reply(page, 'copy_to_clipboard', { error: 'clipboard write failed: no display' });
    await page.click('#vault-copy-btn');
    await calls(page, 1);
    await page.waitForFunction(() => document.getElementById('vault-encrypt-status').className === 'vault-status vault-status-err');
    assert.equal(await lockStatus(), 'Could not copy: clipboard write failed: no display');
  });

  await t.test('pick_vault_file replaces the file input; a picked file loads as any file does; a cancel changes nothing, a failure shows only its notice', async () => {
    await page.click('[data-app-tab="open"]');
    let chooserOpened = false;
    page.on('filechooser', () => { chooserOpened = true; });
    const screenState = () => page.evaluate(() => [document.getElementById('vault-decrypt-input').value,
      document.getElementById('vault-decrypt-status').textContent, document.getElementById('vault-decrypt-status').className,
      document.activeElement.id]);

    const refused = 'file is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 3';
    const notAVault = 'Could not parse vault. Drop the .vault.json file or the recovery sheet .txt file.';
    const cases = [
      [{ value: { loaded: true, text: opened.pretty, filename: 'mine.vault.json' } },
        [opened.pretty, 'Loaded mine.vault.json. Now type the password.', 'vault-status vault-status-info', 'vault-decrypt-password'], ''],
      [{ error: refused }, null, refused],
      [{ value: { loaded: false, text: null, filename: null } }, null, refused],
      // A file that loads takes the earlier refusal away; one that is no vault is refused at once.
      [{ value: { loaded: true, text: 'second', filename: null } },
        ['second', `file: ${notAVault}`, 'vault-status vault-status-err', 'vault-decrypt-password'], ''],
    ];
    for (const [answer, expected, notice] of cases) {
      await page.focus('#vault-decrypt-input');
      const before = await screenState();
      await reply(page, 'pick_vault_file', answer);
      await page.evaluate(() => { document.getElementById('vault-decrypt-status').textContent = ''; });
      await page.click('label[for="vault-decrypt-file"]');
      const [call] = await calls(page, 1);
      assert.equal(call.cmd, 'pick_vault_file');
      assert.equal(call.argc, 1, 'invoked with no argument object');
      if (expected) {
        await page.waitForFunction(() => document.getElementById('vault-decrypt-status').textContent !== '');
        assert.deepEqual(await screenState(), expected);
      } else {
        assert.deepEqual((await screenState()).slice(0, 1), before.slice(0, 1));
      }
      assert.equal((await waitNotice(page, 'app-file-notice', notice))[0], notice);
    }
    // From the keyboard the file input itself is activated; the host's picker answers it too.
    await reply(page, 'pick_vault_file', { value: { loaded: true, text: 'typed way', filename: 'keys.txt' } });
    await page.focus('#vault-decrypt-file');
    await page.keyboard.press('Enter');
    assert.equal((await calls(page, 1))[0].cmd, 'pick_vault_file');
    await page.waitForFunction(() => document.getElementById('vault-decrypt-input').value === 'typed way');
    assert.equal(chooserOpened, false);
    assert.deepEqual(orvelLogs(logs).map((l) => [l.type, l.text]),
      [['error', 'Orvel: pickFile failed: file is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 3']]);
  });

  await t.test('a picked vault opens', async () => {
    await reply(page, 'pick_vault_file', { value: { loaded: true, text: opened.pretty, filename: 'mine.vault.json' } });
    await page.click('label[for="vault-decrypt-file"]');
    await calls(page, 1);
    await page.fill('#vault-decrypt-password', PHRASE);
    await page.click('#vault-decrypt-submit');
    assert.equal((await waitIdle(page, 'vault-decrypt-status')).text, 'Decrypted successfully');
    assert.equal(await page.textContent('#vault-decrypt-result-text'), MESSAGE);
  });

  await t.test('a copy, then a save, of a new vault are reported to the host', async () => {
    await page.click('[data-app-tab="lock"]');
    await page.fill('#vault-encrypt-message', 'second');
    await page.fill('#vault-encrypt-password', PHRASE);
    await page.click('#vault-encrypt-submit');
    await waitIdle(page, 'vault-encrypt-status');
    const lastReport = async () => {
      await page.waitForFunction(() => window.__ORVEL__.calls.some((c) => c.cmd === 'set_unsaved_work'));
      const reports = await page.evaluate(() => window.__ORVEL__.calls.filter((c) => c.cmd === 'set_unsaved_work'));
      return reports[reports.length - 1].args;
    };
    await reply(page, 'copy_to_clipboard', { value: null });
    await page.click('#vault-copy-btn');
    assert.deepEqual(await lastReport(), { vault: 'copied', message: false, busy: false });
    await reply(page, 'save_vault_file', { value: { saved: true, path: '/tmp/v.vault.json' } });
    await page.click('#vault-download-btn');
    assert.deepEqual(await lastReport(), { vault: 'none', message: false, busy: false });
  });

  for (const l of logs) assert.ok(!l.text.includes(PHRASE) && !l.text.includes(MESSAGE));
  await context.close();
});

test('WebKit host: downloads and copies are posted to the message handlers', async () => {
  const { page, context, logs, pretty, downloads } = await readyPageWithVault(withArg(webkitHandlers, true));
  await page.click('#vault-download-btn');
  await page.click('#vault-recovery-btn');
  await page.click('#vault-copy-btn');
  await page.waitForFunction(() => window.__posted.length === 3);
  const posted = await page.evaluate(() => window.__posted);
  assert.equal(posted[0].name, 'vaultDownload');
  assert.deepEqual(Object.keys(posted[0].m), ['filename', 'mime', 'text']);
  assert.match(posted[0].m.filename, /\.vault\.json$/);
  assert.equal(posted[0].m.mime, 'application/json');
  assert.equal(posted[0].m.text, pretty);
  assert.equal(posted[1].name, 'vaultDownload');
  assert.match(posted[1].m.filename, /^vault-recovery-.*\.txt$/);
  assert.equal(posted[1].m.mime, 'text/plain;charset=utf-8');
  assert.equal(posted[2].name, 'vaultClipboard');
  assert.match(posted[2].m.text, /^ZEL-VAULT-V2\./);
  await page.waitForFunction(() => document.getElementById('vault-encrypt-status').textContent === 'Copied vault text to clipboard');
  assert.equal(downloads(), 0);
  assert.deepEqual(orvelLogs(logs), []);
  // The handler never says where the file went, so there is nothing to show.
  assert.deepEqual(await noticeOf(page, 'app-save-notice'), ['', 'app-notice']);

  // No host picker here: the document's own file input opens.
  await page.click('[data-app-tab="open"]');
  assert.ok(await expectFileChooser(page, () => page.click('label[for="vault-decrypt-file"]')));
  await context.close();
});

test('WebKit host without a clipboard handler copies through the document\'s own clipboard once', async () => {
  const { page, context } = await readyPageWithVault(withArg(webkitHandlers, false));
  await page.click('#vault-copy-btn');
  await page.waitForFunction(() => document.getElementById('vault-encrypt-status').textContent !== 'Locked! Save the box file and remember your secret phrase.');
  assert.equal(await page.textContent('#vault-encrypt-status'), 'Copied vault text to clipboard');
  assert.match(await page.evaluate(() => navigator.clipboard.readText()), /^ZEL-VAULT-V2\./);
  await context.close();
});
