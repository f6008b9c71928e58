// Start-up of the page engine: engineReady resolves only on the crypto library's WebAssembly build
// and refuses to start on its pure-JavaScript fallback; and what the page API takes and gives at
// its edges (byte views, errors, constants).
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("child_process");
const path = require("path");
const vm = require("vm");
const { createPageContext, runScript, loadPage, errorOf } = require("./page_loader");

// How engineReady settles when the crypto library cannot instantiate its WebAssembly.
function probeFallback(library) {
  const out = execFileSync(process.execPath, [path.join(__dirname, "fallback_probe.js"), library],
    { env: process.env, encoding: "utf8" });
  return JSON.parse(out);
}

test("engineReady refuses the crypto library's pure-JavaScript fallback", () => {
  assert.deepEqual(probeFallback("bundled"), {
    sodium: "Crypto library could not start on WebAssembly",
    engine: "Crypto library could not start on WebAssembly",
    lockError: "Crypto module is not ready",
  });
});

test("engineReady also refuses an unbundled library that fell back silently", () => {
  assert.deepEqual(probeFallback("unbundled"), {
    sodium: "ready",
    engine: "Crypto library is not running on WebAssembly",
    lockError: "Crypto module is not ready",
  });
});

test("engineReady rejects when the crypto library is missing", async () => {
  const page = createPageContext();
  runScript(page, "chat.js");
  await assert.rejects(page.engineReady, { message: "Crypto library failed to load" });
});

test("the page API at its edges", async (t) => {
  const page = await loadPage();

  await t.test("the self-test passes, twice", () => {
    assert.equal(page.runSelfTest(), undefined);
    assert.equal(page.runSelfTest(), undefined);
  });

  await t.test("failures are the page's own Error objects with the engine's message", () => {
    let caught;
    try {
      page.decryptVault({ vault: 42, password: "p" });
    } catch (err) {
      caught = err;
    }
    assert.ok(caught instanceof vm.runInContext("Error", page));
    assert.equal(caught.message, "Vault malformed: not an object");
  });

  // Views into a larger buffer carry only their own bytes, wherever they start.
  await t.test("byte views are read from their offset", () => {
    const big = new Uint8Array(64).map((_, i) => i);
    const salt = big.subarray(3, 19);
    const vault = page.encryptVault({ plaintext: "m", password: "p", mode: "self", salt, opslimit: 1, memlimit: 8388608 });
    assert.equal(vault.kdf.salt, Buffer.from(salt).toString("base64url"));
    assert.equal(page.b64urlEncode(big.subarray(1, 2)), "AQ");
    assert.equal(page.fromUtf8(new Uint8Array([0x78, 0xc3, 0xa9]).subarray(1)), "é");
  });

  // The largest message crosses into the engine and back whole; one byte more is refused there.
  await t.test("a message of exactly 256 KiB locks and opens; one byte more is refused", () => {
    const quick = { mode: "self", password: "p", opslimit: 1, memlimit: 8388608 };
    const largest = "é".repeat(page.MAX_PLAINTEXT_BYTES / 2);
    const vault = page.encryptVault({ ...quick, plaintext: largest });
    assert.ok(page.decryptVault({ vault, password: "p" }) === largest);
    assert.equal(errorOf(() => page.encryptVault({ ...quick, plaintext: largest + "x" })),
      "Message too large (max 256 KiB)");
  });

  await t.test("constants and presets as the controllers walk them", () => {
    assert.deepEqual(Object.keys(page.LOCK_PRESETS), ["quick", "strong", "vault"]);
    assert.deepEqual({ ...page.LOCK_PRESETS.quick }, { opslimit: 1, memlimit: 33554432, label: "Quick lock", hint: "about 1 second" });
    assert.ok(Object.isFrozen(page.LOCK_PRESETS) && Object.isFrozen(page.LOCK_PRESETS.strong));
    assert.equal(page.PASSPHRASE_WORDS.split(/\s+/).length, 180);
    assert.equal(typeof page.MAX_PLAINTEXT_BYTES, "number");
  });
});
