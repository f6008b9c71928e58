// A corpus of phrases for comparing the engine's guess estimate with the maintained estimator:
// common passwords and their variants, random words, sentences, dates, keyboard walks, repeats,
// sequences and non-ASCII text, drawn from a fixed seed so every run holds the same phrases.
"use strict";

const path = require("path");
const { estimateDictionaries, estimateGraphs } = require("../../engine/tools/estimate_data");

const ROOT = path.resolve(__dirname, "../..");

// mulberry32: small, fast, and the same everywhere.
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const SENTENCES = [
  "the quick brown fox jumps over the lazy dog",
  "It was the best of times, it was the worst of times.",
  "To be, or not to be: that is the question.",
  "My dog's name is Rex and he was born in 2015!",
  "I love you more than yesterday, less than tomorrow",
  "correct horse battery staple",
  "Never gonna give you up, never gonna let you down",
  "all work and no play makes jack a dull boy",
  "she sells sea shells by the sea shore",
  "Four score and seven years ago our fathers brought forth",
];

const NON_ASCII = [
  "fiancé", "FIANCÉ", "naïve café", "Grüße aus Köln", "straße", "STRASSE", "ÆØÅ æøå", "Ærøskøbing",
  "пароль", "ПАРОЛЬ", "Привет мир", "κωδικός", "ΣΟΦΙΑ", "كلمة السر", "パスワード", "密码123", "비밀번호",
  "😀😀😀😀", "🔒 my vault 🔑", "I ❤ NY", "İstanbul", "KELVIN", "ﬁnal ﬂight", "e\u0301le\u0301phant",
  "\u00bfque?", "\u00d7\u00f7", "ÀÉÎÕÜ", "àéîõü", "Ça va très bien", "ÿes", "\ufffd\ufffd\ufffd",
  "\ud83d\ude00abc\ud83d\ude00", "tab\tseparated\twords", "line\nbreak", "cr\r\nlf", "\u2028\u2029",
  "\u00a0nbsp\u00a0words\u00a0", "12\u00a012\u00a01999", "01\u200002\u20001990",
];

const SEPARATORS = ["", " ", "-", "_", ".", "/", ",", ":", "|", "\\"];
const LOOK_ALIKES = { a: ["4", "@"], e: ["3"], i: ["1", "!"], o: ["0"], s: ["$", "5"], t: ["7", "+"], l: ["1", "|"], g: ["9"], b: ["8"] };

function corpus() {
  const rand = random(20261217);
  const pick = (list) => list[Math.floor(rand() * list.length)];
  const int = (lo, hi) => lo + Math.floor(rand() * (hi - lo + 1));
  const lists = estimateDictionaries(ROOT);
  const passwords = lists["passwords-common"];
  const words = lists["commonWords-en"].filter((w) => /^[a-z]+$/.test(w));
  const names = lists["firstnames-en"];
  const surnames = lists["lastnames-en"];
  const wiki = lists["wikipedia-en"];
  const diceware = lists["diceware-common"];
  const out = [];
  const add = (p) => out.push(p);

  const capitalize = (w) => w.charAt(0).toUpperCase() + w.slice(1);
  const leet = (w, all) => [...w].map((c) => (LOOK_ALIKES[c] && (all || rand() < 0.5) ? pick(LOOK_ALIKES[c]) : c)).join("");
  const variants = [
    (w) => w, capitalize, (w) => w.toUpperCase(), (w) => [...w].reverse().join(""),
    (w) => leet(w, true), (w) => leet(w, false), (w) => capitalize(leet(w, false)),
    (w) => w + int(0, 99), (w) => w + int(1950, 2030), (w) => w + "!", (w) => w + "123",
    (w) => int(1, 9) + w, (w) => w + w, (w) => w.slice(0, -1) + w.slice(-1).toUpperCase(),
    (w) => w + "-" + w, (w) => capitalize(w) + int(0, 9999) + "!",
  ];

  // Common passwords: the most frequent as they are, then a spread of ranks with variants.
  passwords.slice(0, 250).forEach(add);
  for (let n = 0; n < 450; n++) add(pick(variants)(pick(passwords)));
  for (let n = 0; n < 150; n++) add(pick(variants)(pick(words)));
  for (let n = 0; n < 100; n++) add(pick(variants)(pick(names)));
  for (let n = 0; n < 60; n++) add(pick(variants)(pick(wiki)));

  // Random words, joined in the ways people join them.
  for (let n = 0; n < 250; n++) {
    const count = int(2, 5);
    const sep = pick(SEPARATORS);
    const source = pick([words, words, diceware, names, surnames, wiki]);
    let parts = Array.from({ length: count }, () => pick(source));
    if (rand() < 0.2) parts = parts.map(capitalize);
    let phrase = parts.join(sep);
    if (rand() < 0.2) phrase += pick(SEPARATORS) + int(0, 99);
    add(phrase);
  }
  // Series of words (one two three, monday tuesday).
  const series = Object.entries(lists).filter(([name]) => /^(cardinal|ordinal|days|months|planets|rainbow|seasons|zodiac|directions)/.test(name));
  for (let n = 0; n < 80; n++) {
    const [, list] = pick(series);
    const start = int(0, list.length - 2);
    const run = list.slice(start, start + int(2, 4));
    add(run.map((w, k) => (rand() < 0.4 && k > 0 ? capitalize(w) : w)).join(pick(["", " ", "-", "_", "."])));
  }

  // Sentences, whole and cut.
  for (const s of SENTENCES) {
    add(s);
    add(s.replace(/ /g, ""));
    add(s.slice(0, int(8, s.length)));
  }
  for (let n = 0; n < 60; n++) {
    add(Array.from({ length: int(4, 12) }, () => pick(words)).join(" ") + pick(["", ".", "!", "?"]));
  }

  // Dates and years.
  const pad = (v) => String(v).padStart(2, "0");
  for (let n = 0; n < 200; n++) {
    const d = int(0, 33);
    const m = int(0, 13);
    const y = int(1000, 2060);
    const yy = pad(y % 100);
    const sep = pick(["", "", "/", "-", ".", "_", " ", "\\", "\t"]);
    const forms = [
      `${pad(d)}${sep}${pad(m)}${sep}${y}`, `${d}${sep}${m}${sep}${yy}`, `${y}${sep}${pad(m)}${sep}${pad(d)}`,
      `${m}${sep}${d}${sep}${y}`, `${pick(words)}${y}`, `${y}`, `${pad(d)}${pad(m)}${yy}`, `${d}${m}${y}`,
      `${pick(names)}${sep}${pad(d)}${sep}${pad(m)}${sep}${yy}`,
    ];
    add(pick(forms));
  }

  // Keyboard walks on each layout, some with shifted keys and turns.
  const graphs = estimateGraphs(ROOT);
  for (let n = 0; n < 200; n++) {
    const graph = graphs[pick(Object.keys(graphs))];
    let key = pick(Object.keys(graph));
    let walk = key;
    let direction = int(0, 5);
    for (let len = int(3, 14); walk.length < len;) {
      if (rand() < 0.25) direction = int(0, graph[key].length - 1);
      const next = graph[key][direction];
      if (!next) {
        direction = int(0, graph[key].length - 1);
        continue;
      }
      const ch = next.length > 1 && rand() < 0.2 ? next[1] : next[0];
      walk += ch;
      key = next[0];
    }
    add(rand() < 0.3 ? walk + pick(SEPARATORS) + pick(words) : walk);
  }

  // Repeats and sequences.
  for (let n = 0; n < 150; n++) {
    const unit = pick([pick(words), pick(passwords), String.fromCharCode(int(33, 126)), "ab", "123", "xy!"]);
    const seqStart = int(32, 120);
    const step = pick([1, -1, 2, -2, 3, 5, 7]);
    const seq = Array.from({ length: int(3, 12) }, (_, k) => String.fromCharCode(Math.max(32, seqStart + k * step))).join("");
    const forms = [unit.repeat(int(2, 6)), (unit + " ").repeat(int(2, 5)), seq, seq + unit, unit + seq + unit,
      `${unit}${int(0, 9)}`.repeat(int(2, 3)), unit.repeat(int(2, 3)) + seq];
    add(pick(forms));
  }

  // Non-ASCII text, alone and among words.
  for (const s of NON_ASCII) {
    add(s);
    add(`${pick(words)} ${s} ${int(0, 99)}`);
  }
  for (let n = 0; n < 100; n++) {
    const pool = "àáâãäåæçèéêëìíîïñòóôõöøùúûüýÿßÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÑÒÓÔÕÖØÙÚÛÜÝабвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДΑΒΓΔΣσςαβγ中文字😀🔑İıKſ";
    const chars = [...pool];
    add(Array.from({ length: int(1, 16) }, () => pick(chars)).join(""));
  }

  // Random characters, short to past the estimated length, and a few edges.
  for (let n = 0; n < 80; n++) {
    const length = n < 8 ? pick([100, 255, 256, 257, 300, 600]) : pick([1, 2, 5, 8, 12, 16, 24, 40]);
    add(Array.from({ length }, () => String.fromCharCode(int(32, 126))).join(""));
  }
  ["", " ", "  ", "a", "A", "\n", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "a".repeat(1000), "ab".repeat(500),
    "password ".repeat(120), "1 2 3 4 5 6", "the the the the the", "a a a a a"].forEach(add);
  // Long phrases made of many patterns.
  for (let n = 0; n < 8; n++) {
    add(Array.from({ length: int(20, 60) }, () => pick([pick(words), pick(passwords), String(int(0, 9999))])).join(pick(SEPARATORS)));
  }
  return out;
}

module.exports = { corpus };
