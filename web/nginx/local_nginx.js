// A local nginx instance around orvel.conf, for `make web-serve` and the tests: a main nginx.conf
// whose server block is orvel.conf with only its "yours" lines (listen, root) replaced, and whose
// pid, logs and temporary files stay in the instance's own folder, so it needs no root and leaves
// any system nginx alone.
//
//   local_nginx.js --prefix DIR --root DIR --port N      writes DIR/nginx.conf, prints its path
"use strict";

const fs = require("fs");
const path = require("path");

const SERVER_BLOCK = path.join(__dirname, "orvel.conf");

// Loopback only: the instance is for looking at the web version on this machine.
const LOOPBACK = "127.0.0.1";

// nginx reads "$" in a path as a variable, and a quote or a line break would end it.
function nginxPath(dir) {
  const full = path.resolve(dir);
  if (/["$\\\n\r;{}]/.test(full)) throw new Error(`nginx cannot be given the path ${full}`);
  return `"${full}"`;
}

function replaceLine(text, pattern, replacement) {
  const lines = text.split("\n");
  const at = lines.flatMap((line, i) => (pattern.test(line) ? [i] : []));
  if (at.length !== 1) throw new Error(`orvel.conf: expected one line matching ${pattern}`);
  const indent = lines[at[0]].match(/^\s*/)[0];
  lines.splice(at[0], 1, ...replacement.map((line) => indent + line));
  return lines.join("\n");
}

// The user that owns `dir`, by name, for the workers of an instance started as root: they can read
// the folder however the checkout is kept (a folder made by mkdtemp admits nobody else).
function ownerName(dir) {
  const uid = fs.statSync(dir).uid;
  const entry = fs.readFileSync("/etc/passwd", "utf8").split("\n")
    .map((line) => line.split(":")).find((fields) => Number(fields[2]) === uid);
  return entry ? entry[0] : "nobody";
}

function serverBlock({ root, port, tls }) {
  let block = fs.readFileSync(SERVER_BLOCK, "utf8");
  const listen = [`listen ${LOOPBACK}:${port};`];
  if (tls) {
    listen.push(`listen ${LOOPBACK}:${tls.port} ssl;`,
      `ssl_certificate ${nginxPath(tls.cert)};`, `ssl_certificate_key ${nginxPath(tls.key)};`);
  }
  block = replaceLine(block, /^\s*listen 80;/, listen);
  block = replaceLine(block, /^\s*root \/var\/www\/orvel;/, [`root ${nginxPath(root)};`]);
  return block;
}

// Writes prefix/nginx.conf for an instance that serves `root` on 127.0.0.1:port in the foreground
// (and over TLS on tls.port with tls.cert and tls.key, when given); returns its path.
function writeLocalConf({ prefix, root, port, tls }) {
  if (!Number.isInteger(port) || port < 1 || port > 65535) throw new Error(`not a port: ${port}`);
  fs.mkdirSync(path.join(prefix, "tmp"), { recursive: true });
  const at = (name) => nginxPath(path.join(prefix, name));
  const user = process.getuid && process.getuid() === 0 ? `user ${ownerName(root)};\n` : "";
  const conf = `# Written by web/nginx/local_nginx.js for one local instance; not for deployment.
${user}daemon off;
worker_processes 1;
pid ${at("nginx.pid")};
error_log ${at("error.log")} notice;
error_log stderr warn;

events {
    worker_connections 64;
}

http {
    access_log ${at("access.log")};
    client_body_temp_path ${at("tmp/body")};
    proxy_temp_path ${at("tmp/proxy")};
    fastcgi_temp_path ${at("tmp/fastcgi")};
    uwsgi_temp_path ${at("tmp/uwsgi")};
    scgi_temp_path ${at("tmp/scgi")};
    sendfile on;

${serverBlock({ root, port, tls }).trimEnd().split("\n").map((l) => (l ? "    " + l : l)).join("\n")}
}
`;
  const file = path.join(prefix, "nginx.conf");
  fs.writeFileSync(file, conf);
  return file;
}

function options(argv) {
  const found = {};
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, "");
    if (!["prefix", "root", "port"].includes(name) || argv[i + 1] === undefined) {
      throw new Error(`unexpected argument ${argv[i]}`);
    }
    found[name] = argv[i + 1];
  }
  for (const name of ["prefix", "root", "port"]) {
    if (!(name in found)) throw new Error(`missing --${name}`);
  }
  return { prefix: found.prefix, root: found.root, port: /^\d+$/.test(found.port) ? Number(found.port) : NaN };
}

if (require.main === module) {
  try {
    console.log(writeLocalConf(options(process.argv.slice(2))));
  } catch (err) {
    console.error(`local_nginx.js: ${err.message}`);
    process.exit(1);
  }
}

module.exports = { writeLocalConf, LOOPBACK };
