// Builds the page's crypto library, sodium.js: libsodium-sumo and its wrappers as one classic
// script that defines the global `sodium`, with the pure-JavaScript fallback switched off.
"use strict";

const fs = require("fs");
const path = require("path");

// Node's own look-up, by hand: the packages export no package.json to require.resolve.
function packageDir(name, from) {
  for (let dir = path.resolve(from); ; dir = path.dirname(dir)) {
    const candidate = path.join(dir, "node_modules", name);
    if (fs.existsSync(path.join(candidate, "package.json"))) return candidate;
    if (path.dirname(dir) === dir) throw new Error(`${name} is not installed (run npm ci)`);
  }
}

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
  const core = fs.readFileSync(path.join(coreDir, "dist/modules-sumo/libsodium-sumo.js"), "utf8");
  const wrappers = fs.readFileSync(
    path.join(wrappersDir, "dist/modules-sumo/libsodium-wrappers.js"), "utf8");
  const license = fs.readFileSync(path.join(wrappersDir, "LICENSE"), "utf8").trim();

  // Both files are UMD: called with a scope object as `this` and no AMD loader or CommonJS
  // `exports` in sight, they hang `libsodium` and `sodium` on that scope and touch nothing else.
  //
  // When WebAssembly cannot be instantiated (a content policy without 'wasm-unsafe-eval'), the
  // core silently switches to a pure-JavaScript copy that is far slower and computes wrong
  // Argon2id and BLAKE2b results once its heap grows. `useBackupModule` is that switch: it is
  // replaced by a refusal that rejects the readiness promise, so the page never runs on it.
  const text = `/*! sodium.js: libsodium-wrappers-sumo ${wrappersPkg.version} and libsodium-sumo ${corePkg.version}, bundled for the page.
${license.replace(/\*\//g, "* /")}
*/
var sodium = (function () {
  var scope = {};
  (function () {
${core}
  }).call(scope);
  // The readiness promise settles as the switch's promise does.
  scope.libsodium.useBackupModule = function () {
    return Promise.reject(new Error("Crypto library could not start on WebAssembly"));
  };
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
