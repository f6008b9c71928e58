// The shared case tables under testdata/, run against the page build of the engine: the same rows
// the native tests run, so the two builds cannot drift apart on a vault.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const {
  loadPage, readTestJson, readTestText, errorOf, hex, fromHex,
} = require("./page_loader");

const cases = readTestJson("engine_cases.json");

// Lock options from a table row: *Hex members become bytes under their page names.
function lockOptionsFrom(row) {
  const opts = {};
  for (const [key, value] of Object.entries(row)) {
    if (key.endsWith("Hex")) opts[key.slice(0, -3)] = fromHex(value);
    else opts[key] = value;
  }
  return opts;
}

// What a failing call threw: the engine's message and code; null when it did not throw.
function failureOf(fn) {
  try {
    fn();
    return null;
  } catch (err) {
    return { message: err.message, code: err.code };
  }
}

function katRow(layout) {
  return cases.kat.find((k) => k.layout === layout);
}

test("shared case tables", async (t) => {
  const page = await loadPage();

  await t.test("known-answer vaults lock to the checked-in bytes and open again", () => {
    for (const k of cases.kat) {
      const opts = lockOptionsFrom(k.options);
      const vault = k.layout === "v2" ? page.encryptVaultV2(opts) : page.encryptVaultV1(opts);
      assert.equal(page.prettyJSON(vault), readTestText(k.file), k.layout);
      const opened = page.decryptVault({ vault: JSON.parse(readTestText(k.file)), password: k.options.password });
      assert.ok(opened === k.options.plaintext, `${k.layout} opens to its message`);
    }
  });

  await t.test("lock rows", () => {
    for (const c of cases.lock) {
      const failure = failureOf(() => page.encryptVault(lockOptionsFrom(c.options)));
      assert.deepEqual(failure, { message: c.error, code: c.code }, c.name);
    }
  });

  // Opening's failures are the vector set's (vectors.test.js); here only what no file can hold.
  await t.test("an absent vault", () => {
    assert.equal(errorOf(() => page.decryptVault({ password: "x" })), "Vault malformed: not an object");
    assert.equal(errorOf(() => page.decryptVault(undefined)), "Vault malformed: not an object");
  });

  await t.test("canonical JSON of values read by the page", () => {
    for (const c of cases.canonical) {
      assert.equal(page.canonicalJSON(JSON.parse(c.json)), c.canonical, c.name);
    }
  });

  // The text form hands its payload to the engine's JSON reader untrimmed and unreplaced.
  await t.test("the JSON reader refuses what JSON.parse refuses", () => {
    for (const text of cases.jsonErrors) {
      const input = page.VAULT_TEXT_PREFIX_V2 + Buffer.from(text, "utf8").toString("base64url");
      assert.notEqual(errorOf(() => page.parseVaultInput(input)), null, JSON.stringify(text));
    }
  });

  await t.test("base64url and UTF-8", () => {
    for (const c of cases.b64urlDecode) {
      if ("error" in c) assert.equal(errorOf(() => page.b64urlDecode(c.text)), c.error, c.text);
      else assert.equal(hex(page.b64urlDecode(c.text)), c.hex, c.text);
    }
    for (const c of cases.b64urlEncode) assert.equal(page.b64urlEncode(fromHex(c.hex)), c.text, c.hex);
    for (const c of cases.fromUtf8) {
      if (c.error) assert.notEqual(errorOf(() => page.fromUtf8(fromHex(c.hex))), null, c.hex);
      else assert.equal(page.fromUtf8(fromHex(c.hex)), c.text, c.hex);
    }
    // The repair rows are what the platform's own decoder does, so the engine repairs as pages do.
    const repairing = new TextDecoder("utf-8", { ignoreBOM: true });
    for (const c of cases.utf8Repair) {
      assert.equal(hex(Buffer.from(repairing.decode(fromHex(c.hex)), "utf8")), c.repairedHex, c.name);
    }
  });

  await t.test("vault input forms", () => {
    for (const c of readTestJson("input_cases.json")) {
      let value;
      const error = errorOf(() => { value = page.parseVaultInput(c.input); });
      if ("error" in c) assert.equal(error, c.error, c.name);
      else assert.ok(error === null && page.canonicalJSON(value) === c.canonical, `${c.name}: ${error}`);
    }
  });

  await t.test("phrase strength", () => {
    for (const c of readTestJson("strength_cases.json")) {
      const r = page.passwordStrength(c.phrase);
      assert.ok(r.score === c.score && r.label === c.label, `row ${JSON.stringify(c.label)} scored ${r.score}`);
      // The lock gate opens exactly at the minimum score and refuses in the window's words.
      const gate = page.strengthGate(c.phrase);
      const passes = c.score >= page.MIN_STRENGTH_SCORE;
      assert.ok(gate.score === c.score && gate.passes === passes && (gate.refusal === "") === passes,
        `row ${JSON.stringify(c.label)}: gate ${gate.passes} at score ${gate.score}`);
    }
    assert.equal(page.strengthGate("abcdefgh").refusal,
      "Phrase is too weak to lock. Use 4+ random words or click the generator button.");
  });

  await t.test("recovery sheets match the golden sheets", () => {
    const golden = [["v2", "sheet_v2.txt", "vault-2026-03-01.vault.json"], ["v1", "sheet_v1.txt", "vault-2025-11-30.vault.json"]];
    for (const [layout, sheetFile, downloadName] of golden) {
      const vault = JSON.parse(readTestText(katRow(layout).file));
      const sheet = page.buildRecoverySheet(vault, downloadName, page.computeEnvelopeId(vault));
      assert.equal(sheet, readTestText(sheetFile), sheetFile);
      assert.equal(page.canonicalJSON(page.parseVaultInput(sheet)), page.canonicalJSON(vault));
    }
  });
});
