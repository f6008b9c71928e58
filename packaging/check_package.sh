#!/usr/bin/env bash
# Builds the Debian package into a scratch folder and checks it: lintian finds no error, the
# package holds exactly what `make install` installs, its programs run from an unpacked copy, and
# its desktop entry, metainfo and file type pass their validators.
# Usage: check_package.sh BUILD_DIR CPACK_CONFIG VERSION
set -euo pipefail
build=$1 config=$2 version=$3
app=com.brenvik.Orvel
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

echo "== building the package"
cpack -G DEB --config "$config" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb="$scratch/out/orvel_${version}_amd64.deb"
[ -f "$deb" ] || fail "cpack made no $(basename "$deb"): $(ls "$scratch/out")"
dpkg-deb --field "$deb"
depends=$(dpkg-deb --field "$deb" Depends)
for library in libwebkit2gtk-4.1 libgtk-3 libsodium; do
  [[ "$depends" == *"$library"* ]] || fail "Depends names no $library: $depends"
done

echo "== lintian"
set +e
lintian --fail-on error --tag-display-limit 0 "$deb"
status=$?
set -e
((status == 0)) || fail "lintian found errors (status $status)"

echo "== contents against make install"
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/*$' |
  sort >"$scratch/package.list"
DESTDIR="$scratch/destdir" cmake --install "$build" --prefix /usr >/dev/null
(cd "$scratch/destdir" && find . -mindepth 1 | sed 's|^\.||' | sort) >"$scratch/install.list"
diff -u "$scratch/install.list" "$scratch/package.list" || fail "the package and make install differ"
cat "$scratch/package.list"

echo "== the programs, unpacked"
root="$scratch/root"
dpkg -x "$deb" "$root"
# Run as unpacked, without a display: nothing here may need one.
unset DISPLAY WAYLAND_DISPLAY
"$root/usr/bin/orvel-vault" --version || fail "orvel-vault --version"
"$root/usr/bin/orvel-vault" selftest || fail "orvel-vault selftest"
[ "$("$root/usr/bin/orvel" --version)" = "orvel $version" ] || fail "orvel --version"
"$root/usr/bin/orvel" --help | grep -q '^Usage: orvel' || fail "orvel --help"

echo "== desktop entry, metainfo, file type"
desktop="$root/usr/share/applications/$app.desktop"
mime="$root/usr/share/mime/packages/$app.xml"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/$app.metainfo.xml" ||
  fail "appstreamcli validate"
xmllint --noout "$mime" || fail "xmllint"
type=$(xmllint --xpath 'string(//*[local-name()="mime-type"]/@type)' "$mime")
grep -qx "MimeType=$type;" "$desktop" || fail "the desktop entry does not declare $type"
grep -qx 'Exec=orvel %f' "$desktop" || fail "the desktop entry does not pass the file on"

# A database of its own with the system's types and ours: update-mime-database takes it without
# a word, a *.vault.json file gets our type, which derives from JSON, and other JSON stays JSON.
mkdir -p "$scratch/data/mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$mime" "$scratch/data/mime/packages/"
said=$(XDG_DATA_HOME="$scratch/data" XDG_DATA_DIRS="$scratch/data" \
  update-mime-database "$scratch/data/mime" 2>&1) || fail "update-mime-database: $said"
[ -z "$said" ] || fail "update-mime-database complained: $said"
grep -qx "$type application/json" "$scratch/data/mime/subclasses" || fail "$type is not a JSON type"
printf '{"schema": "x"}\n' >"$scratch/box.vault.json"
printf '{"schema": "x"}\n' >"$scratch/other.json"
content_type() {
  GIO_USE_VFS=local XDG_DATA_HOME="$scratch/data" XDG_DATA_DIRS="$scratch/data" \
    gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
}
[ "$(content_type "$scratch/box.vault.json")" = "$type" ] || fail "a .vault.json file is not $type"
[ "$(content_type "$scratch/other.json")" = "application/json" ] || fail "other JSON changed type"
echo "PASS"
