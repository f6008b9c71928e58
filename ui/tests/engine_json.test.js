// Values crossing between the page and the engine: the page writes them as JSON.stringify does,
// except for the infinities, and gets back what the engine read, unpaired surrogates included.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage, errorOf } = require("./page_loader");

test("values cross to the engine and back unchanged", async (t) => {
  const page = await loadPage();

  await t.test("written as JSON.stringify writes them", () => {
    const cyclic = {};
    cyclic.self = cyclic;
    const values = [
      { b: 1, a: [1, "x", null, true, false, -0, 0.5] },
      { date: new Date(0), own: { toJSON: (key) => "own " + key } },
      [undefined, () => 1, { skipped: undefined, fn() {}, kept: null }],
      [Object(3), Object("boxed"), Object(false)],
      ["\ud800", "x\udc00", "\ud83d\ude00", "\u2028\u0000"],
    ];
    for (const value of values) assert.equal(page.prettyJSON(value), JSON.stringify(value, null, 2));
    assert.match(errorOf(() => page.canonicalJSON(cyclic)), /circular/);
    assert.equal(page.canonicalJSON(undefined), "null");
  });

  await t.test("infinities stay infinities; stored forms write null", () => {
    const vault = page.parseVaultInput('{"a":1e400,"b":[-1e400],"c":"\\ud800"}');
    assert.ok(vault.a === Infinity && vault.b[0] === -Infinity && vault.c === "\ud800");
    assert.equal(page.canonicalJSON(vault), '{"a":null,"b":[null],"c":"\\ud800"}');
    assert.equal(
      errorOf(() => page.decryptVault({ vault: { schema: -Infinity }, password: "p" })),
      'Unsupported vault schema: "-Infinity" (expected ZEL-KOVA-TR-VAULT-V2 or ZEL-KOVA-TR-VAULT-V1)',
    );
  });
});
