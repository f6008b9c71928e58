// What large input costs the window document in Debian's headless Chromium, side by side with a
// small vault file in the same page: for each file chosen in the open panel (a small vault, the
// hostile files: 1 MiB and 32 MiB of 0xFF bytes, 32 MiB of spaces, one unbroken base64 run of
// 1 MiB, and a vault with a 2 MiB unknown member), the time from choosing it to the page's answer
// (its status line) and the longest task of the page's thread meanwhile; the same for pastes of
// 20 MiB and 200 MiB into the message field, beside the browser's own cost of handing a paste of
// that size to a page (a bare page that only reads it); and the longest task while the lock panel
// shows the vault of a message at the size limit. Times are shown side by side, never judged.
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const { startServer, launchBrowser, openPage, waitReady } = require("../e2e/harness");

const PHRASE = "bench-phrase-lantern-harbor-17";
const WATCH_LONG_TASKS = `window.__longTasks = [];
new PerformanceObserver((list) => {
  for (const e of list.getEntries()) window.__longTasks.push([e.startTime, e.duration]);
}).observe({ type: "longtask", buffered: true });`;

function longestSince(page, since) {
  return page.evaluate((t) => window.__longTasks.filter(([start, d]) => start + d >= t)
    .reduce((m, [, d]) => Math.max(m, d), 0), since);
}

// From the choice of a file to its status line, then one more frame: the page answering again.
// The file is chosen by its path, as a user chooses it: nothing of it passes through the page's
// own scripts on the way.
async function chooseFile(page, name, buffer) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "orvel-bench-"));
  const file = path.join(dir, name);
  fs.writeFileSync(file, buffer);
  await page.evaluate(() => { document.getElementById("vault-decrypt-status").textContent = ""; });
  const since = await page.evaluate(() => performance.now());
  const wall = Date.now();
  await page.setInputFiles("#vault-decrypt-file", file);
  await page.waitForFunction(() => document.getElementById("vault-decrypt-status").textContent !== "", null,
    { timeout: 600000, polling: 20 });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
  const answered = Date.now() - wall;
  fs.rmSync(dir, { recursive: true, force: true });
  return { answered, longest: await longestSince(page, since) };
}

// The browser's own part of a paste: a bare page that reads the pasted text and drops it.
async function barePaste(context, origin, bytes) {
  const page = await context.newPage();
  await page.goto(origin + "/bare");  // any address of the same origin, which may use the clipboard
  await page.setContent("<textarea id=t></textarea>");
  await page.evaluate(WATCH_LONG_TASKS);
  await page.evaluate(() => document.getElementById("t").addEventListener("paste", (e) => {
    window.__pasted = e.clipboardData.getData("text/plain").length;
    e.preventDefault();
  }));
  await page.evaluate((n) => navigator.clipboard.writeText("p".repeat(n)), bytes);
  await page.focus("#t");
  const since = await page.evaluate(() => performance.now());
  const wall = Date.now();
  await page.keyboard.press("Control+V");
  await page.waitForFunction(() => window.__pasted > 0, null, { timeout: 600000, polling: 20 });
  const answered = Date.now() - wall;
  const longest = await longestSince(page, since);
  await page.close();
  return { answered, longest };
}

// A keyboard paste into the message field, and the page's answers to a probe every 50 ms meanwhile.
async function paste(page, bytes) {
  await page.click('[data-app-tab="lock"]');
  await page.fill("#vault-encrypt-message", "");
  await page.evaluate((n) => navigator.clipboard.writeText("p".repeat(n)), bytes);
  await page.focus("#vault-encrypt-message");
  const since = await page.evaluate(() => performance.now());
  const wall = Date.now();
  await page.keyboard.press("Control+V");
  await page.waitForFunction(() => document.getElementById("vault-message-size").textContent.startsWith("Not pasted"),
    null, { timeout: 600000, polling: 20 });
  const answered = Date.now() - wall;
  return { answered, longest: await longestSince(page, since) };
}

async function lockAndShow(page, bytes) {
  await page.click('[data-app-tab="lock"]');
  await page.fill("#vault-encrypt-message", "m".repeat(bytes));
  await page.fill("#vault-encrypt-password", PHRASE);
  await page.click("#vault-lock-preset-quick");
  await page.click("#vault-encrypt-submit");
  // A lock after an unsaved one asks first: the bench replaces it.
  if (await page.evaluate(() => { const q = document.getElementById("app-question"); return !!q && q.open; })) {
    await page.click("#app-question-accept");
  }
  await page.waitForFunction(() => document.getElementById("vault-encrypt-status").textContent.startsWith("Locked!"),
    null, { timeout: 120000, polling: 20 });
  const since = await page.evaluate(() => performance.now() - 50);
  const wall = Date.now();
  await page.waitForFunction((n) => {
    const shown = document.getElementById("vault-encrypt-result-json").textContent;
    return shown.endsWith("}") && shown.length > n;
  }, bytes, { timeout: 60000, polling: 20 });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
  return { answered: Date.now() - wall, longest: await longestSince(page, since) };
}

async function main() {
  const srv = await startServer(process.env.ORVEL_UI_DIR);
  const browser = await launchBrowser();
  try {
    const { page, context } = await openPage(browser, srv.origin, { initScript: WATCH_LONG_TASKS });
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: srv.origin });
    await waitReady(page);
    const small = await page.evaluate((p) => prettyJSON(encryptVault({ plaintext: "small", password: p, mode: "self",
      opslimit: 1, memlimit: 33554432 })), PHRASE);
    const big = await page.evaluate((p) => {
      const v = encryptVault({ plaintext: "attached", password: p, mode: "self", opslimit: 1, memlimit: 33554432 });
      v.x_attachment = "A".repeat(2 * 1048576);
      return prettyJSON(v);
    }, PHRASE);
    const run = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const base64 = Buffer.from(Array.from({ length: 1048576 }, (_, i) => run[(i * 7919) % 64]).join(""));
    await page.click('[data-app-tab="open"]');
    const files = [
      ["a small vault", "small.vault.json", Buffer.from(small)],
      ["1 MiB of 0xFF", "ff-1m.bin", Buffer.alloc(1048576, 0xff)],
      ["32 MiB of 0xFF", "ff-32m.bin", Buffer.alloc(32 * 1048576, 0xff)],
      ["32 MiB of spaces", "spaces-32m.txt", Buffer.alloc(32 * 1048576, 0x20)],
      ["1 MiB base64 run", "run-1m.txt", base64],
      ["vault, 2 MiB member", "big.vault.json", Buffer.from(big)],
    ];
    const rows = [];
    for (const [label, name, buffer] of files) rows.push([`open: ${label}`, await chooseFile(page, name, buffer)]);
    for (const mib of [20, 200]) {
      rows.push([`paste ${mib} MiB: bare page`, await barePaste(context, srv.origin, mib * 1048576)]);
      rows.push([`paste ${mib} MiB: message field`, await paste(page, mib * 1048576)]);
    }
    rows.push(["vault of a 44 KB message", await lockAndShow(page, 44000)]);
    rows.push(["vault of a 256 KiB message", await lockAndShow(page, 262144)]);

    const base = rows[0][1].answered || 1;
    console.log(`${"".padEnd(30)}${"answered".padStart(10)}${"× small".padStart(10)}${"longest task".padStart(14)}`);
    for (const [label, r] of rows) {
      console.log(`${label.padEnd(30)}${(r.answered + " ms").padStart(10)}${(r.answered / base).toFixed(1).padStart(10)}`
        + `${(Math.round(r.longest) + " ms").padStart(14)}`);
    }
    await context.close();
  } finally {
    await browser.close();
    await srv.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
