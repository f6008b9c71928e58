// Builds the page's crypto library, sodium.js: libsodium-sumo and its wrappers as one classic
// script that defines the global `sodium`, with the pure-JavaScript fallback switched off.
"use strict";

const fs = require("fs");
const path = require("path");
// Debian's node-acorn, found through NODE_PATH=/usr/share/nodejs.
const acorn = require("acorn");
const walk = require("acorn-walk");

// Node's own look-up, by hand: the packages export no package.json to require.resolve.
function packageDir(name, from) {
  for (let dir = path.resolve(from); ; dir = path.dirname(dir)) {
    const candidate = path.join(dir, "node_modules", name);
    if (fs.existsSync(path.join(candidate, "package.json"))) return candidate;
    if (path.dirname(dir) === dir) throw new Error(`${name} is not installed (run npm ci)`);
  }
}

const REFUSAL = 'function(){return Promise.reject(new Error("Crypto library could not start on WebAssembly"))}';

// The core library's fallback switch, `<module>.useBackupModule = function () { ... }`, holds the
// whole pure-JavaScript copy of the library. Its function is replaced by a refusal, located in the
// syntax tree rather than by text, so the copy is neither shipped nor ever run.
function withoutFallback(coreSource) {
  const found = [];
  walk.simple(acorn.parse(coreSource, { ecmaVersion: "latest" }), {
    AssignmentExpression(node) {
      const target = node.left;
      if (target.type === "MemberExpression" && !target.computed &&
          target.property.name === "useBackupModule" && node.right.type === "FunctionExpression") {
        found.push(node.right);
      }
    },
  });
  if (found.length !== 1) throw new Error(`expected one fallback switch, found ${found.length}`);
  const [fn] = found;
  return coreSource.slice(0, fn.start) + REFUSAL + coreSource.slice(fn.end);
}

// The library's own WebAssembly module, embedded in its script as base64.
function embeddedWasm(coreSource) {
  const blobs = coreSource.match(/"AGFzbQ[A-Za-z0-9+/=]+"/g) || [];
  if (blobs.length !== 1) throw new Error(`expected one embedded WebAssembly module, found ${blobs.length}`);
  return Buffer.from(blobs[0].slice(1, -1), "base64");
}

// The stack pointer's initial value (the stack's top) and the end of the static data, read from
// the module's global and data sections.
function memoryLayout(wasm) {
  let p = 8;
  const uleb = () => {
    let result = 0;
    let shift = 0;
    let byte;
    do {
      byte = wasm[p++];
      result += (byte & 0x7f) * 2 ** shift;
      shift += 7;
    } while (byte & 0x80);
    return result;
  };
  const sleb32 = () => {
    let result = 0;
    let shift = 0;
    let byte;
    do {
      byte = wasm[p++];
      result |= (byte & 0x7f) << shift;
      shift += 7;
    } while (byte & 0x80);
    return shift < 32 && byte & 0x40 ? result | (~0 << shift) : result;
  };
  const I32_CONST = 0x41;
  let stackTop = null;
  let dataEnd = 0;
  while (p < wasm.length) {
    const id = wasm[p++];
    const size = uleb();
    const end = p + size;
    if (id === 6 && uleb() > 0) {
      // The first global, a mutable i32, is the stack pointer.
      const type = wasm[p++];
      const mutable = wasm[p++];
      if (type === 0x7f && mutable === 1 && wasm[p++] === I32_CONST) stackTop = sleb32();
    } else if (id === 11) {
      for (let n = uleb(); n > 0; n--) {
        const flags = uleb();
        let offset = 0;
        if (flags === 0) {
          if (wasm[p++] !== I32_CONST) throw new Error("unexpected data segment offset");
          offset = sleb32();
          p++; // end
        }
        const length = uleb();
        dataEnd = Math.max(dataEnd, offset + length);
        p += length;
      }
    }
    p = end;
  }
  if (stackTop === null) throw new Error("no stack pointer in the crypto library's module");
  return { stackTop, dataEnd };
}

// The part of the library's stack that its calls reach (a few KiB measured for Argon2id and
// XChaCha20-Poly1305) with a wide margin, kept clear of the static data below the stack.
const STACK_WIPE_BYTES = 32768;

function main() {
  const [outFile, rootDir] = process.argv.slice(2);
  if (!outFile || !rootDir) {
    console.error("usage: bundle_sodium.js <out.js> <repository root>");
    process.exit(2);
  }
  const wrappersDir = packageDir("libsodium-wrappers-sumo", rootDir);
  const coreDir = packageDir("libsodium-sumo", wrappersDir);
  const wrappersPkg = JSON.parse(fs.readFileSync(path.join(wrappersDir, "package.json"), "utf8"));
  const corePkg = JSON.parse(fs.readFileSync(path.join(coreDir, "package.json"), "utf8"));
  const core = withoutFallback(
    fs.readFileSync(path.join(coreDir, "dist/modules-sumo/libsodium-sumo.js"), "utf8"));
  const wrappers = fs.readFileSync(
    path.join(wrappersDir, "dist/modules-sumo/libsodium-wrappers.js"), "utf8");
  const { stackTop, dataEnd } = memoryLayout(embeddedWasm(core));
  const stackLow = stackTop - STACK_WIPE_BYTES;
  if (stackLow < dataEnd) throw new Error("the crypto library's stack is not where it is expected");
  const license = fs.readFileSync(path.join(wrappersDir, "LICENSE"), "utf8").trim();

  // Both files are UMD: called with a scope object as `this` and no AMD loader or CommonJS
  // `exports` in sight, they hang `libsodium` and `sodium` on that scope and touch nothing else.
  //
  // When WebAssembly cannot be instantiated (a content policy without 'wasm-unsafe-eval'), the
  // published core silently switches to a pure-JavaScript copy that is far slower and computes
  // wrong Argon2id and BLAKE2b results once its heap grows. Here the switch only rejects the
  // readiness promise (withoutFallback), so the page never runs on that copy.
  const text = `/*! sodium.js: libsodium-wrappers-sumo ${wrappersPkg.version} and libsodium-sumo ${corePkg.version}, bundled for the page.
${license.replace(/\*\//g, "* /")}
*/
var sodium = (function () {
  var scope = {};
  (function () {
${core}
  }).call(scope);
  // Its functions leave key bytes in their own stack frames (hash outputs, cipher blocks); the
  // page engine wipes this region after every call, when no frame of the library is live.
  scope.libsodium.stackRegion = Object.freeze({ low: ${stackLow}, high: ${stackTop} });
  (function () {
${wrappers}
  }).call(scope);
  return scope.sodium;
})();
`;
  fs.mkdirSync(path.dirname(outFile), { recursive: true });
  fs.writeFileSync(outFile, text);
}

main();
