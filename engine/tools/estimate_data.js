// The guess estimate's data, written as one C++ source at build time from the pinned npm packages
// @zxcvbn-ts/language-common and @zxcvbn-ts/language-en (ranked word lists, keyboard graphs) and
// @zxcvbn-ts/core (the look-alike table), plus the few case-mapping facts the estimate needs from
// the JavaScript engine itself. The tests load the same lists through `estimateDictionaries`.
//   node estimate_data.js OUT.cpp REPOSITORY_ROOT [LIST_LIMIT]
// LIST_LIMIT > 0 keeps only that many of the most frequent entries of each long list.
"use strict";

const fs = require("fs");
const path = require("path");

function requirePackage(root, name) {
  return require(path.resolve(root, "node_modules", name));
}

// Word-sequence lists (months, planets...) are short and kept whole.
const WORD_SEQUENCE_NAMES = ["cardinalNumbers", "ordinalNumbers", "daysOfWeek", "months", "seasons",
  "timePeriods", "rainbowColors", "directions", "intermediateDirections", "sizeProgression",
  "militaryAlphabet", "planets", "zodiacSigns", "chineseZodiac"];

function isWordSequence(name) {
  return WORD_SEQUENCE_NAMES.some((n) => name === n || name.startsWith(`${n}-`));
}

// The lists in the order the estimate searches them, each cut to `limit` entries when it is set.
function estimateDictionaries(root, limit = 0) {
  const common = requirePackage(root, "@zxcvbn-ts/language-common");
  const en = requirePackage(root, "@zxcvbn-ts/language-en");
  const all = { ...common.dictionary, ...en.dictionary };
  const out = {};
  for (const [name, words] of Object.entries(all)) {
    out[name] = limit > 0 && !isWordSequence(name) ? words.slice(0, limit) : words.slice();
  }
  return out;
}

function estimateGraphs(root) {
  return requirePackage(root, "@zxcvbn-ts/language-common").adjacencyGraphs;
}

// --- the C++ source ---------------------------------------------------------------------------

function cString(text) {
  let out = "";
  for (const byte of Buffer.from(text, "utf8")) {
    if (byte === 0x22 || byte === 0x5c) out += `\\${String.fromCharCode(byte)}`;
    else if (byte === 0x0a) out += "\\n";
    else if (byte >= 0x20 && byte < 0x7f && byte !== 0x3f) out += String.fromCharCode(byte);
    else out += `\\${byte.toString(8).padStart(3, "0")}`;
  }
  return `"${out}"`;
}

// A long text as adjacent literals of a few hundred bytes each.
function cStringLines(text) {
  const lines = [];
  let piece = "";
  for (const ch of text) {
    piece += ch;
    if (piece.length >= 400 && ch === "\n") {
      lines.push(cString(piece));
      piece = "";
    }
  }
  if (piece) lines.push(cString(piece));
  return lines.length ? lines.join("\n    ") : '""';
}

function unit(ch) {
  return `0x${ch.charCodeAt(0).toString(16)}`;
}

function listKind(name) {
  if (name.startsWith("passwords")) return "ListKind::passwords";
  if (name.startsWith("diceware")) return "ListKind::diceware";
  if (isWordSequence(name)) return "ListKind::wordSequence";
  if (name.startsWith("firstnames") || name.startsWith("lastnames")) return "ListKind::names";
  return "ListKind::words";
}

function listsSource(dictionaries) {
  const parts = [];
  const entries = [];
  for (const [name, words] of Object.entries(dictionaries)) {
    let maxLength = 0;
    for (const word of words) {
      if (typeof word !== "string" || word.includes("\n") || /[\ud800-\udfff]/.test(word)) {
        throw new Error(`list ${name}: an entry the estimate cannot hold`);
      }
      if (/[\u03c2\u03c3]/.test(word)) throw new Error(`list ${name}: a Greek sigma needs the final-sigma rule`);
      maxLength = Math.max(maxLength, word.length);
    }
    const symbol = `WORDS_${entries.length}`;
    const text = words.map((w) => `${w}\n`).join("");
    parts.push(`const char ${symbol}[] =\n    ${cStringLines(text)};`);
    entries.push(`  {${cString(name)}, {${symbol}, ${Buffer.byteLength(text)}}, ${words.length}, ${maxLength}, ${listKind(name)}},`);
  }
  return `${parts.join("\n")}\n\nconst WordList LIST_TABLE[] = {\n${entries.join("\n")}\n};\n` +
    "const std::span<const WordList> LISTS{LIST_TABLE};\n";
}

function graphsSource(graphs) {
  const parts = [];
  const entries = [];
  Object.entries(graphs).forEach(([name, graph], g) => {
    const keys = [];
    let degreeSum = 0;
    for (const [key, adjacent] of Object.entries(graph)) {
      if (key.length !== 1) throw new Error(`graph ${name}: a key of ${key.length} characters`);
      const cells = adjacent.map((a) => {
        if (a && a.length > 2) throw new Error(`graph ${name}: a key cap of ${a.length} characters`);
        if (a) degreeSum += 1;
        return a ? `{${unit(a[0])}, ${a.length > 1 ? unit(a[1]) : 0}}` : "{0, 0}";
      });
      if (cells.length > 8) throw new Error(`graph ${name}: a key with ${cells.length} directions`);
      while (cells.length < 8) cells.push("{0, 0}");
      keys.push(`  {${unit(key)}, {${cells.join(", ")}}},`);
    }
    parts.push(`const GraphKey GRAPH_${g}[] = {\n${keys.join("\n")}\n};`);
    entries.push(`  {${cString(name)}, GRAPH_${g}, ${keys.length}, ${degreeSum}},`);
  });
  return `${parts.join("\n")}\n\nconst Graph GRAPH_TABLE[] = {\n${entries.join("\n")}\n};\n` +
    "const std::span<const Graph> GRAPHS{GRAPH_TABLE};\n";
}

function l33tSource(root) {
  const { Options } = requirePackage(root, "@zxcvbn-ts/core");
  const rows = [];
  for (const [letter, subs] of Object.entries(new Options().l33tTable)) {
    for (const sub of subs) {
      if (/[^\x20-\x7e]/.test(sub)) throw new Error(`look-alike ${sub} is not printable ASCII`);
      rows.push(`  {u${cString(sub)}, ${unit(letter)}},`);
    }
  }
  return `const LookAlike LOOK_ALIKE_TABLE[] = {\n${rows.join("\n")}\n};\n` +
    "const std::span<const LookAlike> LOOK_ALIKES{LOOK_ALIKE_TABLE};\n";
}

// What String.prototype.toLowerCase and toUpperCase do to single code units, in the JavaScript
// engine that builds the page: the estimate's lower-casing must agree with the page's.
function caseSource() {
  const pairs = [];
  const upperOnly = [];
  for (let c = 0; c < 0x10000; c++) {
    if (c >= 0xd800 && c <= 0xdfff) continue;
    const ch = String.fromCharCode(c);
    const lower = ch.toLowerCase();
    if (lower !== ch && ch.toUpperCase() === ch) upperOnly.push(c);
    if (lower === ch) continue;
    if (lower.length === 1) pairs.push([c, lower.charCodeAt(0)]);
    else if (c !== 0x130 || lower !== "i\u0307") throw new Error(`U+${c.toString(16)} lower-cases to ${lower.length} units`);
  }
  const hex = (v) => `0x${v.toString(16)}`;
  return `const CaseMapping LOWER_TABLE[] = {\n${pairs.map(([c, l]) => `{${hex(c)}, ${hex(l)}}`).join(",").replace(/(([^,]*,){12})/g, "$1\n")}\n};\n` +
    "const std::span<const CaseMapping> LOWER_CASE{LOWER_TABLE};\n" +
    `const char16_t UPPER_TABLE[] = {\n${upperOnly.map(hex).join(",").replace(/(([^,]*,){16})/g, "$1\n")}\n};\n` +
    "const std::span<const char16_t> UPPER_CASE{UPPER_TABLE};\n";
}

function main() {
  const [outFile, root, limitText] = process.argv.slice(2);
  if (!outFile || !root) {
    console.error("usage: estimate_data.js OUT.cpp REPOSITORY_ROOT [LIST_LIMIT]");
    process.exit(2);
  }
  const limit = Number(limitText || 0);
  const text = `// Generated by engine/tools/estimate_data.js from the pinned npm packages; not edited by hand.
#include "estimate_data.h"

namespace orvel::estimate {
namespace {
${listsSource(estimateDictionaries(root, limit))}
${graphsSource(estimateGraphs(root))}
${l33tSource(root)}
${caseSource()}
}  // namespace

const EstimateData DATA{LISTS, GRAPHS, LOOK_ALIKES, LOWER_CASE, UPPER_CASE};

}  // namespace orvel::estimate
`;
  fs.mkdirSync(path.dirname(outFile), { recursive: true });
  // Written only when it changed, so a rebuild compiles it only when the lists did.
  if (!fs.existsSync(outFile) || fs.readFileSync(outFile, "utf8") !== text) fs.writeFileSync(outFile, text);
}

if (require.main === module) main();

module.exports = { estimateDictionaries, estimateGraphs };
