// What the guess estimate costs the page, side by side in one run against a document set built
// without it (ORVEL_BENCH_BASELINE_UI, made by scripts/bench.sh): the size of chat.js and of the
// whole set; the time from loading to "Ready" in headless Chromium, the two pages loaded in turns;
// and the time of one keystroke in the phrase field (the input handler: strength meter, gate and,
// in the new page, the estimate's line) at several phrase lengths, with the estimate's own call
// alone beside it.
"use strict";

const fs = require("fs");
const path = require("path");
const { startServer, launchBrowser, openPage, waitReady, UI_DIR, STAMP_READY } = require("../e2e/harness");

const BASELINE_DIR = process.env.ORVEL_BENCH_BASELINE_UI || "";
const LOADS = Number(process.env.ORVEL_BENCH_LOADS || 5);
const KEYSTROKES = Number(process.env.ORVEL_BENCH_KEYSTROKES || 25);
// 20 and 200 characters are typical and long phrases; the estimate reads no more than the first
// 256 code units; 1024 is the longest the tool takes, and the page's field takes any length, so a
// pasted 10 000 characters shows that the field never freezes.
const LENGTHS = (process.env.ORVEL_BENCH_PHRASE_LENGTHS || "20,200,256,1024,10000").split(",").map(Number);
const KEYSTROKE_LIMIT_MS = 5;
const SET = ["index.html", "styles.css", "app.js", "sodium.js", "chat.js"];

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

function sizes(dir) {
  const out = { set: 0 };
  for (const name of SET) {
    const bytes = fs.statSync(path.join(dir, name)).size;
    out[name] = bytes;
    out.set += bytes;
  }
  return out;
}

async function loadToReady(browser, origin) {
  const { page, context } = await openPage(browser, origin, { initScript: STAMP_READY });
  try {
    await waitReady(page);
    await page.waitForFunction(() => window.__readyAt !== undefined);
    return await page.evaluate(() => window.__readyAt);
  } finally {
    await context.close();
  }
}

// Runs in the page: the phrase typed one character at a time up to each length; the last
// `count` keystrokes before each length are timed, from the input event to the end of its
// handlers, and the estimate's call alone on the same values. Two kinds of phrase: words with
// spaces (many dictionary matches) and characters without a pattern.
function keystrokesInPage([lengths, count]) {
  const field = document.getElementById("vault-encrypt-password");
  const words = "correct horse battery staple orbit lantern violet harbor ";
  const kinds = {
    words: (n) => words.repeat(Math.ceil(n / words.length)).slice(0, n),
    random: (n) => {
      let s = "";
      let x = 12345;
      for (let i = 0; i < n; i++) {
        x = (x * 1103515245 + 12345) % 2147483648;
        s += String.fromCharCode(33 + (x % 94));
      }
      return s;
    },
  };
  const hasEstimate = typeof phraseEstimateWords === "function";
  const out = [];
  for (const [kind, make] of Object.entries(kinds)) {
    for (const length of lengths) {
      const phrase = make(length);
      // Warm up on shorter prefixes first: the first calls run on the baseline compiler's code.
      for (let i = 1; i <= 5; i++) {
        field.value = phrase.slice(0, Math.max(1, length - count - i));
        field.dispatchEvent(new Event("input"));
      }
      const handler = [];
      const estimate = [];
      for (let n = Math.max(1, length - count + 1); n <= length; n++) {
        const value = phrase.slice(0, n);
        field.value = value;
        let t = performance.now();
        field.dispatchEvent(new Event("input"));
        handler.push(performance.now() - t);
        if (hasEstimate) {
          t = performance.now();
          phraseEstimateWords(value);
          estimate.push(performance.now() - t);
        }
      }
      out.push({ kind, length, handler, estimate });
    }
  }
  field.value = "";
  field.dispatchEvent(new Event("input"));
  return out;
}

async function keystrokes(browser, origin) {
  const { page, context } = await openPage(browser, origin);
  try {
    await waitReady(page);
    return await page.evaluate(keystrokesInPage, [LENGTHS, KEYSTROKES]);
  } finally {
    await context.close();
  }
}

function kib(bytes) {
  return `${(bytes / 1024).toFixed(1)} KiB`;
}

async function main() {
  if (!BASELINE_DIR || !fs.existsSync(path.join(BASELINE_DIR, "chat.js"))) {
    throw new Error("no baseline document set: set ORVEL_BENCH_BASELINE_UI to a built ui folder");
  }
  const before = sizes(BASELINE_DIR);
  const after = sizes(UI_DIR);
  const lines = ["The guess estimate's cost: the page without it (before) and with it (after)."];
  for (const name of ["chat.js", "set"]) {
    const label = name === "set" ? "whole document set" : name;
    lines.push(`  ${label.padEnd(20)} before ${kib(before[name]).padStart(11)}  after ${kib(after[name]).padStart(11)}  ` +
      `(${(100 * (after[name] / before[name] - 1)).toFixed(1)}% larger)`);
  }

  const [oldSrv, newSrv, browser] = await Promise.all([startServer(BASELINE_DIR), startServer(UI_DIR), launchBrowser()]);
  try {
    const ready = { before: [], after: [] };
    for (let i = 0; i < LOADS; i++) {
      // They take turns going first, so that drift in machine load touches both alike.
      for (const which of i % 2 ? ["after", "before"] : ["before", "after"]) {
        ready[which].push(await loadToReady(browser, (which === "before" ? oldSrv : newSrv).origin));
      }
    }
    const b = median(ready.before);
    const a = median(ready.after);
    lines.push(`  load to "Ready" in Chromium (median of ${LOADS}): before ${b.toFixed(0)} ms, after ${a.toFixed(0)} ms ` +
      `(${(a / b).toFixed(3)}x)`);

    const oldKeys = await keystrokes(browser, oldSrv.origin);
    const newKeys = await keystrokes(browser, newSrv.origin);
    lines.push(`  one keystroke in the phrase field, median (and slowest) of the last ${KEYSTROKES} before each length, in ms:`);
    lines.push(`    ${"phrase".padEnd(16)}${"handler before".padEnd(18)}${"handler after".padEnd(18)}estimate alone`);
    let worstTypical = 0;
    newKeys.forEach((row, i) => {
      const old = oldKeys[i];
      const cell = (values) => `${median(values).toFixed(2)} (${Math.max(...values).toFixed(2)})`.padEnd(18);
      if (row.length <= 200) worstTypical = Math.max(worstTypical, median(row.handler));
      lines.push(`    ${`${row.kind}, ${row.length}`.padEnd(16)}${cell(old.handler)}${cell(row.handler)}${cell(row.estimate).trim()}`);
    });
    lines.push(`  slowest median keystroke up to 200 characters: ${worstTypical.toFixed(2)} ms ` +
      `(${worstTypical < KEYSTROKE_LIMIT_MS ? "under" : "OVER"} ${KEYSTROKE_LIMIT_MS} ms)`);
  } finally {
    await browser.close();
    await Promise.all([oldSrv.close(), newSrv.close()]);
  }
  console.log(lines.join("\n"));
}

main().catch((err) => {
  console.error(`estimate_bench: ${err.message}`);
  process.exit(1);
});
