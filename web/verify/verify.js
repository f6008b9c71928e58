// The verification page's logic: fetches the integrity record, its minisign signature and every
// file the record lists from this page's own origin, checks the signature with the public key the
// page carries, and compares each file's size and SHA-256 with the record.
"use strict";

(function () {
  const RECORD_URL = "../integrity.json";
  const SIGNATURE_URL = "../integrity.json.minisig";
  const FILES_URL = "../chat/";
  // A record names plain files of one folder, never a path.
  const FILE_NAME = /^[A-Za-z0-9][A-Za-z0-9._-]*$/;
  const SHA256_HEX = /^[0-9a-f]{64}$/;
  // Far above any record and signature ever published (a few hundred bytes, six files): a server
  // that sends more is refused before the page spends time or memory on it.
  const MAX_RECORD_BYTES = 64 * 1024;
  const MAX_SIGNATURE_BYTES = 16 * 1024;
  const MAX_RECORD_FILES = 64;
  const MAX_FILE_BYTES = 64 * 1024 * 1024;
  // What the assembler appends to the signed note: the moment of signing.
  const SIGNED_AT = /, signed (\d{4}-\d{2}-\d{2})T(\d{2}:\d{2}):\d{2}(?:\.\d+)?Z$/;
  const TOO_LARGE = Symbol("too large");

  const $ = (id) => document.getElementById(id);

  function base64Bytes(text) {
    const binary = atob(text.trim());
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  function latin1(bytes) {
    return String.fromCharCode(...bytes);
  }

  function hex(bytes) {
    return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  }

  function sameBytes(a, b) {
    return a.length === b.length && a.every((byte, i) => byte === b[i]);
  }

  // A minisign public key: "Ed", an 8-byte key id and the 32-byte Ed25519 key.
  function parsePublicKey(text) {
    const bytes = base64Bytes(text);
    if (bytes.length !== 42 || latin1(bytes.subarray(0, 2)) !== "Ed") {
      throw new Error("not a minisign public key");
    }
    return { keyId: bytes.subarray(2, 10), key: bytes.subarray(10) };
  }

  // A minisign signature file: an untrusted comment; the algorithm ("ED": the signature covers
  // the BLAKE2b-512 of the file, "Ed": the file itself), key id and signature; the trusted
  // comment; and the global signature over the signature and the trusted comment.
  function parseSignature(text) {
    const lines = text.split("\n").map((line) => line.replace(/\r$/, ""));
    const TRUSTED = "trusted comment: ";
    if (lines.length < 4 || !lines[0].startsWith("untrusted comment:") ||
        !lines[2].startsWith(TRUSTED)) {
      throw new Error("not a minisign signature");
    }
    const signature = base64Bytes(lines[1]);
    const globalSignature = base64Bytes(lines[3]);
    if (signature.length !== 74 || globalSignature.length !== 64) {
      throw new Error("not a minisign signature");
    }
    return {
      algorithm: latin1(signature.subarray(0, 2)),
      keyId: signature.subarray(2, 10),
      signature: signature.subarray(10),
      trustedComment: lines[2].slice(TRUSTED.length),
      globalSignature,
    };
  }

  // Returns null when the signature is good, else why it is not.
  function signatureProblem(sodium, publicKey, signature, recordBytes) {
    if (!sameBytes(signature.keyId, publicKey.keyId)) {
      return "it was made with a different key than the one shown below";
    }
    let signed;
    if (signature.algorithm === "ED") signed = sodium.crypto_generichash(64, recordBytes, null);
    else if (signature.algorithm === "Ed") signed = recordBytes;
    else return "it uses a signature algorithm this page does not know";
    if (!sodium.crypto_sign_verify_detached(signature.signature, signed, publicKey.key)) {
      return "the record is not the one that was signed";
    }
    const comment = new TextEncoder().encode(signature.trustedComment);
    const withComment = new Uint8Array(signature.signature.length + comment.length);
    withComment.set(signature.signature);
    withComment.set(comment, signature.signature.length);
    if (!sodium.crypto_sign_verify_detached(signature.globalSignature, withComment, publicKey.key)) {
      return "its signed note was changed";
    }
    return null;
  }

  function parseRecord(bytes) {
    const record = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
    if (record && Array.isArray(record.files) && record.files.length > MAX_RECORD_FILES) {
      throw new RecordRefused(`the integrity record lists ${record.files.length} files, more than ` +
        `any Orvel record (at most ${MAX_RECORD_FILES})`);
    }
    const huge = record && Array.isArray(record.files) &&
      record.files.find((f) => f && Number.isSafeInteger(f.size) && f.size > MAX_FILE_BYTES);
    if (huge) {
      throw new RecordRefused(`the integrity record gives a file of ${huge.size} bytes, more than ` +
        `any file of the vault page (at most ${MAX_FILE_BYTES / 1048576} MiB)`);
    }
    const wellFormed = record && typeof record.version === "string" &&
      typeof record.commit === "string" && Array.isArray(record.files) &&
      record.files.length > 0 &&
      record.files.every((f) => f && typeof f.name === "string" && FILE_NAME.test(f.name) &&
        Number.isSafeInteger(f.size) && f.size >= 0 &&
        typeof f.sha256 === "string" && SHA256_HEX.test(f.sha256));
    if (!wellFormed) throw new Error("the record is not in the expected form");
    return record;
  }

  // A refusal whose message the summary shows as it stands.
  class RecordRefused extends Error {}

  // The bytes the server sends now, not a cached copy; null when it sends none, TOO_LARGE as soon
  // as it sends more than `cap` bytes, which are never read further.
  async function fetchBytes(url, cap) {
    try {
      const response = await fetch(url, { cache: "no-store", credentials: "omit" });
      if (!response.ok) return null;
      if (Number(response.headers.get("content-length")) > cap) {
        response.body?.cancel();
        return TOO_LARGE;
      }
      const reader = response.body.getReader();
      const chunks = [];
      let total = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        total += value.length;
        if (total > cap) {
          reader.cancel();
          return TOO_LARGE;
        }
        chunks.push(value);
      }
      const bytes = new Uint8Array(total);
      let at = 0;
      for (const chunk of chunks) {
        bytes.set(chunk, at);
        at += chunk.length;
      }
      return bytes;
    } catch {
      return null;
    }
  }

  // WebCrypto exists only in secure contexts; over plain HTTP the crypto library hashes instead.
  async function sha256Hex(sodium, bytes) {
    if (globalThis.crypto && crypto.subtle) {
      return hex(new Uint8Array(await crypto.subtle.digest("SHA-256", bytes)));
    }
    return hex(sodium.crypto_hash_sha256(bytes));
  }

  function setText(id, text) {
    $(id).textContent = text;
  }

  function setStatus(id, kind, text) {
    const el = $(id);
    el.className = `app-status app-status-${kind}`;
    el.textContent = text;
  }

  function setSummary(ok, text) {
    const el = $("verify-summary");
    el.className = `app-load-badge ${ok ? "ready" : "err"}`;
    el.textContent = text;
  }

  function codeElement(text) {
    const code = document.createElement("code");
    code.textContent = text;
    return code;
  }

  function addFileRow(entry, bytes, digest) {
    const matches = bytes !== null && bytes !== TOO_LARGE && bytes.length === entry.size &&
      digest === entry.sha256;
    const row = document.createElement("tr");
    row.dataset.file = entry.name;
    const cells = [0, 1, 2, 3].map(() => document.createElement("td"));
    cells[0].appendChild(codeElement(entry.name));
    cells[1].textContent = bytes === null ? "not found on this server"
      : bytes === TOO_LARGE ? `more than ${entry.size}` : String(bytes.length);
    if (digest !== null) cells[2].appendChild(codeElement(digest));
    if (!matches) {
      const expected = document.createElement("span");
      expected.className = "verify-expected";
      expected.textContent = `The record says ${entry.size} bytes, SHA-256 ${entry.sha256}`;
      cells[2].appendChild(expected);
    }
    cells[3].className = matches ? "verify-result verify-result-ok" : "verify-result verify-result-bad";
    cells[3].textContent = matches ? "matches" : "does not match";
    cells.forEach((cell) => row.appendChild(cell));
    $("verify-file-rows").appendChild(row);
    return matches;
  }

  // Why the record cannot be trusted, as the summary says it, for each way the signature check
  // can fail; a record that is not signed is not one whose signature is wrong.
  const SIGNATURE_SUMMARY = {
    "no-key": "this page carries no valid public key to check the record with",
    unsigned: "the record is not signed",
    invalid: "the record's signature does not verify",
  };

  // Resolves with null when the signature is good, else with a key of SIGNATURE_SUMMARY.
  async function checkSignature(sodium, signatureBytes, recordBytes) {
    let publicKey;
    try {
      publicKey = parsePublicKey($("verify-public-key").textContent);
    } catch {
      setStatus("verify-signature", "err", "This page carries no valid public key, so the " +
        "record cannot be checked.");
      return "no-key";
    }
    if (signatureBytes === null) {
      setStatus("verify-signature", "err", "The record is not signed: this server publishes no " +
        "integrity.json.minisig. Nothing here can be trusted.");
      return "unsigned";
    }
    let signature;
    let problem;
    try {
      signature = parseSignature(new TextDecoder("utf-8", { fatal: true }).decode(signatureBytes));
      problem = signatureProblem(sodium, publicKey, signature, recordBytes);
    } catch {
      problem = "the signature file is damaged";
    }
    if (problem) {
      setStatus("verify-signature", "err", `The signature does not verify: ${problem}. Do not ` +
        "trust this record or the files it lists.");
      return "invalid";
    }
    setText("verify-trusted-comment", signature.trustedComment);
    signedAt = SIGNED_AT.exec(signature.trustedComment);
    setStatus("verify-signature", "ok", "The signature is good: this record was signed with the " +
      "key shown below.");
    return null;
  }

  // The signed record's version and its moment of signing, where a reader cannot miss them: a
  // record of an older version, signed in its day, passes every check of this page.
  function showSignedRelease(version) {
    const when = signedAt ? `${signedAt[1]} ${signedAt[2]} UTC` : "at a time the signature does not record";
    setText("verify-release", `This is Orvel ${version}, signed ${signedAt ? "on " : ""}${when}. ` +
      "Compare this version with the one printed on your recovery sheet: an older version is " +
      "signed too, and its files match its own record.");
    $("verify-release").hidden = false;
  }

  let signedAt = null;

  async function run() {
    const [recordBytes, signatureBytes] = await Promise.all([
      fetchBytes(RECORD_URL, MAX_RECORD_BYTES), fetchBytes(SIGNATURE_URL, MAX_SIGNATURE_BYTES)]);
    if (recordBytes === TOO_LARGE) {
      setStatus("verify-signature", "err", "The integrity record was not checked.");
      setSummary(false, "Do not trust this copy: the integrity record is larger than any Orvel " +
        `record (over ${MAX_RECORD_BYTES / 1024} KiB).`);
      return;
    }
    if (recordBytes === null) {
      setStatus("verify-signature", "err", "This server publishes no integrity record.");
      setSummary(false, "Cannot check: there is no integrity record.");
      return;
    }
    let sodium;
    try {
      sodium = globalThis.sodium;
      await sodium.ready;
    } catch {
      setStatus("verify-signature", "err", "The crypto library did not start, so nothing could " +
        "be checked.");
      setSummary(false, "Cannot check: the crypto library did not start.");
      return;
    }
    const signatureFailure = signatureBytes === TOO_LARGE
      ? (setStatus("verify-signature", "err", "The signature does not verify: the signature file " +
        `is larger than any minisign signature (over ${MAX_SIGNATURE_BYTES / 1024} KiB). Do not ` +
        "trust this record or the files it lists."), "invalid")
      : await checkSignature(sodium, signatureBytes, recordBytes);

    let record;
    try {
      record = parseRecord(recordBytes);
    } catch (err) {
      setSummary(false, err instanceof RecordRefused ? `Do not trust this copy: ${err.message}.`
        : "Do not trust this copy: the integrity record cannot be read.");
      return;
    }
    setText("verify-version", record.version);
    setText("verify-commit", record.commit);

    let mismatches = 0;
    for (const entry of record.files) {
      // A file is read no further than the size the record gives it.
      const bytes = await fetchBytes(FILES_URL + encodeURIComponent(entry.name), entry.size);
      const digest = bytes === null || bytes === TOO_LARGE ? null : await sha256Hex(sodium, bytes);
      if (!addFileRow(entry, bytes, digest)) mismatches++;
    }

    const total = record.files.length;
    const problems = [];
    if (mismatches) problems.push(`${mismatches} of ${total} files do not match the record`);
    if (signatureFailure) problems.push(SIGNATURE_SUMMARY[signatureFailure]);
    if (problems.length) setSummary(false, `Do not trust this copy: ${problems.join(", and ")}.`);
    else {
      setSummary(true, `All ${total} files match the signed record.`);
      showSignedRelease(record.version);
    }
  }

  document.addEventListener("DOMContentLoaded", () => {
    run().catch(() => setSummary(false, "The check stopped unexpectedly."));
  });
})();
