// The guess estimate's time per keystroke in the page engine (Node), by phrase length: ordinary
// words and a phrase full of look-alikes, at 20 and 200 units, at the estimated bound (256) and
// past it; and the first estimate, which builds the word lists' table. Medians, side by side.
"use strict";

const { loadPage } = require("../tests/page_loader");

function phraseOf(unit, length) {
  return unit.repeat(Math.ceil(length / unit.length)).slice(0, length);
}

function median(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function main() {
  const page = await loadPage();
  let t = performance.now();
  page.phraseEstimate("first");
  console.log(`first estimate (builds the table): ${(performance.now() - t).toFixed(1)} ms`);
  for (const [name, unit] of [["words", "maple orbit 1999 fennel quartz "], ["look-alikes", "P@55w0rd!1|"]]) {
    const row = [];
    for (const length of [20, 200, 256, 1000]) {
      const phrase = phraseOf(unit, length);
      const times = [];
      for (let r = 0; r < (length <= 20 ? 40 : 9); r++) {
        t = performance.now();
        page.phraseEstimate(phrase);
        times.push(performance.now() - t);
      }
      row.push(`${length}: ${median(times).toFixed(2)} ms`);
    }
    console.log(`${name.padEnd(12)} ${row.join("   ")}`);
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
