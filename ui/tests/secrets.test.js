// Secrets hygiene of the page build: after a lock, a successful open and failed opens, neither the
// engine's linear memory nor the crypto library's holds the phrase's bytes, the wrap key or the
// vault key. Failure messages name what leaked and where, never the bytes themselves.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage, errorOf, pageBytes } = require("./page_loader");

const PHRASE = "hygiene-check: phrase that must vanish 7f3a";
const WRONG_PHRASE = "hygiene-check: the wrong phrase, also gone 19c4";
const OPS = 1;
const MEM = 8388608;
const salt = () => new Uint8Array(16).map((_, i) => 0xa0 + i);
const VAULT_KEY = new Uint8Array(32).map((_, i) => (i * 37 + 11) & 0xff);

function heapsOf(page) {
  return {
    engine: Buffer.from(page.pageEngine.HEAPU8.buffer),
    "crypto library": Buffer.from(page.sodium.libsodium.HEAPU8.buffer),
  };
}

// Names of the secrets found, as "secret in heap".
function leaks(page, secrets) {
  const found = [];
  for (const [heapName, heap] of Object.entries(heapsOf(page))) {
    for (const [name, bytes] of Object.entries(secrets)) {
      if (heap.indexOf(Buffer.from(bytes)) !== -1) found.push(`${name} in ${heapName} memory`);
    }
  }
  return found;
}

test("no phrase or key is left in either module's memory", async (t) => {
  // Expected keys come from a second page, so that deriving them leaves nothing in the first.
  const reference = await loadPage();
  const derive = (phrase) => reference.sodium.crypto_pwhash(32, phrase, pageBytes(reference, salt()), OPS, MEM,
    reference.sodium.crypto_pwhash_ALG_ARGON2ID13);
  const secrets = {
    phrase: Buffer.from(PHRASE, "utf8"),
    "wrong phrase": Buffer.from(WRONG_PHRASE, "utf8"),
    "wrap key": derive(PHRASE),
    "wrap key of the wrong phrase": derive(WRONG_PHRASE),
    "vault key": VAULT_KEY,
  };

  const page = await loadPage();
  const passedKey = VAULT_KEY.slice();
  const vault = page.encryptVault({
    plaintext: "m", password: PHRASE, mode: "self", salt: salt(), vaultKey: passedKey, opslimit: OPS, memlimit: MEM,
  });

  await t.test("after a lock", () => {
    assert.ok(passedKey.every((b) => b === 0), "the vault key passed in is wiped");
    assert.deepEqual(leaks(page, secrets), []);
  });

  await t.test("after a successful open", () => {
    assert.ok(page.decryptVault({ vault, password: PHRASE }) === "m");
    assert.deepEqual(leaks(page, secrets), []);
  });

  await t.test("after a wrong phrase and a tampered content", () => {
    assert.equal(errorOf(() => page.decryptVault({ vault, password: WRONG_PHRASE })),
      "Could not decrypt: wrong phrase or tampered vault");
    const tampered = structuredClone(vault);
    const ct = Buffer.from(tampered.content.ciphertext, "base64url");
    ct[0] ^= 1;
    tampered.content.ciphertext = ct.toString("base64url");
    assert.equal(errorOf(() => page.decryptVault({ vault: tampered, password: PHRASE })),
      "Could not decrypt: vault content was tampered with");
    assert.deepEqual(leaks(page, secrets), []);
  });

  // The strength meter sees every keystroke of a phrase; a generated phrase is a phrase too.
  await t.test("after scoring a phrase and generating one", () => {
    page.passwordStrength(PHRASE);
    page.strengthGate(PHRASE);
    const generated = page.generatePassphrase();
    assert.deepEqual(leaks(page, {
      phrase: secrets.phrase,
      "phrase as UTF-16": Buffer.from(PHRASE, "utf16le"),
      "generated phrase": Buffer.from(generated, "utf8"),
    }), []);
  });

  // The check can see a leak: the library's own wrapper frees its output unwiped.
  await t.test("the scan finds what the library's wrapper leaves behind", () => {
    page.sodium.crypto_pwhash(32, PHRASE, pageBytes(page, salt()), OPS, MEM, page.sodium.crypto_pwhash_ALG_ARGON2ID13);
    assert.deepEqual(leaks(page, { "wrap key": secrets["wrap key"] }), ["wrap key in crypto library memory"]);
  });
});
