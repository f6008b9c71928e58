// The page's own start-up in Debian's headless Chromium: from navigation to the load line first
// reading "Ready", in a fresh page each time. One browser stays up; every line read on standard
// input asks for one more page load, answered with its time in milliseconds on a line of its own.
// ORVEL_UI_DIR: the built document set.
'use strict';

const readline = require('readline');
const { startServer, launchBrowser } = require('../../ui/e2e/harness');

async function readyTime(browser, origin) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 820 } });
  try {
    const page = await context.newPage();
    await page.addInitScript(() => {
      const watch = new MutationObserver(() => {
        const status = document.getElementById('vault-load-status');
        if (status && status.textContent === 'Ready') {
          window.benchReadyAt = performance.now();
          watch.disconnect();
        }
      });
      watch.observe(document, { subtree: true, childList: true, characterData: true });
    });
    await page.goto(origin + '/');
    await page.waitForFunction(() => window.benchReadyAt !== undefined, null, { timeout: 120000 });
    return await page.evaluate(() => window.benchReadyAt);
  } finally {
    await context.close();
  }
}

async function main() {
  const server = await startServer();
  const browser = await launchBrowser();
  try {
    for await (const line of readline.createInterface({ input: process.stdin })) {
      if (line.trim() === '') continue;
      process.stdout.write(`${await readyTime(browser, server.origin)}\n`);
    }
  } finally {
    await browser.close();
    await server.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
