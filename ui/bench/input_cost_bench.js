// What hostile but acceptable inputs cost the page engine, in Node and in Debian's headless
// Chromium: the same inputs as the native input-cost benchmark (a real vault carrying 65,517
// extra members, the same with 470-byte names, a 32 MiB string member, 512-deep nesting), plus a
// 24 MiB member in the text form, read with parseVaultInput beside JSON.parse of the same text,
// and opened with openVaultInput as the open job does. Also the input just over the cap, which
// must be refused at once. Every row runs in a fresh page, so the memory figures are its own: the
// WebAssembly memory, which never shrinks, shows the row's peak; the JavaScript heap is measured
// after a collection, with the input and the answer still held.
"use strict";

const fs = require("fs");
const path = require("path");
const v8 = require("v8");
const vm = require("vm");
const { loadPage } = require("../tests/page_loader");

const UI_DIR = process.env.ORVEL_UI_DIR || path.resolve(__dirname, "../../build/ui");
const TESTDATA_DIR = process.env.ORVEL_TESTDATA || path.resolve(__dirname, "../../testdata");
const ROUNDS = Number(process.env.ORVEL_BENCH_ROUNDS || 3);
const KAT_PHRASE = "correct-horse-battery-staple-42"; // the known-answer vault's phrase
const ROWS = 6;

v8.setFlagsFromString("--expose-gc");
const nodeGc = vm.runInNewContext("gc");

// Runs inside the page: builds row `row`'s input there, so that it need not cross into the
// browser, and measures `action` ("read" or "open") on it.
function measureInPage(storedVault, phrase, rounds, row, action) {
  var cap = MAX_VAULT_INPUT_BYTES;
  function withExtra(extra) {
    return "{" + extra + storedVault.slice(1);
  }
  function manyMembers(count, nameBytes) {
    var parts = [];
    for (var i = 0; i < count; i++) {
      var name = String(i);
      parts.push('"' + "x".repeat(nameBytes - name.length) + name + '":0,');
    }
    return withExtra(parts.join(""));
  }
  var inputs = [
    ["65,517 extra members", function () { return manyMembers(65517, 6); }],
    ["65,517 members, 470-byte names", function () { return manyMembers(65517, 470); }],
    ["a 32 MiB string member", function () {
      return withExtra('"junk":"' + "j".repeat(cap - storedVault.length - 16) + '",');
    }],
    ["a 24 MiB member, text form", function () {
      // Written here rather than by the engine, whose memory the row measures. Any JSON, not only
      // the canonical form, reads from a text form.
      var junk = "j".repeat(Math.floor(cap / 4) * 3 - storedVault.length - 64);
      var b64 = btoa(withExtra('"junk":"' + junk + '",'));
      return VAULT_TEXT_PREFIX_V2 + b64.replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
    }],
    ["512-deep nesting", function () { return withExtra('"deep":' + "[".repeat(511) + "]".repeat(511) + ","); }],
    ["one byte over the cap (refused)", function () { return " ".repeat(cap + 1); }],
  ];
  function median(values) {
    var sorted = values.slice().sort(function (a, b) { return a - b; });
    return sorted[sorted.length >> 1];
  }
  var held = null;
  var refused = false;
  var firstMs = NaN;
  function timed(work) {
    var times = [];
    for (var i = 0; i < rounds; i++) {
      held = null;
      var t = performance.now();
      try {
        held = work();
        refused = false;
      } catch (err) {
        held = err.message; // the refused row
        refused = true;
      }
      times.push(performance.now() - t);
    }
    firstMs = times[0];
    return median(times);
  }
  var text = inputs[row][1]();
  var result = { label: inputs[row][0], mib: new TextEncoder().encode(text).length / 1048576 };
  // No floor where JSON.parse refuses the text (a text form, the row over the cap).
  if (action === "read") result.floorMs = timed(function () { return JSON.parse(text); });
  result.floorFirstMs = firstMs;
  if (refused) delete result.floorMs;
  // Last, so that `held` keeps this job's answer.
  result.ms = timed(action === "read"
    ? function () { return parseVaultInput(text); }
    : function () { return openVaultInput(text, phrase, function () {}); });
  result.firstMs = firstMs;
  if (typeof gc === "function") gc();
  result.heapMiB = performance.memory ? performance.memory.usedJSHeapSize / 1048576 : NaN;
  result.engineMiB = pageEngine.HEAPU8.length / 1048576;
  return result;
}

async function inNode(storedVault, row, action) {
  const page = await loadPage();
  page.performance = {
    now: () => performance.now(),
    get memory() {
      return { usedJSHeapSize: process.memoryUsage().heapUsed };
    },
  };
  page.gc = nodeGc;
  page.btoa = btoa;
  return vm.runInContext(`(${measureInPage.toString()})`, page)(storedVault, KAT_PHRASE, ROUNDS, row, action);
}

async function inChromium(browser, origin, storedVault, row, action) {
  const page = await browser.newPage();
  try {
    await page.goto(`${origin}/`);
    await page.waitForFunction(() => typeof pageEngine !== "undefined" && pageEngine !== null, null,
      { timeout: 120000 });
    return await page.evaluate(`(${measureInPage.toString()})(${JSON.stringify(storedVault)}, ` +
      `${JSON.stringify(KAT_PHRASE)}, ${ROUNDS}, ${row}, ${JSON.stringify(action)})`);
  } finally {
    await page.close();
  }
}

async function main() {
  const storedVault = fs.readFileSync(path.join(TESTDATA_DIR, "kat_v2.vault.json"), "utf8");
  const results = [];
  for (const action of ["read", "open"]) {
    for (let row = 0; row < ROWS; row++) results.push(["node", action, await inNode(storedVault, row, action)]);
  }
  try {
    const { chromium } = require("playwright-core");
    const { startServer } = require("../e2e/harness");
    const server = await startServer(path.resolve(UI_DIR));
    const browser = await chromium.launch({
      executablePath: "/usr/bin/chromium",
      args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
        "--enable-precise-memory-info", "--js-flags=--expose-gc"],
    });
    try {
      for (const action of ["read", "open"]) {
        for (let row = 0; row < ROWS; row++) {
          results.push(["chromium", action, await inChromium(browser, server.origin, storedVault, row, action)]);
        }
      }
    } finally {
      await browser.close();
      await server.close();
    }
  } catch (err) {
    console.log(`chromium: not measured (${err.message.split("\n")[0]})`);
  }
  const pad = (s, n) => String(s).padEnd(n);
  console.log("Page engine: hostile inputs, each row in a fresh page. read: parseVaultInput, beside JSON.parse " +
    "of the same text; open: openVaultInput with the right phrase (one key derivation included). Median ms, " +
    "and the first call's (the engine and the page's memory still cold; JSON.parse, which runs first on read, " +
    "with its own first call in brackets); " +
    "WebAssembly memory after the row (its peak); JavaScript heap after a collection, input and answer held.");
  console.log(`${pad("where", 10)}${pad("job", 6)}${pad("input (a valid vault with ...)", 34)}${pad("MiB", 7)}` +
    `${pad("ms", 10)}${pad("first ms", 10)}${pad("JSON.parse", 18)}${pad("wasm MiB", 10)}JS heap MiB`);
  for (const [where, action, r] of results) {
    const floor = r.floorMs === undefined ? "" : `${r.floorMs.toFixed(1)} (${r.floorFirstMs.toFixed(1)})`;
    console.log(`${pad(where, 10)}${pad(action, 6)}${pad(r.label, 34)}${pad(r.mib.toFixed(1), 7)}` +
      `${pad(r.ms.toFixed(1), 10)}${pad(r.firstMs.toFixed(1), 10)}${pad(floor, 18)}${pad(r.engineMiB.toFixed(0), 10)}${r.heapMiB.toFixed(0)}`);
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
