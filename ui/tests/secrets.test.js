// Secrets hygiene of the page build: after a lock, a successful open and failed opens, neither the
// engine's linear memory nor the crypto library's holds the phrase's bytes, the wrap key or the
// vault key; the same for the background worker's own engine and crypto library after its jobs.
// Failure messages name what leaked and where, never the bytes themselves.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage, loadWorker, errorOf, pageBytes } = require("./page_loader");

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

// Wrap keys as the engine derives them, computed in a page of their own so that deriving them
// leaves nothing in the page under test.
function wrapKeyDeriver(reference) {
  return (phrase) => reference.sodium.crypto_pwhash(32, phrase, pageBytes(reference, salt()), OPS, MEM,
    reference.sodium.crypto_pwhash_ALG_ARGON2ID13);
}

test("no phrase or key is left in either module's memory", async (t) => {
  // Expected keys come from a second page, so that deriving them leaves nothing in the first.
  const reference = await loadPage();
  const derive = wrapKeyDeriver(reference);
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

  // The strength meter and the guess estimate see every keystroke of a phrase; a generated phrase
  // is a phrase too.
  await t.test("after scoring a phrase, estimating it and generating one", () => {
    page.passwordStrength(PHRASE);
    page.strengthGate(PHRASE);
    page.phraseEstimateWords(PHRASE);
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

// The worker gets the phrase and the message inside its job message and nothing else; after each
// kind of job its memories must be as clean as the page's.
test("no phrase, message or key is left in the background worker's memories", async (t) => {
  const MESSAGE = "hygiene-check: the message, also gone 5be2";
  const reference = await loadPage();
  const derive = wrapKeyDeriver(reference);
  const secrets = {
    phrase: Buffer.from(PHRASE, "utf8"),
    "wrong phrase": Buffer.from(WRONG_PHRASE, "utf8"),
    message: Buffer.from(MESSAGE, "utf8"),
    "wrap key": derive(PHRASE),
    "wrap key of the wrong phrase": derive(WRONG_PHRASE),
  };

  const worker = await loadWorker();
  assert.deepEqual(worker.start.map((m) => m.type), ["ready"]);
  const locked = worker.send({
    id: 1, kind: "lock", message: MESSAGE, phrase: PHRASE, mode: "self", salt: salt(), opslimit: OPS, memlimit: MEM,
  });

  await t.test("after a lock", () => {
    assert.deepEqual(locked.map((m) => m.type), ["deriving", "done"]);
    assert.deepEqual(locked[0], { id: 1, type: "deriving", opslimit: OPS, memlimit: MEM });
    assert.deepEqual(leaks(worker.context, secrets), []);
  });

  const input = locked[1].answer.pretty;
  await t.test("after an open", () => {
    const opened = worker.send({ id: 2, kind: "open", input, phrase: PHRASE });
    assert.ok(opened.at(-1).type === "done" && opened.at(-1).answer.message === MESSAGE, "the open gives the message back");
    assert.deepEqual(leaks(worker.context, secrets), []);
  });

  await t.test("after a wrong phrase", () => {
    const refused = worker.send({ id: 3, kind: "open", input, phrase: WRONG_PHRASE });
    assert.deepEqual(refused.at(-1), { id: 3, type: "error", message: "Could not decrypt: wrong phrase or tampered vault" });
    assert.deepEqual(leaks(worker.context, secrets), []);
  });
});
