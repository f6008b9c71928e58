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

  // The engine finds the document in the input's UTF-8 and the page reads it from its own string:
  // characters of every width before and inside it must not move the place it is read from.
  await t.test("parseVaultInput reads the document where the engine found it", () => {
    const doc = { a: "é€😀", b: [1, "\u2028"] };
    const json = JSON.stringify(doc);
    const sheet = (before) =>
      `${before}\n----- BEGIN ZEL-KOVA-TR VAULT -----\n${json}\n----- END ZEL-KOVA-TR VAULT -----\n😀`;
    const rows = [
      ["raw JSON", json, doc],
      ["raw JSON in ECMAScript white space", "\ufeff\u00a0\u2028 " + json + "\u3000\n", doc],
      ["a sheet after wide characters", sheet("é€😀😀 kept 😀"), doc],
      ["a text form", page.vaultTextForm(doc), doc],
      ["an unpaired surrogate typed raw, as U+FFFD", '{"a":"\ud800","b":"😀\udc00x"}', { a: "\ufffd", b: "😀\ufffdx" }],
      ["an unpaired surrogate before a sheet", sheet("\udbff😀"), doc],
    ];
    for (const [name, input, expected] of rows) {
      assert.deepEqual(JSON.parse(JSON.stringify(page.parseVaultInput(input))), expected, name);
    }
  });

  // The input is encoded straight into the engine's memory, which has room for the cap and no
  // more: at the cap the engine reads it, one byte over (however the characters fall) is refused.
  await t.test("pasted input is measured in UTF-8 against the cap", () => {
    const cap = page.MAX_VAULT_INPUT_BYTES;
    const notAVault = "Could not parse vault. Drop the .vault.json file or the recovery sheet .txt file.";
    const rows = [
      ["spaces up to the cap", " ".repeat(cap), "Paste a vault first"],
      ["a two-byte character past it", " ".repeat(cap - 1) + "é", page.VAULT_INPUT_TOO_LARGE],
      ["a four-byte character ending at it", " ".repeat(cap - 4) + "😀", notAVault],
      ["a four-byte character past it", " ".repeat(cap - 3) + "😀", page.VAULT_INPUT_TOO_LARGE],
      ["three-byte characters past it", "€".repeat(Math.floor(cap / 3) + 1), page.VAULT_INPUT_TOO_LARGE],
    ];
    for (const [name, input, expected] of rows) {
      assert.equal(errorOf(() => page.parseVaultInput(input)), expected, name);
      assert.equal(errorOf(() => page.openVaultInput(input, "phrase")), expected, name);
    }
  });

  // A file's text is counted by the file's size: within the cap, bytes that were not UTF-8 (each
  // now a U+FFFD of three bytes) are judged however long the text has grown; over the cap, a file
  // is refused whatever its text.
  await t.test("a file's text is measured by the file's size", () => {
    const cap = page.MAX_VAULT_INPUT_BYTES;
    const notAVault = "Could not parse vault. Drop the .vault.json file or the recovery sheet .txt file.";
    const strayBytes = 11 * 1024 * 1024;
    const rows = [
      ["11 MiB of bytes that are not UTF-8", "\ufffd".repeat(strayBytes), strayBytes, notAVault],
      ["a file over the cap with a short text", "{}", cap + 1, page.VAULT_INPUT_TOO_LARGE],
    ];
    for (const [name, input, size, expected] of rows) {
      assert.equal(errorOf(() => page.parseVaultInput(input, size)), expected, name);
      assert.equal(errorOf(() => page.checkInputWithoutPhrase(input, size)), expected, name);
      assert.equal(errorOf(() => page.openVaultInput(input, "phrase", undefined, size)), expected, name);
    }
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
