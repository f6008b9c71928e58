// The page's own start-up in Debian's headless Chromium: from navigation to the load line first
// reading "Ready", in a fresh page each round. Prints the times in milliseconds as JSON.
// Usage: node chromium_ready.js ROUNDS   (ORVEL_UI_DIR: the built document set)
'use strict';

const { startServer, launchBrowser } = require('../../ui/e2e/harness');

async function main() {
  const rounds = Number(process.argv[2] || 5);
  const server = await startServer();
  const browser = await launchBrowser();
  const times = [];
  try {
    for (let i = 0; i <= rounds; i++) {
      const context = await browser.newContext({ viewport: { width: 1100, height: 820 } });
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
      await page.goto(server.origin + '/');
      await page.waitForFunction(() => window.benchReadyAt !== undefined, null, { timeout: 120000 });
      // The first round warms the browser's caches, as an installed window's profile is warm.
      if (i > 0) times.push(await page.evaluate(() => window.benchReadyAt));
      await context.close();
    }
  } finally {
    await browser.close();
    await server.close();
  }
  process.stdout.write(JSON.stringify(times) + '\n');
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
