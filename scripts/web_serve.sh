#!/usr/bin/env bash
# Serves the web version in BUILD/web with web/nginx/orvel.conf on 127.0.0.1:PORT, in the
# foreground, as its own nginx instance (configuration, pid, logs and temporary files in
# BUILD/web-serve). Ctrl+C or SIGTERM stops it.
#   scripts/web_serve.sh BUILD PORT
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath "$1")
port=$2
if ! [[ "$port" =~ ^[0-9]+$ ]] || ((port < 1 || port > 65535)); then
  echo "web-serve: PORT must be a port number, not '$port'" >&2
  exit 2
fi
nginx=$(command -v nginx || echo /usr/sbin/nginx)
prefix=$build/web-serve
conf=$(node web/nginx/local_nginx.js --prefix "$prefix" --root "$build/web" --port "$port")
echo "Serving $build/web on http://127.0.0.1:$port/chat/ and http://127.0.0.1:$port/verify/"
echo "Logs in $prefix; Ctrl+C stops."
# nginx in this process's place, so that the signal reaches it; it stops at once on either.
exec "$nginx" -p "$prefix/" -c "$conf"
