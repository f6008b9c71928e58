// Locking and opening off the page's thread, in a plain browser with the real engine: the progress
// bar, Cancel, one job per panel at a time, the result brought into view and focused, the page's
// own path where no worker can start, and what the memories of the page and its workers keep.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, pageErrors, waitReady, waitIdle, eventually, WORK_TIMEOUT_MS, COUNT_JOBS } = require('./harness');

const PHRASE = 'cove-dune-fern-glow-kite-17';
const MESSAGE = 'background job check: a message of its own 3c1d';
const LOCKED = 'Locked! Save the box file and remember your secret phrase.';
const OPENED = 'Decrypted successfully';


const PANELS = {
  lock: { prefix: 'vault-encrypt', busy: 'Encrypting...', label: 'Locking...', idle: 'Lock it', done: LOCKED },
  open: { prefix: 'vault-decrypt', busy: 'Decrypting...', label: 'Opening...', idle: 'Open it', done: OPENED },
};

const session = pageSession(test);

// A vault of the vault preset, made by the page's own engine (this blocks the page a moment).
function makeVault(page, message, phrase) {
  return page.evaluate(([m, p]) => {
    const preset = LOCK_PRESETS.vault;
    return prettyJSON(encryptVault({ plaintext: m, password: p, mode: 'self', opslimit: preset.opslimit, memlimit: preset.memlimit }));
  }, [message, phrase]);
}

async function startLock(page, message, phrase, preset = 'vault') {
  await page.click('[data-app-tab="lock"]');
  await page.fill('#vault-encrypt-message', message);
  await page.fill('#vault-encrypt-password', phrase);
  await page.click(`#vault-lock-preset-${preset}`);
  await submitLock(page);
}

// These tests lock again and again without saving: each lock after the first replaces a vault
// that is not saved, which the page asks about first, and these tests mean to replace it.
async function submitLock(page) {
  await page.click('#vault-encrypt-submit');
  // The page asks before it starts the lock, and the question may open a moment after the click:
  // wait for the one or the other.
  const asked = await (await page.waitForFunction(() => {
    const question = document.getElementById('app-question');
    if (question && question.open) return 'asked';
    return document.getElementById('vault-encrypt-status').textContent === 'Encrypting...' && 'started';
  }, null, { timeout: WORK_TIMEOUT_MS })).jsonValue();
  if (asked === 'asked') await page.click('#app-question-accept');
}

async function startOpen(page, input, phrase) {
  await page.click('[data-app-tab="open"]');
  await page.fill('#vault-decrypt-input', input);
  await page.fill('#vault-decrypt-password', phrase);
  await page.click('#vault-decrypt-submit');
}

// The busy state of a panel as the user meets it.
function panelState(page, name) {
  return page.evaluate(({ prefix }) => {
    const $ = (id) => document.getElementById(id);
    const submit = $(prefix + '-submit');
    return {
      status: $(prefix + '-status').textContent,
      statusClass: $(prefix + '-status').className,
      submitDisabled: submit.disabled,
      submitLabel: submit.textContent,
      busyShown: !$(prefix + '-busy').classList.contains('vault-hidden'),
      valueNow: $(prefix + '-progress').getAttribute('aria-valuenow'),
    };
  }, PANELS[name]);
}

// Samples the panel's progress bar every 50 ms until its job ends.
function sampleProgress(page, name) {
  return page.evaluate(({ prefix, busy }) => new Promise((resolve) => {
    const $ = (id) => document.getElementById(id);
    const bar = $(prefix + '-progress');
    const seen = [];
    const timer = setInterval(() => {
      if ($(prefix + '-status').textContent !== busy) {
        clearInterval(timer);
        resolve(seen);
      } else if (bar.hasAttribute('aria-valuenow')) {
        seen.push({ now: bar.getAttribute('aria-valuenow'), text: bar.getAttribute('aria-valuetext'), left: $(prefix + '-time-left').textContent });
      }
    }, 50);
  }), PANELS[name]);
}

// Where focus is, and whether the result panel lies inside the visible part of the panel area.
function resultPlacement(page, name) {
  return page.evaluate(({ prefix }) => {
    const result = document.getElementById(prefix + '-result');
    const area = document.querySelector('.app-panel-wrap').getBoundingClientRect();
    const box = result.getBoundingClientRect();
    const focused = document.activeElement;
    return {
      focusInResult: result.contains(focused),
      focusIsHeading: /^H[1-6]$/.test(focused.tagName),
      inView: box.top >= area.top - 1 && box.bottom <= Math.min(area.bottom, innerHeight) + 1,
    };
  }, PANELS[name]);
}

// The page's worker, waiting for the next job.
async function aWorker(page) {
  return eventually(() => page.workers()[0], 'a worker to start');
}

let shared; // one page for the tests that need no special start
test.before(async () => {
  shared = await session.openPage({ initScript: COUNT_JOBS });
  await waitReady(shared.page);
});

let vaultPretty;
test('a lock shows its progress, then its result in view and focused', async () => {
  const { page } = shared;
  await startLock(page, MESSAGE, PHRASE);
  const { valueNow, ...busy } = await panelState(page, 'lock');
  assert.deepEqual(busy, {
    status: 'Encrypting...', statusClass: 'vault-status vault-status-info', submitDisabled: true,
    submitLabel: 'Locking...', busyShown: true,
  });
  assert.ok(valueNow === null || Number(valueNow) < 100);
  assert.deepEqual(await page.evaluate(() => ['vault-encrypt-message', 'vault-encrypt-password']
    .map((id) => document.getElementById(id).readOnly)), [true, true], 'the fields stay as they were read');
  const seen = await sampleProgress(page, 'lock');
  const status = await waitIdle(page, 'vault-encrypt-status');
  assert.deepEqual(status, { text: LOCKED, className: 'vault-status vault-status-ok' });

  const bar = await page.evaluate(() => {
    const el = document.getElementById('vault-encrypt-progress');
    return { role: el.getAttribute('role'), min: el.getAttribute('aria-valuemin'), max: el.getAttribute('aria-valuemax'),
      live: el.closest('[aria-live]') !== null };
  });
  assert.deepEqual(bar, { role: 'progressbar', min: '0', max: '100', live: false });
  assert.ok(seen.length >= 2, `the bar had a value while the key was derived (${seen.length} samples)`);
  let last = 0;
  for (const s of seen) {
    const now = Number(s.now);
    assert.ok(Number.isInteger(now) && now >= last && now <= 99, `values rise and stay below the end: ${s.now}`);
    assert.match(s.text, new RegExp(`^${now}%, (about \\d+ seconds? left|almost done\\.\\.\\.)$`));
    assert.match(s.left, /^(About \d+ seconds? left|Almost done\.\.\.)$/);
    last = now;
  }

  assert.deepEqual(await panelState(page, 'lock'), {
    status: LOCKED, statusClass: 'vault-status vault-status-ok', submitDisabled: false, submitLabel: 'Lock it',
    busyShown: false, valueNow: null,
  });
  assert.deepEqual(await resultPlacement(page, 'lock'), { focusInResult: true, focusIsHeading: true, inView: true });
  assert.deepEqual(await page.evaluate(() => window.__jobsPosted), ['lock']);
  vaultPretty = await page.textContent('#vault-encrypt-result-json');
});

test('an open reads "Decrypting..." while it runs, then shows the message in view and focused', async () => {
  const { page } = shared;
  await startOpen(page, vaultPretty, PHRASE);
  const busy = await panelState(page, 'open');
  assert.deepEqual([busy.status, busy.submitDisabled, busy.submitLabel, busy.busyShown],
    ['Decrypting...', true, 'Opening...', true]);
  const seen = await sampleProgress(page, 'open');
  assert.deepEqual(await waitIdle(page, 'vault-decrypt-status'), { text: OPENED, className: 'vault-status vault-status-ok' });
  assert.ok(seen.length >= 1, 'the open showed its progress');
  assert.ok(await page.evaluate((m) => document.getElementById('vault-decrypt-result-text').textContent === m, MESSAGE),
    'the opened message is the locked one');
  assert.deepEqual(await resultPlacement(page, 'open'), { focusInResult: true, focusIsHeading: true, inView: true });
});

test('a second submit while a job runs starts nothing', async () => {
  const { page } = shared;
  for (const name of ['lock', 'open']) {
    const { prefix, busy, done } = PANELS[name];
    const before = (await page.evaluate(() => window.__jobsPosted.length));
    await page.evaluate((p) => {
      window.__statusSeen = [];
      const el = document.getElementById(p + '-status');
      new MutationObserver(() => window.__statusSeen.push(el.textContent))
        .observe(el, { childList: true, characterData: true, subtree: true });
    }, prefix);
    if (name === 'lock') await startLock(page, MESSAGE, PHRASE);
    else await startOpen(page, vaultPretty, PHRASE);
    await page.evaluate((p) => {
      const submit = document.getElementById(p + '-submit');
      submit.disabled = false;
      submit.click();
      document.getElementById(p + '-form').requestSubmit();
    }, prefix);
    await waitIdle(page, prefix + '-status');
    assert.deepEqual(await page.evaluate((n) => window.__jobsPosted.slice(n), before), [name], name);
    assert.deepEqual(await page.evaluate(() => window.__statusSeen), [busy, done], name);
  }
});

test('Cancel stops a lock or an open at once, keeps the fields and shows nothing', async () => {
  const { page } = shared;
  const otherVault = await makeVault(page, 'a message that stays locked', PHRASE);
  const cases = [
    ['lock', () => startLock(page, 'not to be locked', PHRASE), ['vault-encrypt-message', 'vault-encrypt-password']],
    ['open', () => startOpen(page, otherVault, PHRASE), ['vault-decrypt-input', 'vault-decrypt-password']],
  ];
  for (const [name, start, fields] of cases) {
    const { prefix } = PANELS[name];
    const before = await page.evaluate(([p, ids]) => ({
      fields: ids.map((id) => document.getElementById(id).value),
      result: document.getElementById(p + '-result').innerHTML,
      salt: document.getElementById('vault-knob-salt-value').textContent,
    }), [prefix, fields]);
    const worker = await aWorker(page);
    const closed = new Promise((resolve) => worker.once('close', resolve));
    await start();
    // Cancel while the key is being derived.
    await page.waitForFunction((p) => document.getElementById(p + '-progress').hasAttribute('aria-valuenow'), prefix,
      { timeout: WORK_TIMEOUT_MS });
    const fieldsNow = await page.evaluate((ids) => ids.map((id) => document.getElementById(id).value), fields);
    await page.click(`#${prefix}-cancel`);
    assert.deepEqual(await panelState(page, name), {
      status: 'Cancelled.', statusClass: 'vault-status vault-status-info', submitDisabled: false,
      submitLabel: PANELS[name].idle, busyShown: false, valueNow: null,
    }, name);
    assert.equal(await page.evaluate(() => document.activeElement.id), `${prefix}-submit`, 'focus goes back to the submit');
    await closed;
    // Long enough for the job to have finished had it gone on.
    await page.waitForTimeout(3000);
    const after = await page.evaluate(([p, ids]) => ({
      fields: ids.map((id) => document.getElementById(id).value),
      result: document.getElementById(p + '-result').innerHTML,
      salt: document.getElementById('vault-knob-salt-value').textContent,
      status: document.getElementById(p + '-status').textContent,
      readOnly: ids.map((id) => document.getElementById(id).readOnly),
    }), [prefix, fields]);
    assert.ok(JSON.stringify(after.fields) === JSON.stringify(fieldsNow), `${name}: the fields are as they were`);
    assert.ok(after.result === before.result, `${name}: no result appeared`);
    assert.deepEqual([after.salt, after.status, after.readOnly], [before.salt, 'Cancelled.', [false, false]], name);
  }
  // The fresh worker takes the next job.
  await page.click('[data-app-tab="lock"]');
  await page.click('#vault-lock-preset-quick');
  await submitLock(page);
  assert.equal((await waitIdle(page, 'vault-encrypt-status')).text, LOCKED);
});

// Byte search in both modules' memories of the page and of every worker it runs now.
async function memoryLeaks(page, secrets) {
  const scan = (texts) => {
    const heaps = { 'engine memory': pageEngine.HEAPU8, 'crypto library memory': sodium.libsodium.HEAPU8 };
    const found = [];
    for (const [heapName, heap] of Object.entries(heaps)) {
      for (const [name, text] of Object.entries(texts)) {
        const bytes = new TextEncoder().encode(text);
        for (let at = heap.indexOf(bytes[0]); at !== -1; at = heap.indexOf(bytes[0], at + 1)) {
          let i = 1;
          while (i < bytes.length && heap[at + i] === bytes[i]) i++;
          if (i === bytes.length) {
            found.push(`${name} in ${heapName}`);
            break;
          }
        }
      }
    }
    return found;
  };
  const found = (await page.evaluate(scan, secrets)).map((f) => `${f} of the page`);
  for (const worker of page.workers()) {
    // A worker that has just started may not have its engine yet.
    await eventually(() => worker.evaluate(() => typeof pageEngine === 'object' && pageEngine !== null).catch(() => false),
      'a worker\'s engine');
    found.push(...(await worker.evaluate(scan, secrets)).map((f) => `${f} of a worker`));
  }
  return found;
}

test('the memories of the page and its workers keep no phrase or message', async (t) => {
  const { page } = shared;
  const secrets = { phrase: 'hygiene-phrase-lark-moss-reef-61', message: 'hygiene: the message itself 8e27', 'wrong phrase': 'hygiene-wrong-phrase-vale-04' };
  // The control: bytes left in a worker's crypto library are found.
  await t.test('the scan finds what a worker keeps', async () => {
    const worker = await aWorker(page);
    const block = await worker.evaluate((text) => {
      const bytes = new TextEncoder().encode(text);
      const at = sodium.libsodium._malloc(bytes.length);
      sodium.libsodium.HEAPU8.set(bytes, at);
      return [at, bytes.length];
    }, secrets.phrase);
    assert.deepEqual(await memoryLeaks(page, secrets), ['phrase in crypto library memory of a worker']);
    await worker.evaluate(([at, length]) => {
      sodium.libsodium.HEAPU8.fill(0, at, at + length);
      sodium.libsodium._free(at);
    }, block);
  });
  await t.test('after a lock', async () => {
    await startLock(page, secrets.message, secrets.phrase, 'quick');
    assert.equal((await waitIdle(page, 'vault-encrypt-status')).text, LOCKED);
    assert.deepEqual(await memoryLeaks(page, secrets), []);
  });
  const locked = await page.textContent('#vault-encrypt-result-json');
  await t.test('after an open', async () => {
    await startOpen(page, locked, secrets.phrase);
    assert.equal((await waitIdle(page, 'vault-decrypt-status')).text, OPENED);
    assert.deepEqual(await memoryLeaks(page, secrets), []);
  });
  await t.test('after a wrong phrase', async () => {
    await startOpen(page, locked, secrets['wrong phrase']);
    assert.equal((await waitIdle(page, 'vault-decrypt-status')).text, 'Could not decrypt: wrong phrase or tampered vault');
    assert.deepEqual(await memoryLeaks(page, secrets), []);
  });
  await t.test('after a cancel', async () => {
    await startLock(page, secrets.message, secrets.phrase, 'vault');
    await page.waitForFunction(() => document.getElementById('vault-encrypt-progress').hasAttribute('aria-valuenow'), null,
      { timeout: WORK_TIMEOUT_MS });
    const cancelled = page.workers()[0];
    const gone = new Promise((resolve) => cancelled.once('close', resolve));
    await page.click('#vault-encrypt-cancel');
    assert.equal(await page.textContent('#vault-encrypt-status'), 'Cancelled.');
    await gone;
    await eventually(() => page.workers().length === 1, 'the fresh worker');
    assert.deepEqual(await memoryLeaks(page, secrets), []);
  });
});

test('nothing went to the console', () => {
  assert.deepEqual(pageErrors(shared.logs), []);
});

// Where no worker can start, the job runs on the page as it always did, once the busy text has
// been painted: a frame comes between the busy text and the long task of the derivation.
const WATCH_FRAMES = `(() => {
  window.__frames = [];
  window.__longTasks = [];
  const frame = () => { window.__frames.push(performance.now()); requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  new PerformanceObserver((list) => { for (const e of list.getEntries()) window.__longTasks.push(e.startTime); })
    .observe({ type: 'longtask' });
})();`;

test('without a worker, jobs run on the page after the busy text is painted', async () => {
  const refusals = [
    ['the browser refuses workers', 'window.Worker = function () { throw new DOMException("refused", "SecurityError"); };'],
    ['the worker script does not load', 'const W = window.Worker; window.Worker = function () { return new W("./missing-worker.js"); };'],
  ];
  for (const [name, refusal] of refusals) {
    const { page, context, logs } = await session.openPage({ initScript: refusal + '\n' + WATCH_FRAMES });
    await waitReady(page);
    await page.evaluate(() => {
      window.__busyAt = null;
      window.__rowShown = false;
      const status = document.getElementById('vault-encrypt-status');
      new MutationObserver(() => {
        if (status.textContent === 'Encrypting...' && window.__busyAt === null) window.__busyAt = performance.now();
      }).observe(status, { childList: true, characterData: true, subtree: true });
      const row = document.getElementById('vault-encrypt-busy');
      new MutationObserver(() => {
        if (!row.classList.contains('vault-hidden')) window.__rowShown = true;
      }).observe(row, { attributes: true });
    });
    await page.fill('#vault-encrypt-message', MESSAGE);
    await page.fill('#vault-encrypt-password', PHRASE);
    // Submitted from a task of its own: Chromium delivers a click just before a frame, which
    // would paint the busy text whatever the page did (WebKit does not).
    await page.evaluate(() => setTimeout(() => document.getElementById('vault-encrypt-form').requestSubmit(), 0));
    await page.waitForFunction(() => window.__busyAt !== null);
    assert.deepEqual(await waitIdle(page, 'vault-encrypt-status'), { text: LOCKED, className: 'vault-status vault-status-ok' }, name);
    const timing = await page.evaluate(() => {
      const task = window.__longTasks.find((t) => t > window.__busyAt);
      return { task: task !== undefined, painted: window.__frames.some((f) => f > window.__busyAt && f < task), rowShown: window.__rowShown };
    });
    assert.deepEqual(timing, { task: true, painted: true, rowShown: false }, name);
    assert.deepEqual(page.workers().filter((w) => /chat\.js$/.test(w.url())), [], name);

    const locked = await page.textContent('#vault-encrypt-result-json');
    await startOpen(page, locked, PHRASE);
    assert.deepEqual(await waitIdle(page, 'vault-decrypt-status'), { text: OPENED, className: 'vault-status vault-status-ok' }, name);
    assert.deepEqual(await resultPlacement(page, 'open'), { focusInResult: true, focusIsHeading: true, inView: true }, name);
    // The failed load of the stand-in worker script is the test's own doing.
    assert.deepEqual(pageErrors(logs).filter((l) => !/missing-worker\.js/.test(l.text + (l.url || ''))), [], name);
    await context.close();
  }
});
