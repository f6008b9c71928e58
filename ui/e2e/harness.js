// Shared pieces of the page's end-to-end tests: a static server on 127.0.0.1 for the built
// document set, Debian's Chromium through playwright-core, and waits for the page's states.
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const { chromium } = require('playwright-core');

const UI_DIR = process.env.ORVEL_UI_DIR || path.resolve(__dirname, '../../build/ui');
const ARTIFACTS_DIR = process.env.ORVEL_ARTIFACTS_DIR || path.resolve(UI_DIR, '../artifacts');
const FIXTURES_DIR = path.join(__dirname, 'fixtures');

const MEDIA_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.json': 'application/json',
  '.txt': 'text/plain; charset=utf-8',
};

// Argon2id runs on the page's one thread: the self-test alone is six derivations.
const READY_TIMEOUT_MS = 90000;
const WORK_TIMEOUT_MS = 60000;

// `root` may be relative (make bench passes build/ui): compared as the absolute folder it names.
function resolveUnder(root, urlPath) {
  const base = path.resolve(root);
  const file = path.resolve(base, '.' + urlPath);
  return file.startsWith(base + path.sep) ? file : null;
}

// Serves the document set (or another folder) at / and the test fixtures at /fixtures/; nothing
// else. A folder's address answers with its index.html.
function startServer(root = UI_DIR) {
  const server = http.createServer((req, res) => {
    let urlPath = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    if (urlPath.endsWith('/')) urlPath += 'index.html';
    const file = urlPath.startsWith('/fixtures/')
      ? resolveUnder(FIXTURES_DIR, urlPath.slice('/fixtures'.length))
      : resolveUnder(root, urlPath);
    fs.readFile(file || '', (err, body) => {
      if (err) {
        res.writeHead(404, { 'Content-Type': 'text/plain' });
        res.end('not found');
        return;
      }
      const type = MEDIA_TYPES[path.extname(file)] || 'application/octet-stream';
      res.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-store' });
      res.end(body);
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ server, origin: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) });
    });
  });
}

function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
}

// A fresh context per page: downloads accepted, clipboard granted, console collected.
async function openPage(browser, origin, options = {}) {
  const context = await browser.newContext({
    viewport: options.viewport || { width: 1100, height: 820 },
    acceptDownloads: true,
  });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
  if (options.initScript) await context.addInitScript(options.initScript);
  const page = await context.newPage();
  const logs = [];
  page.on('console', (msg) => logs.push({ type: msg.type(), text: msg.text(), url: msg.location().url }));
  page.on('pageerror', (err) => logs.push({ type: 'pageerror', text: String(err) }));
  if (options.routes) {
    for (const [pattern, handler] of Object.entries(options.routes)) await page.route(pattern, handler);
  }
  await page.goto(origin + (options.path || '/'));
  return { context, page, logs };
}

// Errors the page itself did not cause: the meta policy's frame-ancestors (kept for parity with the
// host's header, where it does apply) and the browser's own favicon request.
function pageErrors(logs) {
  return logs.filter((l) => (l.type === 'error' || l.type === 'pageerror')
    && !l.text.includes("directive 'frame-ancestors' is ignored")
    && !(l.text.startsWith('Failed to load resource') && /\/favicon\.ico$/.test(l.url || '')));
}

async function waitReady(page) {
  await page.waitForFunction(() => {
    const el = document.getElementById('vault-load-status');
    return el && el.textContent !== 'Starting up...' && el.textContent !== 'Loading crypto module...';
  }, null, { timeout: READY_TIMEOUT_MS });
  const text = await page.textContent('#vault-load-status');
  if (text !== 'Ready') throw new Error('page did not start: ' + text);
}

// The moment the load line first reads "Ready", on the page's clock (0 = navigation): a script the
// benches add to a page before it loads.
const STAMP_READY = `new MutationObserver((_, observer) => {
  const status = document.getElementById("vault-load-status");
  if (status && status.textContent === "Ready") {
    window.__readyAt = performance.now();
    observer.disconnect();
  }
}).observe(document, { subtree: true, childList: true, characterData: true });`;

// The busy text is written in the submit event and replaced in the same task that re-enables the
// button, so a status line past its busy text means the panel is idle again.
async function waitIdle(page, statusId) {
  await page.waitForFunction((st) => {
    const t = document.getElementById(st).textContent;
    return t !== 'Encrypting...' && t !== 'Decrypting...';
  }, statusId, { timeout: WORK_TIMEOUT_MS });
  return page.evaluate((st) => {
    const el = document.getElementById(st);
    return { text: el.textContent, className: el.className };
  }, statusId);
}

// Polls `probe` on the test's side until it returns something truthy, and returns that; for what
// the page reports through its console or downloads rather than through its document.
async function eventually(probe, what, timeoutMs = WORK_TIMEOUT_MS) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

// Runs `action` and resolves with the file chooser it opens. The page's chooser interception is
// switched on by a message that the action's own messages can overtake, so the listener is set up
// and settled by a round trip first; the wait itself allows for a loaded machine.
async function expectFileChooser(page, action) {
  const chooser = page.waitForEvent('filechooser', { timeout: WORK_TIMEOUT_MS });
  await page.evaluate(() => 0);
  const [opened] = await Promise.all([chooser, action()]);
  return opened;
}

async function screenshot(page, name) {
  fs.mkdirSync(ARTIFACTS_DIR, { recursive: true });
  const file = path.join(ARTIFACTS_DIR, name);
  await page.screenshot({ path: file, fullPage: true });
  return file;
}

// One server and one browser for a test file, started by its first page and stopped after its
// last test; the session's openPage opens the page on them. The server serves `root`.
function pageSession(test, { root } = {}) {
  let started = null;
  const start = () => {
    started = started || Promise.all([startServer(root), launchBrowser()]);
    return started;
  };
  test.after(async () => {
    if (!started) return;
    const [srv, browser] = await started;
    await browser.close();
    await srv.close();
  });
  return {
    openPage: async (options) => {
      const [srv, browser] = await start();
      return openPage(browser, srv.origin, options);
    },
  };
}

// Counts the jobs the page hands to workers, by kind only: an init script for openPage.
const COUNT_JOBS = `(() => {
  window.__jobsPosted = [];
  const post = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (message) {
    if (message && message.kind) window.__jobsPosted.push(message.kind);
    return post.apply(this, arguments);
  };
})();`;

module.exports = {
  UI_DIR, ARTIFACTS_DIR, READY_TIMEOUT_MS, WORK_TIMEOUT_MS, COUNT_JOBS,
  startServer, launchBrowser, openPage, pageSession, pageErrors, waitReady, waitIdle, eventually, expectFileChooser, screenshot,
  STAMP_READY,
};
