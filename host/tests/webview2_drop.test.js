// A file dropped onto the Windows window, page side, in Chromium (the engine WebView2 runs on):
// the shell's drop script takes the browser's drop from the page and posts it with its file; the
// host's answer, made by its own logic from the file on disk, hands the page the file or its
// refusal. The page's drop zone must end as it ends under the Linux host; so must a file named
// on the command line.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { UI_DIR, launchBrowser, waitReady, eventually } = require('../../ui/e2e/harness');

const TOOL = process.env.ORVEL_WEBVIEW2_DROP_PAGE;
const APP_ORIGIN = 'http://orvel.localhost';

// window.chrome.webview as far as the drop script uses it: the posts are recorded with the names
// of the files they carry, which stand for the paths WebView2 would name.
function webviewStandIn() {
  window.__posted = [];
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage() {},
    addEventListener() {},
    postMessageWithAdditionalObjects(message, objects) {
      window.__posted.push({ message, names: Array.from(objects, (o) => o.name) });
    },
  };
}

function hostScript(...args) {
  return execFileSync(TOOL, args, { encoding: 'utf8' });
}

// The page as the shell serves it: the document set at the app origin.
async function openAppPage(browser) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 820 } });
  await context.route(`${APP_ORIGIN}/**`, (route) => {
    const name = new URL(route.request().url()).pathname.slice(1) || 'index.html';
    const file = path.join(UI_DIR, name);
    if (!file.startsWith(UI_DIR + path.sep) || !fs.existsSync(file)) return route.fulfill({ status: 404 });
    return route.fulfill({ path: file });
  });
  await context.addInitScript({ content: `(${webviewStandIn})();` });
  await context.addInitScript({ content: hostScript('forward') });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(String(err)));
  await page.goto(`${APP_ORIGIN}/index.html`);
  return { context, page, errors };
}

// A real drop from outside the page, as the system delivers it: trusted events with the file.
async function dropFile(page, cdp, file, selector) {
  const box = await page.locator(selector).boundingBox();
  const at = { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
  const data = { items: [], files: [file], dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await cdp.send('Input.dispatchDragEvent', { type, ...at, data });
  }
  return at;
}

function panelState(page) {
  return page.evaluate(() => ({
    input: document.getElementById('vault-decrypt-input').value,
    status: document.getElementById('vault-decrypt-status').textContent,
    notice: document.getElementById('app-file-notice').textContent,
    hover: document.getElementById('vault-decrypt-dropzone').classList.contains('vault-dropzone-hover'),
  }));
}

test('a dropped file reaches the page only through the host, under its pick rules', { skip: !TOOL }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvel-webview2-drop-'));
  const browser = await launchBrowser();
  try {
    // A name that would break out of a script literal if the answer were built carelessly.
    const vaultName = 'box "\u00e9" \'1\' \u2028<script>.vault.json';
    const files = {
      vault: [vaultName, Buffer.from('{"dropped": "caf\u00e9"}\n')],
      latin1: ['latin1.vault.json', Buffer.from('{"dropped": "caf\xe9"}', 'latin1')],
      large: ['large.vault.json', null],
    };
    for (const [name, bytes] of Object.values(files)) {
      const file = path.join(dir, name);
      if (bytes) fs.writeFileSync(file, bytes);
      else fs.truncateSync((fs.writeFileSync(file, ''), file), 32 * 1024 * 1024 + 1);
    }

    const { page, context, errors } = await openAppPage(browser);
    await waitReady(page);
    await page.click('[data-app-tab=open]');
    const cdp = await context.newCDPSession(page);

    // The dropped text is no vault: the panel refuses it as it loads, with its name and the
    // engine's reason, as it does under Linux.
    const reasonFor = (text) => page.evaluate((t) => { try { checkInputWithoutPhrase(t); return null; } catch (e) { return e.message; } }, text);
    const reason = await reasonFor('{"dropped": "caf\u00e9"}\n');
    // A byte that is not UTF-8 reads as U+FFFD, and the text is judged like any other.
    const latin1Reason = await reasonFor('{"dropped": "caf\ufffd"}');
    const cases = [
      { file: files.vault, input: '{"dropped": "caf\u00e9"}\n', status: `${vaultName}: ${reason}`, notice: '' },
      { file: files.latin1, input: '{"dropped": "caf\ufffd"}', status: `latin1.vault.json: ${latin1Reason}`, notice: '' },
      { file: files.large, input: 'unchanged', notice: 'read failed: the file is larger than 32 MiB, far more than any vault' },
    ];
    for (const c of cases) {
      const [name] = c.file;
      const file = path.join(dir, name);
      if (c.input === 'unchanged') await page.fill('#vault-decrypt-input', 'unchanged');
      await page.evaluate(() => { window.__posted = []; });
      const before = await panelState(page);

      const at = await dropFile(page, cdp, file, '#vault-decrypt-dropzone');
      const [posted] = await eventually(() => page.evaluate(() => window.__posted.length && window.__posted), 'the drop to be posted');
      assert.deepEqual(posted, { message: JSON.stringify({ drop: at }), names: [name] }, name);
      // Until the host answers, the page has seen a drop without files: nothing read, no highlight.
      assert.deepEqual(await panelState(page), { ...before, hover: false, notice: '' }, name);

      const script = hostScript('answer', page.url(), posted.message, file);
      assert.equal(await page.evaluate(script), true, name);
      await eventually(() => page.evaluate((s) => document.getElementById('vault-decrypt-status').textContent === s
        || document.getElementById('app-file-notice').textContent !== '', c.status || ''), `the answer for ${name}`);
      const after = await panelState(page);
      assert.equal(after.input, c.input, name);
      assert.equal(after.notice, c.notice, name);
      if (c.status) assert.equal(after.status, c.status, name);
      // The host's own drop is no file from outside: it is not posted again.
      assert.equal(await page.evaluate(() => window.__posted.length), 1, name);
    }

    // A message from anywhere but the app origin is no drop.
    assert.equal(hostScript('answer', 'http://127.0.0.1:8080/', JSON.stringify({ drop: { x: 1, y: 1 } }),
      path.join(dir, vaultName)), '');
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('the file named on the command line arrives as under the Linux host, or its refusal', { skip: !TOOL }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvel-webview2-launch-'));
  const browser = await launchBrowser();
  try {
    fs.writeFileSync(path.join(dir, 'launched.vault.json'), '{"launched": "caf\u00e9"}\n');
    fs.writeFileSync(path.join(dir, 'latin1.vault.json'), Buffer.from('caf\xe9!', 'latin1'));
    const cases = [
      { name: 'launched.vault.json', input: '{"launched": "caf\u00e9"}\n', status: 'launched.vault.json: ', notice: '' },
      // A byte that is not UTF-8 reads as U+FFFD, and the text is judged like any other.
      { name: 'latin1.vault.json', input: 'caf\ufffd!', status: 'latin1.vault.json: ', notice: '' },
    ];
    for (const c of cases) {
      const { page, context, errors } = await openAppPage(browser);
      await waitReady(page);
      assert.equal(await page.evaluate(hostScript('launch', path.join(dir, c.name))), true, c.name);
      await eventually(() => page.evaluate(() => document.getElementById('vault-decrypt-status').textContent
        || document.getElementById('app-file-notice').textContent), `the launch file ${c.name}`);
      const state = await panelState(page);
      // A launched file that is no vault is refused as it loads, with its name and the engine's reason.
      const reason = c.status && await page.evaluate((t) => { try { checkInputWithoutPhrase(t); return ''; } catch (e) { return e.message; } }, c.input);
      assert.deepEqual([state.input, state.status, state.notice], [c.input, c.status + (reason || ''), c.notice], c.name);
      assert.equal(await page.evaluate(() => document.querySelector('.app-tab-active').id), 'app-tab-open', c.name);
      assert.deepEqual(errors, []);
      await context.close();
    }
  } finally {
    await browser.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
