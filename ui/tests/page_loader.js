// Loads the built crypto library and vault logic (sodium.js, chat.js) into a fresh script context,
// as the window document would, and waits for the engine. Values created inside the page come
// from its own realm: compare them by content (JSON, hex), not by prototype.
"use strict";

const fs = require("fs");
const path = require("path");
const vm = require("vm");

const UI_DIR = process.env.ORVEL_UI_DIR || path.resolve(__dirname, "../../build/ui");
const TESTDATA_DIR = process.env.ORVEL_TESTDATA || path.resolve(__dirname, "../../testdata");

function readScript(name) {
  return fs.readFileSync(path.join(UI_DIR, name), "utf8");
}

// What the page and its worker both find outside the DOM.
function scriptGlobals(webAssembly = WebAssembly) {
  return {
    WebAssembly: webAssembly,
    crypto: globalThis.crypto,
    TextEncoder,
    TextDecoder,
    atob,
    URL,
    setTimeout,
    clearTimeout,
    console,
  };
}

// A window-like global with what the page's scripts use outside the DOM. The document is still
// loading, so the controllers wait for an event that never comes and touch no element.
function createPageContext({ webAssembly = WebAssembly } = {}) {
  const context = vm.createContext({
    ...scriptGlobals(webAssembly),
    document: { readyState: "loading", addEventListener() {}, currentScript: null },
  });
  context.self = context;
  context.window = context;
  return context;
}

function runScript(context, name) {
  vm.runInContext(readScript(name), context, { filename: name });
}

// The page with both scripts loaded and the engine ready.
async function loadPage(options) {
  const page = createPageContext(options);
  runScript(page, "sodium.js");
  runScript(page, "chat.js");
  await page.engineReady;
  return page;
}

// The vault logic started as the page's background worker: no document, scripts imported by name
// from the document set, and the messages it posts collected. `send` delivers one message as the
// page's postMessage would and returns what the worker posted in answer.
async function loadWorker() {
  const posted = [];
  const context = vm.createContext({ ...scriptGlobals(), performance });
  context.self = context;
  context.importScripts = (...names) => names.forEach((name) => runScript(context, name));
  context.postMessage = (message) => posted.push(structuredClone(message));
  runScript(context, "chat.js");
  while (!posted.some((m) => m.type === "ready" || m.type === "failed")) {
    await new Promise((resolve) => setImmediate(resolve));
  }
  const start = posted.splice(0);
  return {
    context,
    start,
    send(message) {
      context.onmessage({ data: structuredClone(message) });
      return posted.splice(0);
    },
  };
}

function readTestJson(name) {
  return JSON.parse(fs.readFileSync(path.join(TESTDATA_DIR, name), "utf8"));
}

function readTestText(name) {
  return fs.readFileSync(path.join(TESTDATA_DIR, name), "utf8");
}

// The page's error for `fn`, by message; null when it returns.
function errorOf(fn) {
  try {
    fn();
    return null;
  } catch (err) {
    return err.message;
  }
}

// A copy of bytes made in the page's own realm, for calls into libraries that check `instanceof`.
function pageBytes(page, bytes) {
  return vm.runInContext("Uint8Array", page).from(bytes);
}

const hex = (bytes) => Buffer.from(bytes).toString("hex");
const fromHex = (text) => new Uint8Array(Buffer.from(text, "hex"));

module.exports = {
  UI_DIR,
  createPageContext,
  runScript,
  loadPage,
  loadWorker,
  readTestJson,
  readTestText,
  errorOf,
  pageBytes,
  hex,
  fromHex,
};
