// Child process of startup.test.js: loads the page with the crypto library's WebAssembly refused
// (as under a policy without 'wasm-unsafe-eval') and prints how engineReady settled, as JSON.
// Apart, because the library's failed attempt ends in a rejection that nobody awaits.
"use strict";

const fs = require("fs");
const path = require("path");
const vm = require("vm");
const { createPageContext, runScript } = require("./page_loader");

process.on("unhandledRejection", (err) => {
  if (!String(err && err.message).startsWith("Aborted(")) throw err;
});

// Only the first instantiation fails: the crypto library's. The engine's own then succeeds.
function refusingFirstInstantiate() {
  let refused = false;
  return Object.assign(Object.create(WebAssembly), {
    instantiate(...args) {
      if (!refused) {
        refused = true;
        return Promise.reject(new WebAssembly.CompileError("refused by the content policy"));
      }
      return WebAssembly.instantiate(...args);
    },
  });
}

async function main(library) {
  const page = createPageContext({ webAssembly: refusingFirstInstantiate() });
  if (library === "bundled") {
    runScript(page, "sodium.js");
  } else {
    // The library as published, which switches to its fallback without a word.
    const modules = path.resolve(__dirname, "../../node_modules");
    for (const file of ["libsodium-sumo/dist/modules-sumo/libsodium-sumo.js",
      "libsodium-wrappers-sumo/dist/modules-sumo/libsodium-wrappers.js"]) {
      vm.runInContext(fs.readFileSync(path.join(modules, file), "utf8"), page, { filename: file });
    }
  }
  runScript(page, "chat.js");
  const outcome = { sodium: null, engine: null, lockError: null };
  await page.sodium.ready.then(() => { outcome.sodium = "ready"; }, (err) => { outcome.sodium = err.message; });
  await page.engineReady.then(() => { outcome.engine = "ready"; }, (err) => { outcome.engine = err.message; });
  try {
    page.encryptVault({ plaintext: "m", password: "p", mode: "self" });
  } catch (err) {
    outcome.lockError = err.message;
  }
  process.stdout.write(JSON.stringify(outcome));
}

main(process.argv[2]);
