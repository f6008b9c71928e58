// Assembles chat.js, the page's vault logic, as one classic script: the engine's emscripten
// factory with its WebAssembly module embedded as a data: address and the engine's constants,
// then the scripts in the order given (the jobs, the page API, the controllers), each headed by
// its path under the first one's folder.
"use strict";

const fs = require("fs");
const path = require("path");
const vm = require("vm");

// The engine's constants come from the engine itself, so the page can never disagree with it.
async function engineConstants(factorySource, wasm) {
  const context = vm.createContext({ WebAssembly, TextDecoder, console });
  vm.runInContext(factorySource, context, { filename: "orvel_engine.js" });
  const module = await context.createEngineModule({
    wasmBinary: wasm,
    print() {},
    printErr() {},
  });
  const reply = module._orvel_constants();
  const heap = module.HEAPU8;
  const view = new DataView(heap.buffer, reply, 8);
  if (view.getUint32(0, true) !== 0) throw new Error("the engine refused to list its constants");
  const text = new TextDecoder().decode(heap.subarray(reply + 8, reply + 8 + view.getUint32(4, true)));
  return JSON.parse(text);
}

async function main() {
  const [outFile, factoryFile, wasmFile, ...scripts] = process.argv.slice(2);
  if (scripts.length === 0) {
    console.error("usage: assemble_chat.js <out> <engine.js> <engine.wasm> <script.js>...");
    process.exit(2);
  }
  const factory = fs.readFileSync(factoryFile, "utf8");
  const wasm = fs.readFileSync(wasmFile);
  const constants = await engineConstants(factory, new Uint8Array(wasm));

  const section = (title, text) => `// ---- ${title}\n${text.trimEnd()}\n`;
  const pieces = [
    "/*! chat.js: Orvel's vault logic — the vault engine (C++ compiled to WebAssembly), its page API and the page's controllers. */\n",
    section("engine: emscripten factory", factory),
    section("engine: WebAssembly module and constants",
      `var ENGINE_WASM_DATA_URL = "data:application/wasm;base64,${wasm.toString("base64")}";\n` +
      `var ENGINE_CONSTANTS = ${JSON.stringify(constants, null, 2)};`),
    ...scripts.map((file) => section(path.relative(path.dirname(scripts[0]), file).split(path.sep).join("/"),
      fs.readFileSync(file, "utf8"))),
  ];
  fs.mkdirSync(path.dirname(outFile), { recursive: true });
  fs.writeFileSync(outFile, pieces.join("\n"));
}

main().catch((err) => {
  console.error(`assemble_chat.js: ${err.message}`);
  process.exit(1);
});
