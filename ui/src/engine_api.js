// The vault engine's operations as the page's global functions, on the engine compiled to
// WebAssembly (createEngineModule) and the crypto library `sodium` beneath it. Values cross as
// JSON text, text as UTF-8, bytes as bytes; every buffer handed to the engine or taken back from
// it is wiped before it is freed, so no phrase or key outlives its one use in the engine's memory.

var SCHEMA_V1 = ENGINE_CONSTANTS.SCHEMA_V1;
var SCHEMA_V2 = ENGINE_CONSTANTS.SCHEMA_V2;
var VERSION = ENGINE_CONSTANTS.VERSION;
var KDF_ALG = ENGINE_CONSTANTS.KDF_ALG;
var AEAD_ALG = ENGINE_CONSTANTS.AEAD_ALG;
var DEFAULT_OPSLIMIT = ENGINE_CONSTANTS.DEFAULT_OPSLIMIT;
var DEFAULT_MEMLIMIT = ENGINE_CONSTANTS.DEFAULT_MEMLIMIT;
var MIN_OPSLIMIT = ENGINE_CONSTANTS.MIN_OPSLIMIT;
var MAX_OPSLIMIT = ENGINE_CONSTANTS.MAX_OPSLIMIT;
var MIN_MEMLIMIT = ENGINE_CONSTANTS.MIN_MEMLIMIT;
var MAX_MEMLIMIT = ENGINE_CONSTANTS.MAX_MEMLIMIT;
var SALT_BYTES = ENGINE_CONSTANTS.SALT_BYTES;
var NONCE_BYTES = ENGINE_CONSTANTS.NONCE_BYTES;
var KEY_BYTES = ENGINE_CONSTANTS.KEY_BYTES;
var MAX_PLAINTEXT_BYTES = ENGINE_CONSTANTS.MAX_PLAINTEXT_BYTES;
var MAX_CIPHERTEXT_BYTES = ENGINE_CONSTANTS.MAX_CIPHERTEXT_BYTES;
var MAX_VAULT_INPUT_BYTES = ENGINE_CONSTANTS.MAX_VAULT_INPUT_BYTES;
var VAULT_INPUT_TOO_LARGE = ENGINE_CONSTANTS.VAULT_INPUT_TOO_LARGE;
// The most characters any form of a vault that a lock writes can take.
var LARGEST_LOCKED_VAULT_CHARS = ENGINE_CONSTANTS.LARGEST_LOCKED_VAULT_CHARS;
var VAULT_TEXT_PREFIX_V1 = ENGINE_CONSTANTS.VAULT_TEXT_PREFIX_V1;
var VAULT_TEXT_PREFIX_V2 = ENGINE_CONSTANTS.VAULT_TEXT_PREFIX_V2;
var MIN_STRENGTH_SCORE = ENGINE_CONSTANTS.MIN_STRENGTH_SCORE;
var WEAK_PHRASE_TOOLTIP = ENGINE_CONSTANTS.WEAK_PHRASE_TOOLTIP;
var MODE_SELF = ENGINE_CONSTANTS.MODE_SELF;
var MODE_SHARE = ENGINE_CONSTANTS.MODE_SHARE;
var DEFAULT_PRESET_KEY = ENGINE_CONSTANTS.DEFAULT_PRESET_KEY;
var PASSPHRASE_WORDS = ENGINE_CONSTANTS.PASSPHRASE_WORDS;
// Keys in the order the lock panel walks them: quick, strong, vault.
var LOCK_PRESETS = (function (presets) {
  Object.keys(presets).forEach(function (key) {
    Object.freeze(presets[key]);
  });
  return Object.freeze(presets);
})(ENGINE_CONSTANTS.LOCK_PRESETS);

// The instantiated engine, set once engineReady has resolved.
var pageEngine = null;

// The crypto library's main module replaces itself with a pure-JavaScript copy when WebAssembly
// cannot be instantiated, and that copy loses its `useBackupModule` switch. The bundled sodium.js
// already refuses the switch; this check also catches a library that was not bundled by us.
function cryptoLibraryOnWebAssembly() {
  var lib = sodium.libsodium;
  return typeof WebAssembly === "object" && lib !== null && typeof lib === "object" &&
    typeof lib.useBackupModule === "function" && typeof lib._crypto_pwhash === "function" &&
    typeof lib._malloc === "function" && lib.HEAPU8 instanceof Uint8Array;
}

function bytesOfDataUrl(url) {
  var binary = atob(url.slice(url.indexOf(",") + 1));
  var bytes = new Uint8Array(binary.length);
  for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Resolves once the crypto library is ready on WebAssembly and the engine is instantiated. The
// start-up controller reports a rejection; the empty catch only keeps it from counting as unhandled.
var engineReady = (function () {
  var ready = new Promise(function (resolve) {
    if (typeof sodium === "undefined" || !sodium || !sodium.ready) {
      throw new Error("Crypto library failed to load");
    }
    resolve(sodium.ready);
  }).then(function () {
    if (!cryptoLibraryOnWebAssembly()) throw new Error("Crypto library is not running on WebAssembly");
    return createEngineModule({
      wasmBinary: bytesOfDataUrl(ENGINE_WASM_DATA_URL),
      print: function () {},
      printErr: function () {},
    });
  }).then(function (module) {
    pageEngine = module;
  });
  ready.catch(function () {});
  return ready;
})();

function readU32(heap, at) {
  return (heap[at] | (heap[at + 1] << 8) | (heap[at + 2] << 16) | (heap[at + 3] << 24)) >>> 0;
}

var engineTextDecoder = new TextDecoder("utf-8", { ignoreBOM: true });
var engineTextEncoder = new TextEncoder();

// An Error carrying exactly the engine's message, and as `code` the name of what failed
// ("wrong-phrase", "tampered", ...) for code that must tell failures apart.
function engineError(status, message) {
  var err = new Error(message);
  err.code = ENGINE_CONSTANTS.ERROR_CODES[status] || "internal";
  return err;
}

// Vault input to be written into the engine's memory as UTF-8 in place, with no copy of its bytes
// in the page, once overVaultInputCap has let it through. `receivedBytes` is the size of the file
// it was decoded from, which the engine's cap counts; absent for typed or pasted text.
function inputArg(text, receivedBytes) {
  return { text: text, receivedBytes: receivedBytes };
}

// Calls an engine export. Byte arguments are copied into the engine's memory and passed as
// (address, length); an inputArg as (address, length, received bytes or -1); numbers pass as they
// are. Returns the reply's payload as a copy, or throws the engine's error.
function callEngine(name, args) {
  if (!pageEngine) throw new Error("Crypto module is not ready");
  var m = pageEngine;
  var blocks = [];
  try {
    var flat = [];
    for (var i = 0; i < args.length; i++) {
      var arg = args[i];
      if (typeof arg === "number") {
        flat.push(arg);
        continue;
      }
      var inPlace = typeof arg.text === "string";
      // A character takes at most three bytes of UTF-8 for each of its UTF-16 code units; typed or
      // pasted text has passed the cap in UTF-8, a file's text may hold more once repaired.
      var counted = inPlace && typeof arg.receivedBytes === "number";
      var room = !inPlace ? arg.length
        : counted ? arg.text.length * 3 : Math.min(arg.text.length * 3, MAX_VAULT_INPUT_BYTES);
      var ptr = m._malloc(room > 0 ? room : 1);
      if (!ptr) throw new Error("Out of memory");
      blocks.push([ptr, room]);
      var length = room;
      if (inPlace) {
        length = engineTextEncoder.encodeInto(arg.text, m.HEAPU8.subarray(ptr, ptr + room)).written;
      } else {
        m.HEAPU8.set(arg, ptr);
      }
      flat.push(ptr, length);
      if (inPlace) flat.push(counted ? arg.receivedBytes : -1);
    }
    var reply = m[name].apply(null, flat);
    if (!reply) throw new Error("Out of memory");
    // Fetched after the call: a grown memory replaces the view.
    var heap = m.HEAPU8;
    var length = readU32(heap, reply + 4);
    var payload = heap.slice(reply + 8, reply + 8 + length);
    var status = readU32(heap, reply);
    heap.fill(0, reply, reply + 8 + length);
    m._free(reply);
    if (status !== 0) throw engineError(status, engineTextDecoder.decode(payload));
    return payload;
  } finally {
    var wipeHeap = m.HEAPU8;
    for (var j = 0; j < blocks.length; j++) {
      wipeHeap.fill(0, blocks[j][0], blocks[j][0] + blocks[j][1]);
      m._free(blocks[j][0]);
    }
  }
}

function callEngineText(name, args) {
  return withSecretCopies(function (keep) {
    return engineTextDecoder.decode(keep(callEngine(name, args)));
  });
}

// Runs `use(keep)`, where `keep(bytes)` returns `bytes` and marks them as a temporary copy of a
// secret (a phrase's or a message's UTF-8, a key, a reply that carried one): every copy kept is
// wiped when `use` ends, however it ends. callEngine wipes the engine's own copies itself.
function withSecretCopies(use) {
  var copies = [];
  try {
    return use(function (bytes) {
      copies.push(bytes);
      return bytes;
    });
  } finally {
    for (var i = 0; i < copies.length; i++) copies[i].fill(0);
  }
}

// The engine's reading of a phrase (strength, gate, estimate), as JSON.
function phraseReading(name, pw) {
  return withSecretCopies(function (keep) {
    return JSON.parse(callEngineText(name, [keep(utf8(textOption(pw)))]));
  });
}

function isBytes(value) {
  return ArrayBuffer.isView(value) && value.BYTES_PER_ELEMENT === 1;
}

function asUint8(value) {
  return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
}

// JSON text of a value as JSON.stringify writes it, except that the infinities are written as
// 1e999 and -1e999 where JSON.stringify writes null: the engine reads them back as the same
// infinities, so a document read from 1e400 still names Infinity in a message. Unpaired surrogates
// come out as escapes, which the engine keeps. Absent (undefined) becomes null.
function engineJSON(value) {
  var open = [];
  function write(key, v) {
    if (v !== null && (typeof v === "object" || typeof v === "bigint") && typeof v.toJSON === "function") {
      v = v.toJSON(key);
    }
    var tag = Object.prototype.toString.call(v);
    if (v !== null && typeof v === "object") {
      if (tag === "[object Number]") v = Number(v);
      else if (tag === "[object String]") v = String(v);
      else if (tag === "[object Boolean]") v = v.valueOf();
    }
    if (v === null) return "null";
    switch (typeof v) {
      case "boolean": return v ? "true" : "false";
      case "string": return JSON.stringify(v);
      case "number":
        if (v === Infinity) return "1e999";
        if (v === -Infinity) return "-1e999";
        return JSON.stringify(v);
      case "bigint": return JSON.stringify(v); // throws, as JSON.stringify does
      case "object": break;
      default: return undefined;
    }
    if (open.indexOf(v) >= 0) throw new TypeError("Converting circular structure to JSON");
    open.push(v);
    var parts = [];
    var text;
    if (Array.isArray(v)) {
      for (var i = 0; i < v.length; i++) {
        var element = write(String(i), v[i]);
        parts.push(element === undefined ? "null" : element);
      }
      text = "[" + parts.join(",") + "]";
    } else {
      var keys = Object.keys(v);
      for (var k = 0; k < keys.length; k++) {
        var member = write(keys[k], v[keys[k]]);
        if (member !== undefined) parts.push(JSON.stringify(keys[k]) + ":" + member);
      }
      text = "{" + parts.join(",") + "}";
    }
    open.pop();
    return text;
  }
  var out = write("", value);
  return out === undefined ? "null" : out;
}

function jsonArg(value) {
  return utf8(engineJSON(value));
}

function hexOf(bytes) {
  var out = "";
  for (var i = 0; i < bytes.length; i++) out += (bytes[i] < 16 ? "0" : "") + bytes[i].toString(16);
  return out;
}

// A byte option: absent stays absent, bytes go as hex, anything else is present but empty, so the
// engine refuses it with its length message.
function byteOption(value) {
  if (value === undefined || value === null) return null;
  return isBytes(value) ? hexOf(asUint8(value)) : "";
}

// A number option: absent or not a number counts as 0 (the default); the infinities stay out of
// range, which JSON would otherwise turn into null.
function numberOption(value) {
  if (typeof value !== "number" || value !== value) return 0;
  if (value === Infinity) return Number.MAX_VALUE;
  if (value === -Infinity) return -Number.MAX_VALUE;
  return value;
}

function textOption(value) {
  return typeof value === "string" ? value : "";
}

// A text option that is only shown or compared, never stored: an unpaired surrogate becomes
// U+FFFD, as utf8 makes it.
function jsonTextOption(value) {
  return engineTextDecoder.decode(utf8(textOption(value)));
}

// A value from a vault as text to show: every unpaired surrogate, which a vault may hold in a
// string and the page holds as one code unit, becomes U+FFFD.
function shownText(value) {
  return String(value).replace(/\p{Cs}/gu, "\ufffd");
}

function utf8(text) {
  return new TextEncoder().encode(typeof text === "string" ? text : String(text));
}

function fromUtf8(bytes) {
  return callEngineText("_orvel_from_utf8", [asUint8(bytes)]);
}

// With `downloadFilename` (a V2 lock only) the answer is every form of the vault the lock panel
// shows, saves or copies, made by the engine that locked it: { pretty, envelopeId, textForm, sheet,
// downloadFilename }, the recovery sheet naming the file as `downloadFilename`. Without it, the vault.
function lockVault(layout, opts, downloadFilename) {
  var o = opts || {};
  var forms = layout === 2 && typeof downloadFilename === "string";
  var vaultKey = layout === 2 && o.vaultKey !== undefined && o.vaultKey !== null ? o.vaultKey : null;
  return withSecretCopies(function (keep) {
    // The caller's own key is wiped too, as the engine wipes its copy.
    if (vaultKey !== null && isBytes(vaultKey)) keep(asUint8(vaultKey));
    var password = keep(utf8(textOption(o.password)));
    var vaultKeyCopy = vaultKey === null ? null
      : keep(isBytes(vaultKey) ? asUint8(vaultKey).slice() : new Uint8Array(0));
    var fields = {
      mode: jsonTextOption(o.mode),
      salt: byteOption(o.salt),
      opslimit: numberOption(o.opslimit),
      memlimit: numberOption(o.memlimit),
      createdAt: textOption(o.createdAt),
    };
    if (forms) fields.downloadFilename = jsonTextOption(downloadFilename);
    if (layout === 2) {
      fields.wrapNonce = byteOption(o.wrapNonce);
      fields.contentNonce = byteOption(o.contentNonce);
    } else {
      fields.nonce = byteOption(o.nonce);
    }
    var plaintext = keep(utf8(textOption(o.plaintext)));
    var args = [layout, jsonArg(fields), plaintext, password];
    if (vaultKeyCopy === null) args.push(0, -1);
    else args.push(vaultKeyCopy);
    args.push(forms ? 1 : 0);
    return JSON.parse(callEngineText("_orvel_encrypt", args));
  });
}

function encryptVault(opts) {
  return lockVault(2, opts);
}

function encryptVaultV2(opts) {
  return lockVault(2, opts);
}

function encryptVaultV1(opts) {
  return lockVault(1, opts);
}

function lockVaultForms(opts, downloadFilename) {
  return lockVault(2, opts, downloadFilename);
}

function openVault(layout, opts) {
  var vault = opts ? opts.vault : undefined;
  var json;
  try {
    json = vault === undefined ? undefined : engineJSON(vault);
  } catch (err) {
    json = undefined; // cyclic or otherwise unwritable: no vault the engine could read
  }
  return withSecretCopies(function (keep) {
    var args = json === undefined ? [layout, 0, 0, 0] : [layout, 1, utf8(json)];
    args.push(keep(utf8(textOption(opts ? opts.password : undefined))));
    return callEngineText("_orvel_decrypt", args);
  });
}

function decryptVault(opts) {
  return openVault(0, opts);
}

function decryptVaultV2(opts) {
  return openVault(2, opts);
}

function decryptVaultV1(opts) {
  return openVault(1, opts);
}

// The engine's input cap (checkVaultInputSize), counted before any other work: `receivedBytes`
// when the text was decoded from a file of that many bytes, whatever its text takes once bytes that
// are not UTF-8 have become U+FFFD; else, for typed or pasted text, its UTF-8 length, counted
// without encoding it and stopping as soon as the answer is known.
function overVaultInputCap(text, receivedBytes) {
  if (typeof receivedBytes === "number" && receivedBytes >= 0) return receivedBytes > MAX_VAULT_INPUT_BYTES;
  if (text.length > MAX_VAULT_INPUT_BYTES) return true;
  if (text.length * 3 <= MAX_VAULT_INPUT_BYTES) return false;
  var bytes = 0;
  for (var i = 0; i < text.length; i++) {
    var unit = text.charCodeAt(i);
    if (unit < 0x80) bytes += 1;
    else if (unit < 0x800) bytes += 2;
    else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length &&
             text.charCodeAt(i + 1) >= 0xdc00 && text.charCodeAt(i + 1) <= 0xdfff) {
      bytes += 4;
      i++;
    } else bytes += 3;
    if (bytes > MAX_VAULT_INPUT_BYTES) return true;
  }
  return false;
}

// Input as the page API takes it (any value; absent is empty), refused over the cap.
function capCheckedInput(text, receivedBytes) {
  var input = text === undefined || text === null ? "" : String(text);
  if (overVaultInputCap(input, receivedBytes)) throw new Error(VAULT_INPUT_TOO_LARGE);
  return input;
}

// Whether text holds no unpaired surrogate, which UTF-8 carries as U+FFFD.
function isWellFormedText(text) {
  return typeof text.isWellFormed === "function" ? text.isWellFormed() : !/\p{Cs}/u.test(text);
}

// The open panel's open: the pasted input read, checked and opened in one engine call. Returns
// { message, summary: { mode, created_at, schema, version } }. `onDerivation(opslimit, memlimit)`
// hears of the key derivation just before it starts, once the vault has passed every check.
// `receivedBytes`: the size of the file the input was decoded from, if it was (see inputArg).
function openVaultInput(text, password, onDerivation, receivedBytes) {
  var input = capCheckedInput(text, receivedBytes);
  if (pageEngine) pageEngine.onDerivation = onDerivation;
  try {
    return withSecretCopies(function (keep) {
      var phrase = keep(utf8(textOption(password)));
      var payload = keep(callEngine("_orvel_open_input", [inputArg(input, receivedBytes), phrase]));
      var split = payload.indexOf(0);
      var summary = JSON.parse(engineTextDecoder.decode(payload.subarray(0, split)));
      return { message: engineTextDecoder.decode(payload.subarray(split + 1)), summary: summary };
    });
  } finally {
    if (pageEngine) pageEngine.onDerivation = null;
  }
}

// The vault document in pasted input, as JSON.parse reads it, once the engine has found it and
// judged it by its own reader's rules (and refused it with its messages). The engine sends back
// where the document's text lies in the input, or the text a text form decodes to, never a tree.
function parseVaultInput(text, receivedBytes) {
  var input = capCheckedInput(text, receivedBytes);
  // Read as the engine reads it, every unpaired surrogate as U+FFFD, so that the offsets agree.
  if (!isWellFormedText(input)) input = shownText(input);
  var found = callEngine("_orvel_check_vault_input", [inputArg(input, receivedBytes)]);
  if (readU32(found, 0) === 1) return JSON.parse(engineTextDecoder.decode(found.subarray(4)));
  return JSON.parse(input.slice(readU32(found, 4), readU32(found, 8)));
}

// Judges loaded input by every check that opening makes before it needs the phrase: the input's
// form, the document, its members, decoded lengths and caps. Throws the engine's message for input
// that no phrase could open; returns nothing for input that may open.
function checkInputWithoutPhrase(text, receivedBytes) {
  var input = capCheckedInput(text, receivedBytes);
  if (!isWellFormedText(input)) input = shownText(input);
  // The engine reads input trimmed of the same white space; trimmed here, a file of spaces is not
  // copied into it first. Input with no white space at either end is passed as it is: trimming
  // copies it whole in some engines.
  var blank = /\s/;
  if (input && (blank.test(input.charAt(0)) || blank.test(input.charAt(input.length - 1)))) input = input.trim();
  callEngine("_orvel_check_input_without_phrase", [inputArg(input, receivedBytes)]);
}

function vaultTextForm(vault) {
  return callEngineText("_orvel_vault_text_form", [jsonArg(vault)]);
}

function canonicalJSON(value) {
  return callEngineText("_orvel_canonical_json", [jsonArg(value)]);
}

function prettyJSON(value) {
  return callEngineText("_orvel_pretty_json", [jsonArg(value)]);
}

function computeEnvelopeId(vault) {
  return callEngineText("_orvel_envelope_id", [jsonArg(vault)]);
}

function buildAADV1(vault) {
  return callEngine("_orvel_build_aad", [1, jsonArg(vault)]);
}

function buildAADV2(vault) {
  return callEngine("_orvel_build_aad", [2, jsonArg(vault)]);
}

function b64urlEncode(bytes) {
  return callEngineText("_orvel_b64url_encode", [asUint8(bytes)]);
}

function b64urlDecode(text) {
  return callEngine("_orvel_b64url_decode", [utf8(text)]);
}

function buildRecoverySheet(vault, downloadFilename, envelopeId) {
  return callEngineText("_orvel_recovery_sheet", [jsonArg([vault, jsonTextOption(downloadFilename), jsonTextOption(envelopeId)])]);
}

function passwordStrength(pw) {
  return phraseReading("_orvel_password_strength", pw);
}

// The one rule between a phrase and a lock, shared with the command-line tool: the strength
// result plus `passes` and, when it does not, the `refusal` to show.
function strengthGate(pw) {
  return phraseReading("_orvel_strength_gate", pw);
}

// How many guesses the phrase would take: {guessesLog10, weakness}, weakness null where no
// pattern makes it easy to guess.
function phraseEstimate(pw) {
  return phraseReading("_orvel_phrase_estimate", pw);
}

// The estimate as the lock panel words it: {guessable, line, question}; below the floor
// (guessable) a lock asks the question first.
function phraseEstimateWords(pw) {
  return phraseReading("_orvel_phrase_estimate_words", pw);
}

// Fresh random bytes from the engine's crypto port, the source of its own salts and nonces.
function randomBytes(length) {
  return callEngine("_orvel_random_bytes", [length]);
}

function generatePassphrase() {
  return callEngineText("_orvel_generate_passphrase", []);
}

function runSelfTest() {
  callEngine("_orvel_run_self_test", []);
}
