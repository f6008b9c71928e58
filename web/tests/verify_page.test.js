// The verification page in headless Chromium, against a web version assembled and signed with a
// key made for this test: each file "matches" or "does not match", and the signature is judged.
'use strict';

const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const test = require('node:test');
const { pageSession, pageErrors, screenshot, WORK_TIMEOUT_MS } = require('../../ui/e2e/harness');
const { DOCUMENT_FILES, VERSION, run, makeKeyPair, assembleWeb } = require('./web_support');

const COMMIT = '4b825dc642cb6eb9a060e54bf8d69288fbee4904';

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'orvel-verify-page-'));
const keys = makeKeyPair(root);
const webDir = path.join(root, 'web');
const assembled = assembleWeb(webDir, { ...keys, commit: COMMIT });
if (assembled.status !== 0) throw new Error(`assembling the web version failed: ${assembled.stderr}`);
test.after(() => fs.rmSync(root, { recursive: true, force: true }));

const session = pageSession(test, { root: webDir });
const published = (name) => fs.readFileSync(path.join(webDir, name));

// The record signed apart from the assembler: in minisign's legacy form, and with another key.
function signatureOfRecord(name, args) {
  const sig = path.join(root, name);
  const signed = run('minisign', ['-S', '-m', path.join(webDir, 'integrity.json'), '-x', sig, ...args]);
  if (signed.status !== 0) throw new Error(`minisign -S failed: ${signed.stderr}`);
  return fs.readFileSync(sig);
}

function oneByteChanged(bytes, at = Math.floor(bytes.length / 2)) {
  const changed = Buffer.from(bytes);
  changed[at] ^= 0x01;
  return changed;
}

const replace = (body) => (route) => route.fulfill({ status: 200, body });
const notFound = (route) => route.fulfill({ status: 404, body: 'not found' });

async function verdict(page) {
  await page.waitForFunction(() => document.getElementById('verify-summary').textContent !== 'Checking...',
    null, { timeout: WORK_TIMEOUT_MS });
  return page.evaluate(() => ({
    summary: document.getElementById('verify-summary').textContent,
    summaryOk: document.getElementById('verify-summary').classList.contains('ready'),
    signature: document.getElementById('verify-signature').textContent,
    signatureOk: document.getElementById('verify-signature').classList.contains('app-status-ok'),
    version: document.getElementById('verify-version').textContent,
    commit: document.getElementById('verify-commit').textContent,
    files: Object.fromEntries([...document.querySelectorAll('#verify-file-rows tr')]
      .map((row) => [row.dataset.file, row.querySelector('.verify-result').textContent])),
  }));
}

const allMatch = () => Object.fromEntries(DOCUMENT_FILES.map((name) => [name, 'matches']));

test('an untouched web version: every file matches and the signature is good', async () => {
  const { page, logs, context } = await session.openPage({ path: '/verify/' });
  try {
    const seen = await verdict(page);
    await screenshot(page, 'verify_page.png');
    assert.deepEqual(seen.files, allMatch());
    assert.ok(seen.signatureOk, seen.signature);
    assert.ok(seen.summaryOk, seen.summary);
    assert.equal(seen.summary, `All ${DOCUMENT_FILES.length} files match the signed record.`);
    assert.equal(seen.version, VERSION);
    assert.equal(seen.commit, COMMIT);
    const trusted = await page.textContent('#verify-trusted-comment');
    const signedAt = trusted.match(/^Orvel (\S+) integrity record, commit (\S+), signed (\d{4}-\d\d-\d\d)T(\d\d:\d\d):\d\dZ$/);
    assert.deepEqual(signedAt && signedAt.slice(1, 3), [VERSION, COMMIT], trusted);
    // The signed version and its moment of signing stand beside the verdict, with the advice.
    assert.equal(await page.textContent('#verify-release'), `This is Orvel ${VERSION}, signed on ` +
      `${signedAt[3]} ${signedAt[4]} UTC. Compare this version with the one printed on your recovery ` +
      'sheet: an older version is signed too, and its files match its own record.');
    assert.ok(await page.isVisible('#verify-release'));
    // The key it checks with is on show, as the README prints it.
    const keyLine = fs.readFileSync(keys.publicKey, 'utf8').trim().split('\n').pop();
    assert.equal(await page.textContent('#verify-public-key'), keyLine);
    assert.deepEqual(pageErrors(logs), [], 'no policy refusal and no script error');
  } finally {
    await context.close();
  }
});

const TAMPERED = [
  {
    name: 'one byte changed in chat.js',
    routes: { '**/chat/chat.js': replace(oneByteChanged(published('chat/chat.js'))) },
    files: { ...allMatch(), 'chat.js': 'does not match' },
    signature: /^The signature is good/,
    summary: /^Do not trust this copy: 1 of \d+ files do not match the record\.$/,
  },
  {
    name: 'a file missing from the server',
    routes: { '**/chat/app.js': notFound },
    files: { ...allMatch(), 'app.js': 'does not match' },
    signature: /^The signature is good/,
    summary: /^Do not trust this copy: 1 of \d+ files do not match the record\.$/,
  },
  {
    name: 'the record changed after signing',
    routes: {
      '**/integrity.json': replace(Buffer.from(published('integrity.json').toString().replace(COMMIT, COMMIT.replace('4b', '5b')))),
    },
    files: allMatch(),
    signature: /^The signature does not verify: the record is not the one that was signed/,
    summary: /^Do not trust this copy: the record's signature does not verify\.$/,
  },
  {
    name: 'the signed note changed',
    routes: {
      '**/integrity.json.minisig': replace(Buffer.from(published('integrity.json.minisig').toString()
        .replace('trusted comment: Orvel', 'trusted comment: Orvel!'))),
    },
    files: allMatch(),
    signature: /^The signature does not verify: its signed note was changed/,
    summary: /^Do not trust this copy: the record's signature does not verify\.$/,
  },
  {
    name: 'a record signed with another key',
    routes: {
      '**/integrity.json.minisig': replace(signatureOfRecord('other.minisig', ['-s', makeKeyPair(root, 'other').secretKey])),
    },
    files: allMatch(),
    signature: /^The signature does not verify: it was made with a different key/,
    summary: /^Do not trust this copy: the record's signature does not verify\.$/,
  },
  {
    name: 'no signature published',
    routes: { '**/integrity.json.minisig': notFound },
    files: allMatch(),
    signature: /^The record is not signed/,
    // Not signed is not the same failure as a signature that does not verify.
    summary: /^Do not trust this copy: the record is not signed\.$/,
  },
];

for (const c of TAMPERED) {
  test(`tampered: ${c.name}`, async () => {
    const { page, context } = await session.openPage({ path: '/verify/', routes: c.routes });
    try {
      const seen = await verdict(page);
      assert.deepEqual(seen.files, c.files);
      assert.match(seen.signature, c.signature);
      assert.ok(!seen.summaryOk, `the summary must warn: ${seen.summary}`);
      assert.match(seen.summary, c.summary);
    } finally {
      await context.close();
    }
  });
}

// Records far beyond any published one are refused before the page spends time on them.
const record = (files, commit = COMMIT) => Buffer.from(JSON.stringify({ version: VERSION, commit, files }));
const fileEntry = (i) => ({ name: `f${i}.js`, size: 1, sha256: '0'.repeat(64) });
const REFUSED = [
  {
    name: 'a record larger than 64 KiB',
    body: record([fileEntry(0)], 'c'.repeat(100 * 1024)),
    summary: 'Do not trust this copy: the integrity record is larger than any Orvel record (over 64 KiB).',
  },
  {
    name: 'a record listing 5,000 files, by its size',
    body: record(Array.from({ length: 5000 }, (_, i) => fileEntry(i))),
    summary: 'Do not trust this copy: the integrity record is larger than any Orvel record (over 64 KiB).',
  },
  {
    name: 'a record listing 100 files',
    body: record(Array.from({ length: 100 }, (_, i) => fileEntry(i))),
    summary: 'Do not trust this copy: the integrity record lists 100 files, more than any Orvel record (at most 64).',
  },
  {
    name: 'a record giving a file of 1 GiB',
    body: record([{ ...fileEntry(0), size: 1 << 30 }]),
    summary: 'Do not trust this copy: the integrity record gives a file of 1073741824 bytes, more than any file of the vault page (at most 64 MiB).',
  },
];

for (const c of REFUSED) {
  test(`refused: ${c.name}`, async () => {
    let fetched = 0;
    const routes = {
      '**/integrity.json': replace(c.body),
      '**/chat/*': (route) => { fetched++; return route.continue(); },
    };
    const { page, context } = await session.openPage({ path: '/verify/', routes });
    try {
      const seen = await verdict(page);
      assert.equal(seen.summary, c.summary);
      assert.ok(!seen.summaryOk);
      assert.deepEqual(seen.files, {}, 'no file is listed');
      assert.equal(fetched, 0, 'no file is fetched');
      assert.ok(await page.isHidden('#verify-release'));
    } finally {
      await context.close();
    }
  });
}

// Both signature forms that minisign writes, and both ways the page can hash.
const ACCEPTED = [
  {
    name: "minisign's legacy signature form",
    routes: { '**/integrity.json.minisig': replace(signatureOfRecord('legacy.minisig', ['-l', '-s', keys.secretKey])) },
  },
  {
    name: 'a page without WebCrypto (plain HTTP), hashing with the crypto library',
    initScript: () => Object.defineProperty(Crypto.prototype, 'subtle', { get: () => undefined }),
  },
];

for (const c of ACCEPTED) {
  test(`accepted: ${c.name}`, async () => {
    const { page, context } = await session.openPage({ path: '/verify/', routes: c.routes, initScript: c.initScript });
    try {
      const seen = await verdict(page);
      assert.deepEqual(seen.files, allMatch());
      assert.ok(seen.signatureOk, seen.signature);
      assert.ok(seen.summaryOk, seen.summary);
    } finally {
      await context.close();
    }
  });
}
