// Every file of testdata/vectors/ against the page build of the engine, as the native tests and
// the browser's end-to-end test run them.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("fs");
const path = require("path");
const { loadPage } = require("./page_loader");
const { runVector } = require("./vector_runner");

const VECTORS_DIR = path.join(process.env.ORVEL_TESTDATA || path.resolve(__dirname, "../../testdata"), "vectors");

test("vector set", async (t) => {
  const page = await loadPage();
  const names = fs.readdirSync(VECTORS_DIR).filter((n) => n.endsWith(".txt")).sort();
  assert.ok(names.length > 0, "no vectors found");
  for (const name of names) {
    await t.test(name, () => {
      assert.equal(runVector(fs.readFileSync(path.join(VECTORS_DIR, name), "utf8"), page), null);
    });
  }
});
