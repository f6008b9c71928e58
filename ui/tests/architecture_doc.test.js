// docs/ARCHITECTURE.md's table of what the controllers share, held against the page's sources:
// every global it names is defined where it says, and every global that one script defines and
// another uses is in the table. The engine API's row stands for all of engine_api.js.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("fs");
const path = require("path");

const ROOT = path.resolve(__dirname, "../..");
const SOURCES = path.join(ROOT, "ui/src");
const ENGINE_API = "engine_api.js";

// The page's scripts by file name, comments left out so that a name in a comment is no use.
function pageScripts() {
  const scripts = {};
  for (const dir of [SOURCES, path.join(SOURCES, "controllers")]) {
    for (const name of fs.readdirSync(dir).filter((n) => n.endsWith(".js"))) {
      const text = fs.readFileSync(path.join(dir, name), "utf8");
      scripts[name] = text.replace(/\/\*[\s\S]*?\*\//g, "").replace(/(^|[^:'"\\])\/\/.*$/gm, "$1");
    }
  }
  return scripts;
}

// Names a classic script defines at its top level: `function name` and `var name` at the line start.
function topLevelNames(text) {
  return [...text.matchAll(/^(?:function|var)\s+([A-Za-z_$][\w$]*)/gm)].map((m) => m[1]);
}

function uses(text, name) {
  return new RegExp(`(?<![\\w$.])${name.replace(/\$/g, "\\$")}(?![\\w$])`).test(text);
}

// The rows of the table under "What the controllers share": [names, file].
function documentedGlobals() {
  const doc = fs.readFileSync(path.join(ROOT, "docs/ARCHITECTURE.md"), "utf8");
  const section = doc.split(/^## /m).find((s) => s.startsWith("What the controllers share"));
  assert.ok(section, "the section is there");
  const rows = section.split("\n").filter((line) => line.startsWith("| `"));
  return rows.map((row) => {
    const [names, file] = row.split("|").slice(1, 3);
    return { names: [...names.matchAll(/`([^`]+)`/g)].map((m) => m[1]), file: file.match(/`([^`]+)`/)[1] };
  });
}

test("the architecture note's table of shared globals matches the page's scripts", async (t) => {
  const scripts = pageScripts();
  const rows = documentedGlobals();

  await t.test("every named global is defined in the file named beside it", () => {
    const wrong = [];
    for (const { names, file } of rows) {
      // Scripts built from outside ui/src (the crypto library) are not checked here.
      if (!(file in scripts)) continue;
      const defined = topLevelNames(scripts[file]);
      for (const name of names) if (!defined.includes(name)) wrong.push(`${name} (not in ${file})`);
    }
    assert.deepEqual(wrong, []);
  });

  await t.test("every global used across scripts is named", () => {
    const named = new Set(rows.flatMap((r) => r.names));
    const missing = [];
    for (const [file, text] of Object.entries(scripts)) {
      if (file === ENGINE_API) continue;
      for (const name of topLevelNames(text)) {
        const usedBy = Object.keys(scripts).filter((other) => other !== file && uses(scripts[other], name));
        if (usedBy.length > 0 && !named.has(name)) missing.push(`${name} (${file}, used by ${usedBy.join(", ")})`);
      }
    }
    assert.deepEqual(missing, []);
  });
});
