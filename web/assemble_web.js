// Assembles the publishable web version: chat/ (the document set the window embeds, as it is),
// verify/ (the verification page, carrying the published public key), integrity.json (version,
// source commit, and every chat/ file's name, size and SHA-256) and, given a secret key,
// integrity.json.minisig.
//
//   assemble_web.js --out DIR --documents DIR --files a,b,... --verify-page DIR
//                   --public-key FILE --version V --source DIR
//
// ORVEL_SIGNING_KEY names the minisign secret key; without it the record stays unsigned.
// ORVEL_SOURCE_COMMIT names the commit where the source is not a git checkout.
"use strict";

const childProcess = require("child_process");
const crypto = require("crypto");
const fs = require("fs");
const path = require("path");

const RECORD = "integrity.json";
const SIGNATURE = RECORD + ".minisig";
const KEY_PLACEHOLDER = "__ORVEL_PUBLIC_KEY__";

function fail(message) {
  console.error(`assemble_web.js: ${message}`);
  process.exit(1);
}

function options(argv) {
  const wanted = ["out", "documents", "files", "verify-page", "public-key", "version", "source"];
  const found = {};
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, "");
    if (!wanted.includes(name) || argv[i + 1] === undefined) fail(`unexpected argument ${argv[i]}`);
    found[name] = argv[i + 1];
  }
  const missing = wanted.filter((name) => !(name in found));
  if (missing.length) fail(`missing --${missing.join(", --")}`);
  return found;
}

// The base64 line of a minisign public key file, checked for the form the page can read.
function publicKeyLine(file) {
  const lines = fs.readFileSync(file, "utf8").split("\n").map((l) => l.trim()).filter(Boolean);
  const line = lines.find((l) => !l.startsWith("untrusted comment:"));
  const bytes = Buffer.from(line || "", "base64");
  if (bytes.length !== 42 || bytes.subarray(0, 2).toString("latin1") !== "Ed") {
    fail(`${file} is not a minisign public key`);
  }
  return line;
}

// The commit the source was built from; "-dirty" when tracked files differ from it.
function sourceCommit(sourceDir) {
  if (process.env.ORVEL_SOURCE_COMMIT) return process.env.ORVEL_SOURCE_COMMIT;
  const git = (...args) =>
    childProcess.execFileSync("git", ["-C", sourceDir, ...args], {
      encoding: "utf8",
      stdio: ["ignore", "pipe", "ignore"],
    }).trim();
  try {
    const commit = git("rev-parse", "--verify", "HEAD");
    const changed = git("status", "--porcelain", "--untracked-files=no");
    return changed ? `${commit}-dirty` : commit;
  } catch {
    console.log("The source is not a git checkout: the record names its commit as \"unknown\" " +
      "(set ORVEL_SOURCE_COMMIT to name it).");
    return "unknown";
  }
}

function sign(outDir, publicKeyFile, trustedComment) {
  const secretKey = process.env.ORVEL_SIGNING_KEY;
  const record = path.join(outDir, RECORD);
  if (!secretKey) {
    console.log(`${record} is NOT signed: set ORVEL_SIGNING_KEY to the minisign secret key ` +
      "to sign it.");
    return;
  }
  // minisign asks for the key's password on the terminal, if it has one.
  const run = (args) => childProcess.spawnSync("minisign", args, { stdio: "inherit" });
  const signed = run(["-S", "-s", path.resolve(secretKey), "-m", record, "-t", trustedComment]);
  if (signed.error) fail(`cannot run minisign: ${signed.error.message}`);
  if (signed.status !== 0) fail("minisign could not sign the record");
  // A record signed with any other key would fail on every reader's machine: refuse it here.
  const checked = childProcess.spawnSync("minisign", ["-V", "-q", "-p", publicKeyFile, "-m", record],
    { stdio: "ignore" });
  if (checked.status !== 0) {
    fs.rmSync(record + ".minisig", { force: true });
    fail(`the signing key does not belong to the public key ${publicKeyFile}`);
  }
  console.log(`Signed ${record}`);
}

function main() {
  const opt = options(process.argv.slice(2));
  const names = opt.files.split(",").filter(Boolean);
  const chatDir = path.join(opt.out, "chat");
  const verifyDir = path.join(opt.out, "verify");

  // Only what this script writes is cleared, so nothing stale is ever published beside it.
  for (const entry of ["chat", "verify", RECORD, SIGNATURE]) {
    fs.rmSync(path.join(opt.out, entry), { recursive: true, force: true });
  }
  fs.mkdirSync(chatDir, { recursive: true });
  fs.mkdirSync(verifyDir, { recursive: true });

  const files = [];
  for (const name of [...names].sort()) {
    const source = path.join(opt.documents, name);
    if (!fs.existsSync(source)) fail(`${source} is missing: build the document set first`);
    const bytes = fs.readFileSync(source);
    fs.writeFileSync(path.join(chatDir, name), bytes);
    files.push({
      name,
      size: bytes.length,
      sha256: crypto.createHash("sha256").update(bytes).digest("hex"),
    });
  }

  // The page carries the key it checks with, and shows it for comparison with the README's.
  const key = publicKeyLine(opt["public-key"]);
  const page = fs.readFileSync(path.join(opt["verify-page"], "index.html"), "utf8");
  if (!page.includes(KEY_PLACEHOLDER)) fail("the verification page has no place for the key");
  fs.writeFileSync(path.join(verifyDir, "index.html"), page.split(KEY_PLACEHOLDER).join(key));
  fs.copyFileSync(path.join(opt["verify-page"], "verify.js"), path.join(verifyDir, "verify.js"));
  // Its own copies of the shared style sheet and the crypto library.
  for (const name of ["styles.css", "sodium.js"]) {
    fs.copyFileSync(path.join(opt.documents, name), path.join(verifyDir, name));
  }

  const commit = sourceCommit(opt.source);
  const record = { version: opt.version, commit, files };
  fs.writeFileSync(path.join(opt.out, RECORD), JSON.stringify(record, null, 2) + "\n");
  // The signed note ends with the moment of signing, which the verification page shows.
  const signedAt = new Date().toISOString().replace(/\.\d+Z$/, "Z");
  sign(opt.out, opt["public-key"], `Orvel ${opt.version} integrity record, commit ${commit}, signed ${signedAt}`);
}

main();
