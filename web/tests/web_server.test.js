// The web version as a maintainer publishes it: Debian's nginx with web/nginx/orvel.conf on free
// loopback ports, over a web version assembled and signed for this test. The headers of every kind
// of response; then in Chromium the vault page locks and opens through its worker, the verification
// page finds every file matching, and the policies refuse and report what an injected script would
// try, in the page and in the worker, where a server without them lets it all run.
'use strict';

const assert = require('node:assert/strict');
const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const https = require('https');
const net = require('net');
const os = require('os');
const path = require('path');
const test = require('node:test');
const { writeLocalConf, LOOPBACK } = require('../nginx/local_nginx');
const {
  startServer, launchBrowser, openPage, pageErrors, waitReady, waitIdle, screenshot, WORK_TIMEOUT_MS, COUNT_JOBS,
} = require('../../ui/e2e/harness');
const { DOCUMENT_FILES, run, makeKeyPair, assembleWeb } = require('./web_support');

const NGINX = process.env.ORVEL_NGINX || '/usr/sbin/nginx';

const PAGE_POLICY = "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; "
  + "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; connect-src 'self'; worker-src 'self'; "
  + "form-action 'none'; base-uri 'none'; frame-ancestors 'none'";
const WORKER_POLICY = "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'";
const EVERY_RESPONSE = {
  'x-content-type-options': 'nosniff',
  'referrer-policy': 'no-referrer',
  'cross-origin-opener-policy': 'same-origin',
};
// Features the pages never use; none may be granted beyond this origin.
const RESTRICTED = ['camera', 'microphone', 'geolocation', 'payment', 'usb', 'display-capture', 'clipboard-read'];
const HSTS = 'max-age=31536000';
const HTML = 'text/html; charset=utf-8';
const SCRIPT = 'text/javascript; charset=utf-8';

const MESSAGE = 'served by nginx: a message of its own 5e0f';
const PHRASE = 'lark-mesa-onyx-reef-tide-42';

// --- the web version and a throwaway certificate, in one scratch folder ---

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'orvel-web-server-'));
const webDir = path.join(scratch, 'web');
const assembled = assembleWeb(webDir, makeKeyPair(scratch));
if (assembled.status !== 0) throw new Error(`assembling the web version failed: ${assembled.stderr}`);
// A folder without an index page, which must not be listed.
fs.mkdirSync(path.join(webDir, 'chat', 'extra'));
fs.writeFileSync(path.join(webDir, 'chat', 'extra', 'note.txt'), 'not published\n');

const tlsFiles = { cert: path.join(scratch, 'cert.pem'), key: path.join(scratch, 'key.pem') };
const madeCert = run('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256',
  '-nodes', '-days', '1', '-subj', `/CN=${LOOPBACK}`, '-keyout', tlsFiles.key, '-out', tlsFiles.cert]);
if (madeCert.status !== 0) throw new Error(`openssl could not make a certificate: ${madeCert.stderr}`);

// --- nginx ---

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.on('error', reject);
    probe.listen(0, LOOPBACK, () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function connects(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, LOOPBACK);
    socket.on('connect', () => { socket.destroy(); resolve(true); });
    socket.on('error', () => resolve(false));
  });
}

// nginx in the foreground as this process's child. setpriv ends it with this process whatever
// ends that (a crash or a kill included); the exit and signal handlers end it on every other path.
async function startNginx() {
  for (let attempt = 1; ; attempt += 1) {
    const port = await freePort();
    const tlsPort = await freePort();
    const prefix = fs.mkdtempSync(path.join(scratch, 'nginx-'));
    const conf = writeLocalConf({ prefix, root: webDir, port, tls: { port: tlsPort, ...tlsFiles } });
    const child = childProcess.spawn('setpriv', ['--pdeathsig', 'TERM', '--',
      NGINX, '-p', prefix + '/', '-c', conf], { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    const stop = () => { if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM'); };
    process.on('exit', stop);
    for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
      process.once(signal, () => { stop(); process.exit(128 + os.constants.signals[signal]); });
    }
    let up = false;
    let gone = null;
    exited.then((how) => { gone = how; });
    // nginx writes its pid file once both ports are bound: only then is whatever answers on them
    // this nginx, and not a program that took a port after the probe.
    const pidFile = path.join(prefix, 'nginx.pid');
    for (const deadline = Date.now() + 60000; !up && !gone && Date.now() < deadline;) {
      up = fs.existsSync(pidFile) && (await connects(port)) && (await connects(tlsPort));
      if (!up) await new Promise((resolve) => setTimeout(resolve, 50));
    }
    if (up) {
      return {
        origin: `http://${LOOPBACK}:${port}`,
        tlsOrigin: `https://${LOOPBACK}:${tlsPort}`,
        stop: async () => { stop(); await exited; },
      };
    }
    stop();
    await exited;
    // Another program may have taken a port between the probe and nginx.
    if (attempt < 3 && stderr.includes('Address already in use')) continue;
    throw new Error(`nginx did not start: ${JSON.stringify(gone)} ${stderr}`);
  }
}

let nginx = null;
let browser = null;
test.before(async () => {
  nginx = await startNginx();
  browser = await launchBrowser();
});
test.after(async () => {
  if (browser) await browser.close();
  if (nginx) await nginx.stop();
  fs.rmSync(scratch, { recursive: true, force: true });
});

// --- headers ---

function get(url, headers = {}) {
  const client = url.startsWith('https:') ? https : http;
  return new Promise((resolve, reject) => {
    const req = client.get(url, { headers, rejectUnauthorized: false }, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(parts).toString('utf8') }));
    });
    req.on('error', reject);
  });
}

// What every response carries, whatever its path and status.
function assertCommonHeaders(res, where, { tls = false } = {}) {
  for (const [name, value] of Object.entries(EVERY_RESPONSE)) assert.equal(res.headers[name], value, `${name} on ${where}`);
  const features = Object.fromEntries((res.headers['permissions-policy'] || '').split(', ')
    .map((entry) => entry.split('=')));
  for (const feature of RESTRICTED) assert.equal(features[feature], '()', `${feature} on ${where}`);
  assert.ok(Object.values(features).every((allow) => allow === '()' || allow === '(self)'), `nothing beyond self on ${where}`);
  assert.equal(res.headers['strict-transport-security'], tls ? HSTS : undefined, `HSTS on ${where}`);
  assert.equal(res.headers.server, 'nginx', `no version on ${where}`);
}

// path, status, and what the response must carry beyond the common headers (undefined: absent).
const RESPONSES = [
  ['/chat', 301, { location: '/chat/', 'cache-control': 'no-cache' }],
  ['/chat?from=sheet', 301, { location: '/chat/?from=sheet' }],
  ['/verify', 301, { location: '/verify/' }],
  ['/chat/', 200, { 'content-type': HTML, 'content-security-policy': PAGE_POLICY, 'cache-control': 'no-cache' }],
  ['/chat/index.html', 200, { 'content-type': HTML, 'content-security-policy': PAGE_POLICY }],
  ['/chat/chat.js', 200, { 'content-type': SCRIPT, 'content-security-policy': WORKER_POLICY, 'cache-control': 'no-cache' }],
  ['/chat/app.js', 200, { 'content-type': SCRIPT, 'cache-control': 'no-cache' }],
  ['/chat/sodium.js', 200, { 'content-type': SCRIPT, 'cache-control': 'no-cache' }],
  ['/chat/styles.css', 200, { 'content-type': 'text/css; charset=utf-8', 'cache-control': 'no-cache' }],
  ['/verify/', 200, { 'content-type': HTML, 'content-security-policy': PAGE_POLICY, 'cache-control': 'no-cache' }],
  ['/verify/verify.js', 200, { 'content-type': SCRIPT, 'cache-control': 'no-cache' }],
  ['/integrity.json', 200, { 'content-type': 'application/json; charset=utf-8', 'cache-control': 'no-store', 'content-security-policy': undefined }],
  ['/integrity.json.minisig', 200, { 'content-type': 'text/plain; charset=utf-8', 'cache-control': 'no-store' }],
  ['/', 404, { 'content-security-policy': undefined }],
  ['/chat/missing.js', 404, { 'content-security-policy': PAGE_POLICY }],
  ['/chat/extra/', 403, {}],
  ['/web/chat/', 404, {}],
];

test('every kind of response carries its headers', async (t) => {
  for (const [urlPath, status, expected] of RESPONSES) {
    await t.test(`${urlPath} answers ${status}`, async () => {
      const res = await get(nginx.origin + urlPath);
      assert.equal(res.status, status);
      assertCommonHeaders(res, urlPath);
      for (const [name, value] of Object.entries(expected)) assert.equal(res.headers[name], value, name);
      assert.doesNotMatch(res.body, /Index of/);
    });
  }

  await t.test('a revalidated script answers 304 with the same headers', async () => {
    const first = await get(nginx.origin + '/chat/chat.js');
    const again = await get(nginx.origin + '/chat/chat.js', { 'If-None-Match': first.headers.etag });
    assert.equal(again.status, 304);
    assertCommonHeaders(again, '304');
    assert.equal(again.headers['content-security-policy'], WORKER_POLICY);
    assert.equal(again.headers['cache-control'], 'no-cache');
  });

  await t.test('over TLS, and only there, Strict-Transport-Security as well', async () => {
    for (const urlPath of ['/chat/', '/chat', '/integrity.json', '/nothing']) {
      const res = await get(nginx.tlsOrigin + urlPath);
      assertCommonHeaders(res, `TLS ${urlPath}`, { tls: true });
    }
  });

  await t.test('the served files are the published bytes', async () => {
    for (const name of DOCUMENT_FILES) {
      const res = await get(`${nginx.origin}/chat/${name}`);
      assert.equal(res.body, fs.readFileSync(path.join(webDir, 'chat', name), 'utf8'), name);
    }
  });
});

// --- in Chromium ---


test('the vault page locks and opens through its worker under the served policies', async () => {
  const { page, context, logs } = await openPage(browser, nginx.origin, { path: '/chat', initScript: COUNT_JOBS });
  try {
    assert.equal(page.url(), `${nginx.origin}/chat/`);
    await waitReady(page);
    await page.fill('#vault-encrypt-message', MESSAGE);
    await page.fill('#vault-encrypt-password', PHRASE);
    await page.click('#vault-lock-preset-quick');
    await page.click('#vault-encrypt-submit');
    assert.equal((await waitIdle(page, 'vault-encrypt-status')).text,
      'Locked! Save the box file and remember your secret phrase.');
    const vault = await page.textContent('#vault-encrypt-result-json');

    await page.click('[data-app-tab="open"]');
    await page.fill('#vault-decrypt-input', vault);
    await page.fill('#vault-decrypt-password', PHRASE);
    await page.click('#vault-decrypt-submit');
    assert.equal((await waitIdle(page, 'vault-decrypt-status')).text, 'Decrypted successfully');
    assert.equal(await page.textContent('#vault-decrypt-result-text'), MESSAGE);
    await screenshot(page, 'web_server_chat.png');

    // Both jobs ran in a worker: its policy let it start, load the crypto library and compile it.
    assert.deepEqual(await page.evaluate(() => ({ posted: window.__jobsPosted, refused: jobWorkersRefused })),
      { posted: ['lock', 'open'], refused: false });
    assert.deepEqual(pageErrors(logs), [], 'no policy refusal and no script error');
    assert.deepEqual(logs.filter((l) => /Permissions-Policy/i.test(l.text)), [], 'every listed feature is known');
  } finally {
    await context.close();
  }
});

test('the verification page finds every file matching', async () => {
  const { page, context, logs } = await openPage(browser, nginx.origin, { path: '/verify' });
  try {
    assert.equal(page.url(), `${nginx.origin}/verify/`);
    await page.waitForFunction(() => document.getElementById('verify-summary').textContent !== 'Checking...',
      null, { timeout: WORK_TIMEOUT_MS });
    const seen = await page.evaluate(() => ({
      summary: document.getElementById('verify-summary').textContent,
      signatureOk: document.getElementById('verify-signature').classList.contains('app-status-ok'),
      files: Object.fromEntries([...document.querySelectorAll('#verify-file-rows tr')]
        .map((row) => [row.dataset.file, row.querySelector('.verify-result').textContent])),
    }));
    assert.deepEqual(seen, {
      summary: `All ${DOCUMENT_FILES.length} files match the signed record.`,
      signatureOk: true,
      files: Object.fromEntries(DOCUMENT_FILES.map((name) => [name, 'matches'])),
    });
    assert.deepEqual(pageErrors(logs), []);
  } finally {
    await context.close();
  }
});

// What an injected script would try in the page: a script from a data: address, one from a blob:
// address, and eval. Each reports whether it ran, and the policy violations the page heard of.
function probePage(page) {
  return page.evaluate(async () => {
    const violations = [];
    document.addEventListener('securitypolicyviolation',
      (e) => violations.push(`${e.effectiveDirective} ${e.blockedURI}`));
    const addScript = (src) => new Promise((resolve) => {
      const script = document.createElement('script');
      script.src = src;
      script.onload = () => resolve('loaded');
      script.onerror = () => resolve('refused');
      document.body.appendChild(script);
    });
    window.__ran = [];
    const data = await addScript('data:text/javascript,window.__ran.push("data")');
    const blob = await addScript(URL.createObjectURL(
      new Blob(['window.__ran.push("blob")'], { type: 'text/javascript' })));
    let evaluated;
    await new Promise((resolve) => setTimeout(resolve, 0));
    try {
      evaluated = eval('"ran"');
    } catch (err) {
      evaluated = err.name;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
    // Both the meta policy and the header refuse eval, and each reports it.
    return { data, blob, evaluated, ran: window.__ran, violations: [...new Set(violations)].sort() };
  });
}

// The same in the page's worker (chat.js run as a worker), with new Function and a fetch besides.
function probeWorker(worker) {
  return worker.evaluate(async () => {
    const violations = [];
    self.addEventListener('securitypolicyviolation', (e) => violations.push(`${e.effectiveDirective} ${e.blockedURI}`));
    const attempt = (fn) => {
      try {
        return fn();
      } catch (err) {
        return err.name;
      }
    };
    // In a task of the worker's own: during the debugger's evaluation itself, eval is let through.
    await new Promise((resolve) => setTimeout(resolve, 0));
    const evaluated = attempt(() => eval('"ran"'));
    const constructed = attempt(() => new Function('return "ran"')());
    const fetched = await fetch('/integrity.json').then(() => 'ran', (err) => err.name);
    await new Promise((resolve) => setTimeout(resolve, 100));
    return { evaluated, constructed, fetched, violations };
  });
}

async function pageWorker(page) {
  await waitReady(page);
  const isJobWorker = (w) => w.url().endsWith('/chat/chat.js');
  return page.workers().find(isJobWorker) || page.waitForEvent('worker', { predicate: isJobWorker, timeout: WORK_TIMEOUT_MS });
}

test('injected code is refused and reported, in the page and in its worker', async (t) => {
  await t.test('under nginx', async () => {
    const { page, context, logs } = await openPage(browser, nginx.origin, { path: '/chat/' });
    try {
      const worker = await pageWorker(page);
      const seen = await probePage(page);
      assert.deepEqual(seen, {
        data: 'refused', blob: 'refused', evaluated: 'EvalError', ran: [],
        violations: ['script-src eval', 'script-src-elem blob', 'script-src-elem data'],
      });
      assert.deepEqual(await probeWorker(worker), {
        evaluated: 'EvalError', constructed: 'EvalError', fetched: 'TypeError',
        violations: ['script-src eval', 'script-src eval', `connect-src ${nginx.origin}/integrity.json`],
      });
      // The browser says so in the console as well, naming the header's directive (the meta
      // policy admits both addresses).
      for (const scheme of ['data', 'blob']) {
        assert.ok(logs.some((l) => l.type === 'error' && l.text.includes(`'${scheme}:`) && l.text.includes('violates')
          && l.text.includes(`"script-src 'self' 'wasm-unsafe-eval'"`)), `the console reports the ${scheme}: script`);
      }
    } finally {
      await context.close();
    }
  });

  // The probes can see what they look for: without the headers, the pages' meta policy alone lets
  // data: and blob: scripts run, and the worker runs under no policy at all.
  await t.test('under a server that sends no headers', async () => {
    const plain = await startServer(webDir);
    const { page, context } = await openPage(browser, plain.origin, { path: '/chat/' });
    try {
      const worker = await pageWorker(page);
      const seen = await probePage(page);
      assert.deepEqual([seen.data, seen.blob, seen.ran.sort()], ['loaded', 'loaded', ['blob', 'data']]);
      assert.deepEqual(await probeWorker(worker),
        { evaluated: 'ran', constructed: 'ran', fetched: 'ran', violations: [] });
    } finally {
      await context.close();
      await plain.close();
    }
  });
});
