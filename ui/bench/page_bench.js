// Side-by-side benchmark of the page engine, in one run, in Node and in Debian's headless Chromium:
// a full lock and a full open at the quick and strong presets through the page API, against a bare
// crypto_pwhash of the same parameters through `sodium`; and the time from loading the page to
// "Ready". Reports medians and the share that the engine adds to the key derivation.
"use strict";

const fs = require("fs");
const http = require("http");
const path = require("path");
const { loadPage, createPageContext, runScript } = require("../tests/page_loader");

const UI_DIR = process.env.ORVEL_UI_DIR || path.resolve(__dirname, "../../build/ui");
const ROUNDS = { quick: Number(process.env.ORVEL_BENCH_ROUNDS_QUICK || 25), strong: Number(process.env.ORVEL_BENCH_ROUNDS_STRONG || 6) };
const OVERHEAD_LIMIT = 0.05;

// Runs inside the page (Node context or browser window). The three runs take turns in a rotating
// order, so that drift in machine load and heap state touch all three alike. Besides each run's
// time, the time spent inside the library's crypto_pwhash during a lock or an open is recorded
// (through a shim installed for the benchmark only): the rest is what the engine adds, measured
// within the same call and so untouched by the noise between runs.
function measureInPage(presetKey, rounds) {
  var preset = LOCK_PRESETS[presetKey];
  var phrase = "bench-phrase-of-the-right-size";
  var salt = randomBytes(SALT_BYTES);
  var lib = sodium.libsodium;
  var pwhash = lib._crypto_pwhash;
  var inDerivation = 0;
  lib._crypto_pwhash = function () {
    var t0 = performance.now();
    try {
      return pwhash.apply(null, arguments);
    } finally {
      inDerivation += performance.now() - t0;
    }
  };
  try {
    var vault = encryptVault({ plaintext: "benchmark message", password: phrase, mode: "self", salt: salt,
      opslimit: preset.opslimit, memlimit: preset.memlimit });
    var runs = {
      bare: function () {
        sodium.crypto_pwhash(32, phrase, salt, preset.opslimit, preset.memlimit, sodium.crypto_pwhash_ALG_ARGON2ID13);
      },
      lock: function () {
        encryptVault({ plaintext: "benchmark message", password: phrase, mode: "self", salt: salt,
          opslimit: preset.opslimit, memlimit: preset.memlimit });
      },
      open: function () {
        decryptVault({ vault: vault, password: phrase });
      },
    };
    var names = ["bare", "lock", "open"];
    // One untimed round first: the first calls run on the baseline compiler's code.
    names.forEach(function (name) {
      runs[name]();
    });
    var times = { bare: [], lock: [], open: [], lockOutside: [], openOutside: [] };
    for (var i = 0; i < rounds; i++) {
      for (var j = 0; j < names.length; j++) {
        var name = names[(i + j) % names.length];
        inDerivation = 0;
        var t = performance.now();
        runs[name]();
        var elapsed = performance.now() - t;
        times[name].push(elapsed);
        if (name !== "bare") times[name + "Outside"].push(elapsed - inDerivation);
      }
    }
    return times;
  } finally {
    lib._crypto_pwhash = pwhash;
  }
}

// The least disturbed run is the best estimate of a cost; the ratio of medians shows the spread.
function summarise(where, presetKey, times) {
  const min = (values) => Math.min(...values);
  const bare = min(times.bare);
  return ["lock", "open"].map((op) => {
    const t = min(times[op]);
    return { where, preset: presetKey, op, bareMs: bare, opMs: t, ratio: t / bare,
      medianRatio: median(times[op]) / median(times.bare), outsideMs: min(times[op + "Outside"]),
      added: min(times[op + "Outside"]) / bare };
  });
}

// One more self-test once the page is warm: its six quick derivations are most of the start-up.
function selfTestInPage() {
  var t = performance.now();
  runSelfTest();
  return performance.now() - t;
}

// Linear memory of the two modules in MiB; WebAssembly memory only grows, so this is the peak.
function memoryInPage() {
  return { library: sodium.libsodium.HEAPU8.length / 1048576, engine: pageEngine.HEAPU8.length / 1048576 };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

async function benchNode() {
  const started = performance.now();
  const page = createPageContext();
  page.performance = performance;
  runScript(page, "sodium.js");
  runScript(page, "chat.js");
  await page.engineReady;
  page.runSelfTest();
  const readyMs = performance.now() - started;
  const ready = await loadPage();
  ready.performance = performance;
  const measure = require("vm").runInContext(`(${measureInPage.toString()})`, ready);
  const rows = [];
  for (const key of ["quick", "strong"]) rows.push(...summarise("node", key, measure(key, ROUNDS[key])));
  const selfTestMs = require("vm").runInContext(`(${selfTestInPage.toString()})()`, ready);
  return { readyMs, selfTestMs, rows, memory: require("vm").runInContext(`(${memoryInPage.toString()})()`, ready) };
}

function startServer() {
  const types = { ".html": "text/html", ".css": "text/css", ".js": "text/javascript" };
  const server = http.createServer((req, res) => {
    const name = new URL(req.url, "http://127.0.0.1").pathname.replace(/^\/$/, "/index.html");
    const file = path.join(UI_DIR, path.basename(name));
    fs.readFile(file, (err, body) => {
      if (err) {
        res.writeHead(404);
        res.end();
        return;
      }
      res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
      res.end(body);
    });
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

async function benchChromium() {
  const { chromium } = require("playwright-core");
  const server = await startServer();
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  });
  try {
    const page = await browser.newPage();
    // The moment the start-up status first reads "Ready", on the page's own clock (0 = navigation).
    await page.addInitScript(() => {
      new MutationObserver((_, observer) => {
        const status = document.getElementById("vault-load-status");
        if (status && status.textContent === "Ready") {
          window.benchReadyAt = performance.now();
          observer.disconnect();
        }
      }).observe(document, { subtree: true, childList: true, characterData: true });
    });
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForFunction(() => window.benchReadyAt !== undefined, null, { timeout: 120000 });
    const readyMs = await page.evaluate(() => window.benchReadyAt);
    const rows = [];
    for (const key of ["quick", "strong"]) {
      const times = await page.evaluate(`(${measureInPage.toString()})(${JSON.stringify(key)}, ${ROUNDS[key]})`);
      rows.push(...summarise("chromium", key, times));
    }
    const selfTestMs = await page.evaluate(`(${selfTestInPage.toString()})()`);
    return { readyMs, selfTestMs, rows, memory: await page.evaluate(`(${memoryInPage.toString()})()`) };
  } finally {
    await browser.close();
    server.close();
  }
}

function report(results) {
  const pad = (s, n) => String(s).padEnd(n);
  const lines = [
    "Page engine: full lock/open through the page API against a bare crypto_pwhash of the same",
    "parameters (fastest of each; 'median' = ratio of medians). 'engine ms' is the time of the",
    "lock or open spent outside the derivation, 'added' that time as a share of the derivation.",
    `${pad("where", 10)}${pad("preset", 8)}${pad("op", 6)}${pad("pwhash ms", 11)}${pad("op ms", 10)}` +
      `${pad("ratio", 8)}${pad("median", 8)}${pad("engine ms", 11)}added`,
  ];
  let worst = 0;
  for (const r of results.flatMap((x) => x.rows)) {
    worst = Math.max(worst, r.added);
    lines.push(`${pad(r.where, 10)}${pad(r.preset, 8)}${pad(r.op, 6)}${pad(r.bareMs.toFixed(1), 11)}` +
      `${pad(r.opMs.toFixed(1), 10)}${pad(r.ratio.toFixed(3), 8)}${pad(r.medianRatio.toFixed(3), 8)}` +
      `${pad(r.outsideMs.toFixed(2), 11)}${(100 * r.added).toFixed(2)}%`);
  }
  for (const x of results) {
    lines.push(`${x.rows[0].where}: load to "Ready" ${x.readyMs.toFixed(0)} ms (a warm self-test alone: ` +
      `${x.selfTestMs.toFixed(0)} ms); linear memory after the strong preset: crypto library ` +
      `${x.memory.library.toFixed(1)} MiB, engine ${x.memory.engine.toFixed(1)} MiB`);
  }
  lines.push(`largest share the engine adds to the derivation: ${(100 * worst).toFixed(2)}% ` +
    `(${worst <= OVERHEAD_LIMIT ? "within" : "OVER"} the ${100 * OVERHEAD_LIMIT}% limit)`);
  console.log(lines.join("\n"));
}

async function main() {
  const results = [await benchNode()];
  if (process.env.ORVEL_BENCH_SKIP_BROWSER !== "1") results.push(await benchChromium());
  report(results);
}

main().catch((err) => {
  console.error(`page_bench: ${err.message}`);
  process.exit(1);
});
