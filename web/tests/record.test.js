// The web version as target `web` assembles it: chat/ is the embedded document set byte for byte,
// integrity.json describes it, minisign accepts the signature, and the installed program's
// --integrity listing agrees with both.
"use strict";

const assert = require("node:assert/strict");
const crypto = require("crypto");
const fs = require("fs");
const path = require("path");
const test = require("node:test");
const {
  SOURCE_DIR, BUILD_DIR, UI_DIR, DOCUMENT_FILES, VERSION, scratchDir, run, makeKeyPair, assembleWeb,
} = require("./web_support");
const { namedFolders } = require("./build_paths");

const sha256 = (bytes) => crypto.createHash("sha256").update(bytes).digest("hex");

function filesUnder(dir) {
  return fs.readdirSync(dir, { recursive: true })
    .map((name) => path.join(dir, name))
    .filter((file) => fs.statSync(file).isFile());
}

test("publishes the document set with a record of it that minisign accepts", (t) => {
  const dir = scratchDir(t);
  const keys = makeKeyPair(dir);
  const out = path.join(dir, "web");
  const assembled = assembleWeb(out, { ...keys, commit: "c0ffee" });
  assert.equal(assembled.status, 0, assembled.stderr);

  const chatDir = path.join(out, "chat");
  assert.deepEqual(fs.readdirSync(chatDir).sort(), [...DOCUMENT_FILES].sort());
  for (const name of DOCUMENT_FILES) {
    assert.ok(fs.readFileSync(path.join(chatDir, name)).equals(fs.readFileSync(path.join(UI_DIR, name))),
      `chat/${name} is not the embedded file`);
  }

  const record = JSON.parse(fs.readFileSync(path.join(out, "integrity.json"), "utf8"));
  assert.deepEqual(record, {
    version: VERSION,
    commit: "c0ffee",
    files: [...DOCUMENT_FILES].sort().map((name) => {
      const bytes = fs.readFileSync(path.join(chatDir, name));
      return { name, size: bytes.length, sha256: sha256(bytes) };
    }),
  });

  const keyLine = fs.readFileSync(keys.publicKey, "utf8").trim().split("\n").pop();
  const page = fs.readFileSync(path.join(out, "verify/index.html"), "utf8");
  assert.ok(page.includes(keyLine), "the verification page does not carry the public key");
  assert.deepEqual(fs.readdirSync(path.join(out, "verify")).sort(),
    ["index.html", "sodium.js", "styles.css", "verify.js"]);

  const recordFile = path.join(out, "integrity.json");
  const verified = run("minisign", ["-V", "-p", keys.publicKey, "-m", recordFile]);
  assert.equal(verified.status, 0, verified.stderr);
  assert.match(verified.stdout, new RegExp(`Orvel ${VERSION.replace(/\./g, "\\.")} integrity record, commit c0ffee`));

  // One byte of the record changed: minisign refuses it.
  const bytes = fs.readFileSync(recordFile);
  bytes[bytes.indexOf("c0ffee")] = "d".charCodeAt(0);
  fs.writeFileSync(recordFile, bytes);
  assert.notEqual(run("minisign", ["-V", "-p", keys.publicKey, "-m", recordFile]).status, 0);

  // Nothing published names the folders it was built in, not even inside its WebAssembly.
  for (const file of filesUnder(out)) {
    assert.deepEqual(namedFolders(fs.readFileSync(file), [SOURCE_DIR, BUILD_DIR]), [],
      `${path.relative(out, file)} names a build folder`);
  }
});

test("without a key the record is written unsigned, and the assembler says so", (t) => {
  const dir = scratchDir(t);
  const keys = makeKeyPair(dir);
  const out = path.join(dir, "web");
  assert.equal(assembleWeb(out, keys).status, 0);
  assert.ok(fs.existsSync(path.join(out, "integrity.json.minisig")));

  // Again without the key, over the signed output: the old signature must not stay behind.
  const unsigned = assembleWeb(out, { publicKey: keys.publicKey });
  assert.equal(unsigned.status, 0, unsigned.stderr);
  assert.match(unsigned.stdout, /integrity\.json is NOT signed/);
  assert.ok(fs.existsSync(path.join(out, "integrity.json")));
  assert.ok(!fs.existsSync(path.join(out, "integrity.json.minisig")));
});

test("refuses a signing key that does not belong to the published public key", (t) => {
  const dir = scratchDir(t);
  const published = makeKeyPair(dir, "published");
  const other = makeKeyPair(dir, "other");
  const out = path.join(dir, "web");
  const assembled = assembleWeb(out, { publicKey: published.publicKey, secretKey: other.secretKey });
  assert.notEqual(assembled.status, 0);
  assert.match(assembled.stderr, /does not belong to the public key/);
  assert.ok(!fs.existsSync(path.join(out, "integrity.json.minisig")));
});

test("orvel --integrity lists what sha256sum finds in chat/ and what the record says",
  { skip: !process.env.ORVEL_PROGRAM && "the host is not part of this build" }, (t) => {
    const dir = scratchDir(t);
    const out = path.join(dir, "web");
    assert.equal(assembleWeb(out, makeKeyPair(dir)).status, 0);
    const chatDir = path.join(out, "chat");

    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const program = run(process.env.ORVEL_PROGRAM, ["--integrity"], { env });
    assert.equal(program.status, 0, program.stderr);

    const summed = run("sh", ["-c", "sha256sum *"], { cwd: chatDir });
    assert.equal(summed.status, 0, summed.stderr);
    const record = JSON.parse(fs.readFileSync(path.join(out, "integrity.json"), "utf8"));
    const recorded = record.files.map((f) => `${f.sha256}  ${f.name}`);

    const lines = (text) => text.trimEnd().split("\n").sort();
    assert.deepEqual(lines(program.stdout), lines(summed.stdout));
    assert.deepEqual(lines(program.stdout), recorded.sort());
  });

test("the README and the web version's document print the public key the package ships", () => {
  const keyLine = fs.readFileSync(path.join(SOURCE_DIR, "docs/orvel-minisign.pub"), "utf8")
    .trim().split("\n").pop();
  for (const doc of ["README.md", "docs/web-version.md"]) {
    assert.ok(fs.readFileSync(path.join(SOURCE_DIR, doc), "utf8").includes(keyLine),
      `${doc} does not print the key of docs/orvel-minisign.pub`);
  }
});
