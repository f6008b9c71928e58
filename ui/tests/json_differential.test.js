// The engine's JSON reader against JSON.parse: a seeded generator writes a few thousand documents
// (number spellings, escapes, unpaired surrogates, nesting, duplicate names, white space, and
// damaged copies of them); both readers must accept the same ones and read the same values. The
// page's parseVaultInput, where the engine only judges the text and JSON.parse reads it, must give
// the same values and refuse the same documents with the engine's own message.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage } = require("./page_loader");

const SEED = 0x5eed1234;
const DOCUMENTS = 4000;

// mulberry32: small, fast and the same on every machine.
function generator(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  const pick = (list) => list[int(list.length)];
  return { next, int, pick };
}

function documentWriter(rng) {
  const { int, pick, next } = rng;
  const space = () => {
    let s = "";
    while (next() < 0.3) s += pick([" ", "\t", "\n", "\r"]);
    return s;
  };
  const digits = (n) => Array.from({ length: n }, () => String(int(10))).join("");
  const number = () => {
    switch (int(8)) {
      case 0: return pick(["0", "-0", "4", "4.0", "4e0", "40e-1", "1.00663296e8", "100663296"]);
      case 1: return pick(["1e400", "-1e400", "1e-400", "5e-324", "2.2250738585072011e-308", "1.7976931348623157e308"]);
      case 2: return pick(["9007199254740993", "0.1", "1E+2", "1e-7", "123456789012345678901234567890"]);
      case 3: return "-" + (1 + int(9)) + digits(int(25));
      case 4: return digits(1).replace("0", "1") + "." + digits(1 + int(20)) + (next() < 0.5 ? "e" + pick(["", "+", "-"]) + int(330) : "");
      default: return String(int(1000));
    }
  };
  const escapes = ['\\"', "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t", "\\u0000", "\\u001f", "\\u007f",
    "\\u00e9", "\\u2028", "\\uffff", "\\ud83d\\ude00", "\\ud800", "\\udc00", "\\ud800x", "\\udbff\\udbff",
    "\\uDFFF", "\\u0041"];
  const plain = ["a", "B", "z", "0", " ", "é", "€", "😀", "\u2028", "\u007f", "~"];
  const string = () => {
    let s = '"';
    const n = int(8);
    for (let i = 0; i < n; i++) s += next() < 0.4 ? pick(escapes) : pick(plain);
    return s + '"';
  };
  // A small pool of names, so that duplicates are frequent.
  const name = () => pick(['"a"', '"b"', '"10"', '"9"', '"__proto__"', '"\\u0061"', '"é"', '"😀"', '"\\ud800"', '""']);
  const value = (depth) => {
    const kind = depth > 12 ? int(4) : int(7);
    switch (kind) {
      case 0: return number();
      case 1: return string();
      case 2: return pick(["true", "false", "null"]);
      case 3: return number();
      case 4: {
        const n = int(5);
        const items = Array.from({ length: n }, () => space() + value(depth + 1) + space());
        return "[" + (n ? items.join(",") : space()) + "]";
      }
      default: {
        const n = int(6);
        const members = Array.from({ length: n }, () => space() + name() + space() + ":" + space() + value(depth + 1) + space());
        return "{" + (n ? members.join(",") : space()) + "}";
      }
    }
  };
  // A damaged copy: one character dropped, doubled or replaced, or a stray white space. Whole
  // code points, so that no raw unpaired surrogate appears, which UTF-8 cannot carry.
  const damaged = (text) => {
    const chars = Array.from(text);
    const at = int(chars.length + 1);
    const before = chars.slice(0, at).join("");
    switch (int(4)) {
      case 0: return before + chars.slice(at + 1).join("");
      case 1: return before + (chars[at] || "") + chars.slice(at).join("");
      case 2: return before + pick(["\f", "\v", "\u00a0", "'", "+", ".", "e", "\\", "\u0001", ","]) + chars.slice(at + 1).join("");
      default: return before + pick(["\f", "\u00a0", "\u2028", "\ufeff"]) + chars.slice(at).join("");
    }
  };
  return () => {
    const text = space() + value(0) + space();
    return next() < 0.25 ? damaged(text) : text;
  };
}

// JSON.parse's value in canonical form: members sorted by UTF-16 code units, the rest as
// JSON.stringify writes it (which escapes unpaired surrogates and writes the infinities as null).
function canonical(value) {
  if (Array.isArray(value)) return "[" + value.map(canonical).join(",") + "]";
  if (value !== null && typeof value === "object") {
    return "{" + Object.keys(value).sort().map((k) => JSON.stringify(k) + ":" + canonical(value[k])).join(",") + "}";
  }
  return JSON.stringify(value);
}

function viaJsonParse(text) {
  try {
    return canonical(JSON.parse(text));
  } catch {
    return "(refused)";
  }
}

function viaEngine(page, text) {
  try {
    return page.callEngineText("_orvel_canonical_json", [page.utf8(text)]);
  } catch {
    return "(refused)";
  }
}

const NOT_A_VAULT = "Could not parse vault. Drop the .vault.json file or the recovery sheet .txt file.";

// parseVaultInput trims the ECMAScript white space around the input, then reads raw JSON.
function viaParseVaultInput(page, text) {
  try {
    return canonical(page.parseVaultInput(text));
  } catch (err) {
    return err.message === NOT_A_VAULT || err.message === "Paste a vault first" ? "(refused)" : err.message;
  }
}

test("the engine reads every generated document as JSON.parse does", async () => {
  const page = await loadPage();
  const write = documentWriter(generator(SEED));
  const differences = [];
  let accepted = 0;
  for (let i = 0; i < DOCUMENTS; i++) {
    const text = write();
    const expected = viaJsonParse(text);
    if (expected !== "(refused)") accepted++;
    const got = viaEngine(page, text);
    if (got !== expected) differences.push({ document: i, text, expected, got });
    const input = viaParseVaultInput(page, text);
    const expectedInput = viaJsonParse(text.trim());
    if (input !== expectedInput) differences.push({ document: i, text, parseVaultInput: input, expected: expectedInput });
  }
  assert.deepEqual(differences.slice(0, 5), [], `${differences.length} of ${DOCUMENTS} documents read differently`);
  // The generator must exercise both sides, or the comparison proves little.
  assert.ok(accepted > DOCUMENTS / 2 && accepted < DOCUMENTS, `${accepted} of ${DOCUMENTS} accepted`);
});
