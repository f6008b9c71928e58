// Responsiveness of the real window document in Debian's headless Chromium, measured side by side
// in one run: during a vault-preset lock and an open of that vault, the longest task on the page's
// thread and how often the progress bar moves; the lock from click to "Locked!" against a bare
// crypto_pwhash of the same preset in the same page; the time from loading to "Ready" with the
// background worker and without. Then the same figures with workers refused (the page's own path).
"use strict";

const { startServer, launchBrowser, openPage, waitReady, STAMP_READY } = require("../e2e/harness");

const ROUNDS = Number(process.env.ORVEL_BENCH_JOB_ROUNDS || 5);
const LOADS = Number(process.env.ORVEL_BENCH_LOADS || 5);
const LONG_TASK_LIMIT_MS = 50;
const UPDATES_PER_SECOND = 4;
const LOCK_RATIO_LIMIT = 1.05;

const REFUSE_WORKERS = 'window.Worker = function () { throw new DOMException("refused", "SecurityError"); };';

// Long tasks of the page's thread, from the start of the page.
const WATCH_LONG_TASKS = `window.__longTasks = [];
new PerformanceObserver((list) => {
  for (const e of list.getEntries()) window.__longTasks.push([e.startTime, e.duration]);
}).observe({ type: "longtask", buffered: true });`;

// Runs in the page: one job through the form, from the click to its final status. Counts the
// tasks in which the progress bar changed, and reports the longest task of the page's thread.
async function runJobInPage([kind, input, phrase]) {
  const prefix = kind === "lock" ? "vault-encrypt" : "vault-decrypt";
  const busyText = kind === "lock" ? "Encrypting..." : "Decrypting...";
  const $ = (id) => document.getElementById(id);
  if (kind === "lock") {
    document.querySelector('[data-app-tab="lock"]').click();
    $("vault-lock-preset-vault").click();
    $("vault-encrypt-message").value = input;
    $("vault-encrypt-password").value = phrase;
    $("vault-encrypt-password").dispatchEvent(new Event("input"));
  } else {
    document.querySelector('[data-app-tab="open"]').click();
    $("vault-decrypt-input").value = input;
    $("vault-decrypt-password").value = phrase;
  }
  // The tab switch and the filled fields are laid out and painted before the click.
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 50))));
  window.__lastDeriveMs = null;
  return new Promise((resolve) => {
    const status = $(prefix + "-status");
    const bar = $(prefix + "-progress");
    let updates = 0;
    const progress = new MutationObserver(() => updates++);
    progress.observe(bar, { attributes: true, subtree: true });
    const started = performance.now();
    const watch = new MutationObserver(() => {
      if (status.textContent === busyText) return;
      const ended = performance.now();
      watch.disconnect();
      progress.disconnect();
      const result = kind === "lock" ? $("vault-encrypt-result-json").textContent : null;
      // Long-task entries arrive after their task; give them a moment.
      setTimeout(() => {
        const during = window.__longTasks.filter(([at]) => at >= started - 1 && at <= ended);
        resolve({
          status: status.textContent,
          ms: ended - started,
          updates,
          longest: during.reduce((m, [, d]) => Math.max(m, d), 0),
          deriveMs: window.__lastDeriveMs,
          result,
        });
      }, 200);
    });
    watch.observe(status, { childList: true, characterData: true, subtree: true });
    $(prefix + "-submit").click();
  });
}

function barePwhashInPage(phrase) {
  const preset = LOCK_PRESETS.vault;
  const salt = randomBytes(SALT_BYTES);
  const started = performance.now();
  sodium.crypto_pwhash(32, phrase, salt, preset.opslimit, preset.memlimit, sodium.crypto_pwhash_ALG_ARGON2ID13);
  return performance.now() - started;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

async function measureJobs(browser, origin, withWorker) {
  const { page, context } = await openPage(browser, origin, {
    initScript: (withWorker ? "" : REFUSE_WORKERS + "\n") + WATCH_LONG_TASKS,
  });
  try {
    await waitReady(page);
    if (withWorker) {
      await page.waitForFunction(() => spareJobWorker !== null && spareJobWorker.state === "ready", null, { timeout: 120000 });
    }
    // The derivation's own time, as the job measured it where it ran.
    await page.evaluate(() => {
      const learn = learnDerivation;
      learnDerivation = function (cost, ms) {
        window.__lastDeriveMs = ms;
        return learn(cost, ms);
      };
    });
    const phrase = "bench-lark-moss-reef-vale-61";
    const message = "benchmark message";
    // Untimed first runs: the first calls run on the baseline compiler's code, and the first
    // vault-preset derivation of each memory grows it.
    await page.evaluate(barePwhashInPage, phrase);
    const warm = await page.evaluate(runJobInPage, ["lock", message, phrase]);
    if (warm.status !== "Locked! Save the box file and remember your secret phrase.") throw new Error(`lock failed: ${warm.status}`);
    // The worker waiting for the next job runs a bare derivation too: the same library on the
    // same thread as the lock's.
    const worker = withWorker ? page.workers()[0] : null;
    if (worker) await worker.evaluate(barePwhashInPage, phrase);
    const rows = { bare: [], bareWorker: [], lock: [], open: [] };
    const runs = ["bare", "lock", "bareWorker"].filter((what) => worker || what !== "bareWorker");
    for (let i = 0; i < ROUNDS; i++) {
      // They take turns going first, so that drift in machine load touches all alike.
      for (let j = 0; j < runs.length; j++) {
        const what = runs[(i + j) % runs.length];
        if (what === "bare") rows.bare.push(await page.evaluate(barePwhashInPage, phrase));
        else if (what === "bareWorker") rows.bareWorker.push(await worker.evaluate(barePwhashInPage, phrase));
        else rows.lock.push(await page.evaluate(runJobInPage, ["lock", message, phrase]));
      }
      const opened = await page.evaluate(runJobInPage, ["open", warm.result, phrase]);
      if (opened.status !== "Decrypted successfully") throw new Error(`open failed: ${opened.status}`);
      rows.open.push(opened);
    }
    return rows;
  } finally {
    await context.close();
  }
}

async function loadToReady(browser, origin, withWorker) {
  const { page, context } = await openPage(browser, origin, {
    initScript: (withWorker ? "" : REFUSE_WORKERS + "\n") + STAMP_READY,
  });
  try {
    await waitReady(page);
    await page.waitForFunction(() => window.__readyAt !== undefined);
    const readyAt = await page.evaluate(() => window.__readyAt);
    if (!withWorker) return { readyAt, workerAfter: null };
    // The worker starts after the page's self-test; when can it take a job?
    await page.waitForFunction(() => spareJobWorker !== null && spareJobWorker.state === "ready", null, { polling: 10, timeout: 120000 });
    return { readyAt, workerAfter: (await page.evaluate(() => performance.now())) - readyAt };
  } finally {
    await context.close();
  }
}

function summarise(name, rows) {
  const lockMs = median(rows.lock.map((r) => r.ms));
  const bareMs = median(rows.bare);
  const jobs = { lock: rows.lock, open: rows.open };
  // Each round's lock against the bare derivation of the same round: drift between rounds cancels.
  const ratios = (bare) => median(rows.lock.map((r, i) => r.ms / bare[i]));
  const out = {
    name, bareMs, lockMs, ratio: ratios(rows.bare), deriveMs: median(rows.lock.map((r) => r.deriveMs)),
    bareWorkerMs: rows.bareWorker.length ? median(rows.bareWorker) : null,
    workerRatio: rows.bareWorker.length ? ratios(rows.bareWorker) : null,
    jobs: {},
  };
  for (const [kind, list] of Object.entries(jobs)) {
    out.jobs[kind] = {
      ms: median(list.map((r) => r.ms)),
      longest: Math.max(...list.map((r) => r.longest)),
      rate: Math.min(...list.map((r) => (r.updates * 1000) / r.ms)),
    };
  }
  return out;
}

function report(results, ready) {
  const lines = [
    "Background jobs in headless Chromium, vault preset (medians of " + ROUNDS + " rounds, ratios paired within a round;",
    "the longest task and the lowest progress rate over all rounds; the browser reports no page-thread task under",
    "50 ms, shown as 0).",
  ];
  for (const r of results) {
    lines.push(`${r.name}:`);
    for (const [kind, j] of Object.entries(r.jobs)) {
      lines.push(`  ${kind.padEnd(5)} click to result ${j.ms.toFixed(0)} ms; longest page-thread task ${j.longest.toFixed(0)} ms ` +
        `(${j.longest < LONG_TASK_LIMIT_MS ? "under" : "OVER"} ${LONG_TASK_LIMIT_MS}); progress updates ${j.rate.toFixed(1)}/s ` +
        `(${j.rate >= UPDATES_PER_SECOND ? "at least" : "UNDER"} ${UPDATES_PER_SECOND})`);
    }
    lines.push(`  lock click to "Locked!" ${r.lockMs.toFixed(0)} ms against a bare crypto_pwhash on the page's thread ` +
      `${r.bareMs.toFixed(0)} ms: ${r.ratio.toFixed(3)}x (${r.ratio <= LOCK_RATIO_LIMIT ? "within" : "OVER"} ${LOCK_RATIO_LIMIT}x); ` +
      `the lock's own call to the engine ${r.deriveMs.toFixed(0)} ms`);
    if (r.workerRatio !== null) {
      lines.push(`  the same against a bare crypto_pwhash in the worker ${r.bareWorkerMs.toFixed(0)} ms: ${r.workerRatio.toFixed(3)}x`);
    }
  }
  lines.push(`load to "Ready" (median of ${LOADS}): with the worker ${ready.worker.toFixed(0)} ms, ` +
    `without ${ready.none.toFixed(0)} ms (${(ready.worker / ready.none).toFixed(3)}x); ` +
    `the worker ready for a job ${ready.workerAfter.toFixed(0)} ms after "Ready"`);
  console.log(lines.join("\n"));
}

async function main() {
  const srv = await startServer();
  const browser = await launchBrowser();
  try {
    const results = [
      summarise("with the worker", await measureJobs(browser, srv.origin, true)),
      summarise("workers refused (the page's own path)", await measureJobs(browser, srv.origin, false)),
    ];
    const loads = { worker: [], none: [], workerAfter: [] };
    for (let i = 0; i < LOADS; i++) {
      for (const withWorker of i % 2 ? [false, true] : [true, false]) {
        const load = await loadToReady(browser, srv.origin, withWorker);
        loads[withWorker ? "worker" : "none"].push(load.readyAt);
        if (withWorker) loads.workerAfter.push(load.workerAfter);
      }
    }
    report(results, { worker: median(loads.worker), none: median(loads.none), workerAfter: median(loads.workerAfter) });
  } finally {
    await browser.close();
    await srv.close();
  }
}

main().catch((err) => {
  console.error(`jobs_bench: ${err.message}`);
  process.exit(1);
});
