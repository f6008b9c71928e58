// Shared pieces of the web version's tests: a throwaway minisign key pair, and the web version
// assembled into a scratch folder exactly as target `web` assembles it.
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const SOURCE_DIR = process.env.ORVEL_SOURCE_DIR || path.resolve(__dirname, "../..");
const BUILD_DIR = process.env.ORVEL_BUILD_DIR || path.join(SOURCE_DIR, "build");
const UI_DIR = process.env.ORVEL_UI_DIR || path.join(BUILD_DIR, "ui");
const DOCUMENT_FILES = (process.env.ORVEL_DOCUMENT_FILES ||
  "index.html,styles.css,app.js,sodium.js,chat.js").split(",");
const VERSION = process.env.ORVEL_VERSION || "0.0.0";

function scratchDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "orvel-web-"));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function run(command, args, options = {}) {
  const result = childProcess.spawnSync(command, args, { encoding: "utf8", ...options });
  if (result.error) throw result.error;
  return result;
}

// A key pair without a password, made for one test and thrown away with its folder.
function makeKeyPair(dir, name = "test") {
  const publicKey = path.join(dir, `${name}.pub`);
  const secretKey = path.join(dir, `${name}.key`);
  const made = run("minisign", ["-G", "-W", "-p", publicKey, "-s", secretKey]);
  if (made.status !== 0) throw new Error(`minisign -G failed: ${made.stderr}`);
  return { publicKey, secretKey };
}

// Runs the assembler into `outDir`; signs with `secretKey` when one is given.
function assembleWeb(outDir, { publicKey, secretKey, commit = "0123456789abcdef" }) {
  const env = { ...process.env, ORVEL_SOURCE_COMMIT: commit };
  delete env.ORVEL_SIGNING_KEY;
  if (secretKey) env.ORVEL_SIGNING_KEY = secretKey;
  return run(process.execPath, [
    path.join(SOURCE_DIR, "web/assemble_web.js"),
    "--out", outDir, "--documents", UI_DIR, "--files", DOCUMENT_FILES.join(","),
    "--verify-page", path.join(SOURCE_DIR, "web/verify"), "--public-key", publicKey,
    "--version", VERSION, "--source", SOURCE_DIR,
  ], { env });
}

module.exports = {
  SOURCE_DIR, BUILD_DIR, UI_DIR, DOCUMENT_FILES, VERSION, scratchDir, run, makeKeyPair, assembleWeb,
};
