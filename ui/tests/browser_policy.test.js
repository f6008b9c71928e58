// The page engine in Debian's headless Chromium under a real content policy: with
// 'wasm-unsafe-eval' the engine starts; without it the crypto library cannot instantiate its
// WebAssembly and the engine refuses to start rather than run on the library's fallback.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("fs");
const http = require("http");
const path = require("path");
const { chromium } = require("playwright-core");
const { UI_DIR } = require("./page_loader");

const PAGE = `<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<script src="/sodium.js"></script><script src="/chat.js"></script></body></html>`;

// Serves the page with the given script policy, and the two built scripts beside it.
function startServer(scriptPolicy) {
  const server = http.createServer((req, res) => {
    const name = new URL(req.url, "http://127.0.0.1").pathname;
    if (name === "/") {
      res.writeHead(200, {
        "Content-Type": "text/html",
        "Content-Security-Policy": `default-src 'none'; script-src ${scriptPolicy}`,
      });
      res.end(PAGE);
    } else if (name === "/sodium.js" || name === "/chat.js") {
      res.writeHead(200, { "Content-Type": "text/javascript" });
      res.end(fs.readFileSync(path.join(UI_DIR, name)));
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

async function engineOutcome(browser, scriptPolicy) {
  const server = await startServer(scriptPolicy);
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    return await page.evaluate(() => engineReady.then(
      () => ({ ready: true, selfTest: (runSelfTest(), "passed") }),
      (err) => ({ ready: false, message: err.message })));
  } finally {
    server.close();
  }
}

test("the content policy decides whether the engine starts", async (t) => {
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  });
  t.after(() => browser.close());

  await t.test("with 'wasm-unsafe-eval' it starts and passes its self-test", async () => {
    assert.deepEqual(await engineOutcome(browser, "'self' 'wasm-unsafe-eval'"), { ready: true, selfTest: "passed" });
  });

  await t.test("without it the engine refuses the crypto library's fallback", async () => {
    assert.deepEqual(await engineOutcome(browser, "'self'"),
      { ready: false, message: "Crypto library could not start on WebAssembly" });
  });
});
