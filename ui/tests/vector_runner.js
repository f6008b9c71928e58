// Runs one file of testdata/vectors/ against the page's engine functions. One self-contained
// function, so that the end-to-end test can hand it to the browser as it stands; `api` is the
// page's global object (the window when it runs in the page). Returns null when the vector
// passes, else what went wrong, naming no message or phrase.
"use strict";

function runVector(text, api) {
  api = api || self;
  var split = text.indexOf("\n\n");
  var header = {};
  text.slice(0, split).split("\n").forEach(function (line) {
    var at = line.indexOf(": ");
    header[line.slice(0, at)] = line.slice(at + 2);
  });
  var body = text.slice(split + 2);
  function json(name) {
    return JSON.parse(header[name]);
  }
  function message() {
    return "message" in header ? json("message") : json("message_repeat").repeat(json("message_count"));
  }
  function bytes(name) {
    var hex = header[name];
    var out = new Uint8Array(hex.length / 2);
    for (var i = 0; i < out.length; i++) out[i] = parseInt(hex.substr(2 * i, 2), 16);
    return out;
  }
  var errorCode = null;
  function errorOf(fn) {
    errorCode = null;
    try {
      fn();
      return null;
    } catch (err) {
      errorCode = err.code;
      return err.message;
    }
  }
  var phrase = json("phrase");

  if (header.kind === "lock") {
    var opts = {
      plaintext: message(), password: phrase, mode: json("mode"), salt: bytes("salt"),
      opslimit: json("opslimit"), memlimit: json("memlimit"), createdAt: json("created_at"),
    };
    if (header.layout === "1") {
      opts.nonce = bytes("nonce");
    } else {
      opts.wrapNonce = bytes("wrap_nonce");
      opts.contentNonce = bytes("content_nonce");
      opts.vaultKey = bytes("vault_key");
    }
    var locked = null;
    var lockError = errorOf(function () {
      locked = header.layout === "1" ? api.encryptVaultV1(opts) : api.encryptVault(opts);
    });
    if (header.expect === "error") {
      return lockError === json("error") ? null : "the lock gives " + JSON.stringify(lockError);
    }
    if (lockError !== null) return "the lock fails: " + lockError;
    if (api.prettyJSON(locked) !== body) return "the lock gives other bytes than the body";
  }

  var opened = null;
  var openError = errorOf(function () {
    opened = api.decryptVault({ vault: api.parseVaultInput(body), password: phrase });
  });
  if (header.expect === "error") {
    if (openError === null) return "opens, where an error is expected";
    if ("error" in header && openError !== json("error")) return "fails with " + JSON.stringify(openError);
    if ("code" in header && errorCode !== header.code) return "fails as " + JSON.stringify(errorCode);
    return null;
  }
  if (openError !== null) return "does not open: " + openError;
  if (opened !== message()) return "opens to another message";
  var vault = api.parseVaultInput(body);
  var shown = ["mode", "schema", "version", "created_at"];
  for (var i = 0; i < shown.length; i++) {
    if (vault[shown[i]] !== json("opened_" + shown[i])) return shown[i] + " reads as " + JSON.stringify(vault[shown[i]]);
  }
  if (api.computeEnvelopeId(vault) !== header.envelope_id) return "another envelope ID";
  return null;
}

if (typeof module === "object") module.exports = { runVector };
