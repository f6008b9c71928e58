// Finds folder names in published files, looking inside the base64 they embed as well (chat.js and
// sodium.js carry their WebAssembly modules that way, where `strings` cannot see a file name).
//   node build_paths.js FILE... -- FOLDER...    exits 1 and names what it finds
"use strict";

const fs = require("fs");

const BASE64_RUN = /[A-Za-z0-9+/]{64,}={0,2}/g;

// The folders of `folders` that `bytes` names, in the clear or inside an embedded base64 run.
function namedFolders(bytes, folders) {
  const text = bytes.toString("latin1");
  const views = [text, ...(text.match(BASE64_RUN) || []).map((run) =>
    Buffer.from(run, "base64").toString("latin1"))];
  return folders.filter((folder) => views.some((view) => view.includes(folder)));
}

if (require.main === module) {
  const args = process.argv.slice(2);
  const split = args.indexOf("--");
  const files = args.slice(0, split);
  const folders = args.slice(split + 1).filter(Boolean);
  let found = false;
  for (const file of files) {
    for (const folder of namedFolders(fs.readFileSync(file), folders)) {
      console.log(`${file} names ${folder}`);
      found = true;
    }
  }
  process.exit(found ? 1 : 0);
}

module.exports = { namedFolders };
