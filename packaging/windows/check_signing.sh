#!/usr/bin/env bash
# The signed downloads, with a throwaway certificate authority and code-signing certificate made
# here (a PKCS#12 file with a password): every signed file (orvel.exe, orvel-vault.exe, the
# uninstaller, the setup program, and the programs in the zip) verifies against that authority
# and not against another; a changed byte is refused; the signed programs are the unsigned ones
# apart from their signatures; two signed builds give the same bytes; the password reaches no
# output and no file is left with it.
# Usage: check_signing.sh DIST_FOLDER WORK_FOLDER [ICON]
set -euo pipefail
here=$(dirname "$(realpath "$0")")
dist=$(realpath "$1")
work=$2
icon=(${3:+--icon "$(realpath "$3")"})

rm -rf "$work"
mkdir -p "$work/tmp"
work=$(realpath "$work")
cd "$work"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

password="throwaway-$RANDOM-$RANDOM"
make_authority() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 2 \
    -subj "/CN=Orvel test authority $1" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign 2>/dev/null
}
make_authority ca
make_authority other-ca
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
  -subj "/CN=Orvel test signer" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 \
  -extfile signer.ext -out signer.pem 2>/dev/null
(umask 077 && printf '%s' "$password" >password)
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -out signer.p12 \
  -passout file:password
rm -f password
# Signatures are made at the commit's time; here at a time within the throwaway certificate's
# validity, which has just begun, so that no verifier can judge it not yet valid.
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(($(date +%s) + 1))

# Two signed builds, in two folders; the password only in the environment.
for build in first second; do
  mkdir "$build"
  TMPDIR="$work/tmp" WINDOWS_SIGNING_PASSWORD=$password \
    python3 "$here/build_package.py" --dist "$dist" --out "$build" "${icon[@]}" \
    --sign-pfx signer.p12 >"$build.log" 2>&1 || {
    cat "$build.log" >&2
    fail "the signed build in $build failed"
  }
  ! grep -qF "$password" "$build.log" || fail "the password is in the output of the $build build"
done
[ -z "$(ls -A tmp)" ] || fail "the signed build left files in its temporary folder: $(ls -A tmp)"

setup=$(cd first && ls orvel-*-x64-setup.exe)
zip=$(cd first && ls orvel-*-x64-portable.zip)
top=${zip%-portable.zip}
mkdir unzipped
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
  "first/$zip" unzipped
signed=first/package-work/signed
cmp -s "$signed/$setup" "first/$setup" || fail "the kept copy of the setup program is not the setup program"

verify() {
  osslsigncode verify -CAfile "$2" -in "$1" >verify.log 2>&1
}

# Every signed file: what it is | the file
files=(
  "orvel.exe|$signed/orvel.exe"
  "orvel-vault.exe|$signed/orvel-vault.exe"
  "the uninstaller|$signed/uninstall.exe"
  "the setup program|first/$setup"
  "orvel.exe in the zip|unzipped/$top/orvel.exe"
  "orvel-vault.exe in the zip|unzipped/$top/orvel-vault.exe"
)
for entry in "${files[@]}"; do
  IFS='|' read -r what file <<<"$entry"
  if verify "$file" ca.pem; then
    grep -Eq 'Message digest algorithm *: *SHA256' verify.log || fail "$what is not signed with SHA-256"
  else
    fail "$what does not verify: $(cat verify.log)"
  fi
  ! verify "$file" other-ca.pem || fail "$what verifies against an authority that did not sign it"
  # One byte changed in the middle of the file, inside what the signature covers.
  cp "$file" tampered.exe
  python3 -c '
import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(0, 2)
    f.seek(f.tell() // 3)
    byte = f.read(1)
    f.seek(-1, 1)
    f.write(bytes([byte[0] ^ 0x01]))' tampered.exe
  ! verify tampered.exe ca.pem || fail "$what verifies with a byte changed"
done

for name in orvel.exe orvel-vault.exe; do
  cmp -s "$signed/$name" "unzipped/$top/$name" || fail "the zip's $name is not the signed one"
  [ "$(python3 "$here/authenticode.py" unsigned "$signed/$name")" = \
    "$(python3 "$here/authenticode.py" unsigned "$dist/$name")" ] ||
    fail "the signed $name differs from the unsigned one outside its signature"
done

for name in "$setup" "$zip" package-work/signed/uninstall.exe; do
  cmp -s "first/$name" "second/$name" || fail "$name differs between two signed builds"
done

if [ $failures -gt 0 ]; then
  echo "$failures check(s) of the signed downloads failed" >&2
  exit 1
fi
echo "signed downloads: each signed file verifies, a changed byte is refused, two builds are the same bytes"
