// The guess estimate: the shared phrase table in the page engine, and the corpus of
// estimate_corpus.js estimated by the page engine, by the native engine (the probe program, where
// the build names it) and by the maintained estimator @zxcvbn-ts/core on the same word lists and
// graphs. They must agree on the guesses (to a rounding of the logarithm) and on the floor,
// except where the engine's rules differ on purpose (below). Failures name rows by their index.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("path");
const { execFileSync } = require("child_process");
const { loadPage, readTestJson } = require("./page_loader");
const { corpus } = require("./estimate_corpus");
const { estimateDictionaries, estimateGraphs } = require("../../engine/tools/estimate_data");

const ROOT = path.resolve(__dirname, "../..");
const LIMIT = Number(process.env.ORVEL_ESTIMATE_LIST_LIMIT || 0);
const FLOOR = 8;
const TOLERANCE = 1e-9;

// A table row's phrase as the page gets it from a field.
function phraseOf(row) {
  let phrase = row.phrase.repeat(row.repeat || 1);
  if (row.length !== undefined) phrase = phrase.slice(0, row.length);
  if (row.pageForm === "lone-surrogate") phrase = phrase.replace("\ufffd", "\ud800");
  return phrase;
}

test("the shared phrase table in the page engine", async () => {
  const page = await loadPage();
  for (const row of readTestJson("estimate_cases.json")) {
    const e = page.phraseEstimate(phraseOf(row));
    assert.deepEqual(Object.keys(e), ["guessesLog10", "weakness"], row.name);
    assert.equal(e.weakness, row.weakness, row.name);
    assert.equal(e.guessesLog10 < FLOOR, row.guessable, row.name);
  }
});

// The word-series rule differs on purpose: the maintained estimator chains words of different
// series lists into one series (eight-dog-blue-east), the engine only words of one list. On such
// rows the guesses may differ either way; the floor verdict must still agree.
function chainsSeveralLists(result, seriesLists) {
  return result.sequence.some((m) => m.pattern === "wordSequence" &&
    !seriesLists.some((words) => m.words.every((w) => words.includes(w))));
}

// The engine's own rule for a sequence broken up by one repeated separator ("1 2 3 4 5 6",
// "e-d-c-b-a") has no counterpart in the maintained estimator. It only adds a match, so on a row
// holding such a run (three characters a step of 1 to 5 apart, one separator between each pair)
// the engine may guess fewer, never more, and the rows are compared by that alone.
function hasSpacedSequence(phrase) {
  for (let i = 0; i + 4 < phrase.length; i++) {
    const separator = phrase[i + 1];
    if (!" -_.,/".includes(separator) || phrase[i + 3] !== separator ||
        [i, i + 2, i + 4].some((k) => phrase[k] === separator)) continue;
    const step = phrase.charCodeAt(i + 2) - phrase.charCodeAt(i);
    if (step !== 0 && Math.abs(step) <= 5 && phrase.charCodeAt(i + 4) - phrase.charCodeAt(i + 2) === step) {
      return true;
    }
  }
  return false;
}

test("the engine agrees with the maintained estimator on the corpus", async () => {
  const { ZxcvbnFactory } = require(path.join(ROOT, "node_modules/@zxcvbn-ts/core"));
  const dictionaries = estimateDictionaries(ROOT, LIMIT);
  const seriesLists = Object.entries(dictionaries)
    .filter(([name]) => !/^(passwords|diceware|commonWords|firstnames|lastnames|wikipedia)-/.test(name))
    .map(([, words]) => words);
  const oracle = new ZxcvbnFactory({ dictionary: dictionaries, graphs: estimateGraphs(ROOT) });
  const page = await loadPage();
  const phrases = corpus();
  const probe = process.env.ORVEL_ESTIMATE_PROBE;
  const native = probe
    ? execFileSync(probe, { input: phrases.map((p) => JSON.stringify(p)).join("\n") + "\n", maxBuffer: 1 << 26 })
      .toString().trim().split("\n").map((line) => JSON.parse(line))
    : null;
  if (native) assert.equal(native.length, phrases.length);

  const disagreements = [];
  let differentOnPurpose = 0;
  let spaced = 0;
  phrases.forEach((phrase, row) => {
    const expected = oracle.check(phrase);
    // The oracle reads its lists as plain objects, so a stretch spelling an inherited property
    // ("constructor") counts as a word of unknown rank; the corpus holds none.
    assert.ok(Number.isFinite(expected.guessesLog10), `row ${row}: the oracle gives no number`);
    const onPurpose = chainsSeveralLists(expected, seriesLists);
    differentOnPurpose += onPurpose;
    const answers = [["page", page.phraseEstimate(phrase)]];
    if (native) answers.push(["native", native[row]]);
    if (hasSpacedSequence(phrase)) {
      spaced += 1;
      for (const [engine, e] of answers) {
        if (e.guessesLog10 > expected.guessesLog10 + TOLERANCE) {
          disagreements.push(`row ${row}: ${engine} ${e.guessesLog10}, oracle ${expected.guessesLog10}`);
        }
      }
      return;
    }
    for (const [engine, e] of answers) {
      if ((e.guessesLog10 < FLOOR) !== (expected.guessesLog10 < FLOOR) ||
          (!onPurpose && Math.abs(e.guessesLog10 - expected.guessesLog10) > TOLERANCE)) {
        disagreements.push(`row ${row}: ${engine} ${e.guessesLog10}, oracle ${expected.guessesLog10}`);
      }
    }
  });
  console.log(`${spaced} rows hold a sequence broken up by a separator`);
  assert.deepEqual(disagreements, []);
  // Nearly every row is compared exactly.
  assert.ok(differentOnPurpose < phrases.length / 100, `${differentOnPurpose} rows chain several series`);
});
