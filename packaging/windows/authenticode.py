#!/usr/bin/env python3
"""Authenticode signing of the Windows programs with osslsigncode, and a comparison of two programs
apart from their signatures.

  authenticode.py sign FILE [NAME] signs FILE in place, as the environment says (below), keeping
                                   its copy as NAME; makensis runs this on the uninstaller it
                                   writes
  authenticode.py unsigned FILE    prints the SHA-256 of FILE without its signature

The environment: ORVEL_SIGNING_PFX (the PKCS#12 file), ORVEL_SIGNING_PASSFILE (a file holding its
password, when it has one), ORVEL_SIGNING_TIMESTAMP_URL (a time-stamp server, when one is used),
ORVEL_SIGNING_TIME (the signing time, seconds since 1970, when no server is used) and
ORVEL_SIGNING_COPY (a folder where a copy of each signed file is kept, for the checks).

Without a time-stamp server the signature is made at the commit's time: RSA signatures over the
same bytes with the same key are the same bytes, so a signed build stays reproducible. A time
stamp is the server's, and differs each time."""

import hashlib
import os
import shutil
import struct
import subprocess
import sys
from pathlib import Path

DESCRIPTION = "Orvel"


def fail(message):
    print(f"authenticode: {message}", file=sys.stderr)
    sys.exit(1)


def sign(path, pfx, passfile=None, timestamp_url=None, signing_time=None, copy_to=None,
         copy_name=None):
    path = Path(path)
    signed = path.with_name(path.name + ".signed")
    command = ["osslsigncode", "sign", "-pkcs12", str(pfx), "-h", "sha256", "-n", DESCRIPTION]
    if passfile:
        command += ["-readpass", str(passfile)]
    if timestamp_url:
        command += ["-ts", timestamp_url]
    elif signing_time is not None:
        command += ["-time", str(signing_time)]
    command += ["-in", str(path), "-out", str(signed)]
    signed.unlink(missing_ok=True)
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        signed.unlink(missing_ok=True)
        # osslsigncode's own words: they name the file and the reason, never the password.
        fail(f"signing {path.name} failed: {(result.stderr or result.stdout).strip()}")
    signed.replace(path)
    if copy_to:
        shutil.copyfile(path, Path(copy_to) / (copy_name or path.name))


def sign_from_environment(path, copy_name=None):
    pfx = os.environ.get("ORVEL_SIGNING_PFX")
    if not pfx:
        fail("ORVEL_SIGNING_PFX is not set")
    time = os.environ.get("ORVEL_SIGNING_TIME")
    sign(path, pfx, os.environ.get("ORVEL_SIGNING_PASSFILE") or None,
         os.environ.get("ORVEL_SIGNING_TIMESTAMP_URL") or None, int(time) if time else None,
         os.environ.get("ORVEL_SIGNING_COPY") or None, copy_name)


def without_signature(data):
    """A PE file's bytes as they were before signing: the checksum and the certificate table's
    entry zeroed, the table cut off, and the zeros osslsigncode pads the file with to align the
    table dropped again."""
    data = bytearray(data)
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    optional = pe + 24
    (magic,) = struct.unpack_from("<H", data, optional)
    directories = optional + (112 if magic == 0x20B else 96)
    checksum = optional + 64
    security = directories + 4 * 8
    offset, size = struct.unpack_from("<II", data, security)
    data[checksum:checksum + 4] = bytes(4)
    data[security:security + 8] = bytes(8)
    if size:
        del data[offset:offset + size]
    return bytes(data).rstrip(b"\0")


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("sign", "unsigned") or len(sys.argv) > 4:
        fail("usage: authenticode.py sign FILE [NAME] | unsigned FILE")
    if sys.argv[1] == "sign":
        sign_from_environment(sys.argv[2], sys.argv[3] if len(sys.argv) == 4 else None)
    else:
        print(hashlib.sha256(without_signature(Path(sys.argv[2]).read_bytes())).hexdigest())


if __name__ == "__main__":
    main()
