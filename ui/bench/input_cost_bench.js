// What hostile but acceptable inputs cost the page engine, in Node and in Debian's headless
// Chromium: the same four inputs as the native input-cost benchmark (a real vault carrying 65,517
// extra members, the same with 470-byte names, a 32 MiB string member, 512-deep nesting), read
// with parseVaultInput as the open panel does, beside JSON.parse of the same text. Also the input
// just over the cap, which must be refused at once, and the engine's memory afterwards.
"use strict";

const fs = require("fs");
const path = require("path");
const vm = require("vm");
const { loadPage } = require("../tests/page_loader");

const UI_DIR = process.env.ORVEL_UI_DIR || path.resolve(__dirname, "../../build/ui");
const TESTDATA_DIR = process.env.ORVEL_TESTDATA || path.resolve(__dirname, "../../testdata");
const ROUNDS = Number(process.env.ORVEL_BENCH_ROUNDS || 3);

// Runs inside the page: builds the inputs there, so that they need not cross into the browser.
function measureInPage(storedVault, rounds) {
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
    ["512-deep nesting", function () { return withExtra('"deep":' + "[".repeat(511) + "]".repeat(511) + ","); }],
    ["one byte over the cap (refused)", function () { return " ".repeat(cap + 1); }],
  ];
  function median(values) {
    var sorted = values.slice().sort(function (a, b) { return a - b; });
    return sorted[sorted.length >> 1];
  }
  function timed(work) {
    var times = [];
    for (var i = 0; i < rounds; i++) {
      var t = performance.now();
      try {
        work();
      } catch (err) {
        // the refused row
      }
      times.push(performance.now() - t);
    }
    return median(times);
  }
  return inputs.map(function (entry) {
    var text = entry[1]();
    return {
      label: entry[0],
      mib: new TextEncoder().encode(text).length / 1048576,
      readMs: timed(function () { parseVaultInput(text); }),
      floorMs: timed(function () { JSON.parse(text); }),
      engineMiB: pageEngine.HEAPU8.length / 1048576,
    };
  });
}

async function benchChromium(storedVault) {
  const { chromium } = require("playwright-core");
  const { startServer } = require("../e2e/harness");
  const server = await startServer(path.resolve(UI_DIR));
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  });
  try {
    const page = await browser.newPage();
    await page.goto(`${server.origin}/`);
    await page.waitForFunction(() => typeof pageEngine !== "undefined" && pageEngine !== null, null,
      { timeout: 120000 });
    return await page.evaluate(`(${measureInPage.toString()})(${JSON.stringify(storedVault)}, ${ROUNDS})`);
  } finally {
    await browser.close();
    await server.close();
  }
}

async function main() {
  const storedVault = fs.readFileSync(path.join(TESTDATA_DIR, "kat_v2.vault.json"), "utf8");
  const page = await loadPage();
  page.performance = performance;
  const results = [["node", vm.runInContext(`(${measureInPage.toString()})`, page)(storedVault, ROUNDS)]];
  try {
    results.push(["chromium", await benchChromium(storedVault)]);
  } catch (err) {
    console.log(`chromium: not measured (${err.message.split("\n")[0]})`);
  }
  const pad = (s, n) => String(s).padEnd(n);
  console.log("Page engine: parseVaultInput of hostile inputs beside JSON.parse of the same text " +
    "(median ms); engine memory is the WebAssembly memory after the row.");
  console.log(`${pad("where", 10)}${pad("input (a valid vault with ...)", 34)}${pad("MiB", 7)}` +
    `${pad("read ms", 10)}${pad("JSON.parse", 12)}${pad("ratio", 8)}engine MiB`);
  for (const [where, rows] of results) {
    for (const r of rows) {
      console.log(`${pad(where, 10)}${pad(r.label, 34)}${pad(r.mib.toFixed(1), 7)}${pad(r.readMs.toFixed(1), 10)}` +
        `${pad(r.floorMs.toFixed(1), 12)}${pad((r.readMs / Math.max(r.floorMs, 0.01)).toFixed(1), 8)}` +
        `${r.engineMiB.toFixed(0)}`);
    }
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
