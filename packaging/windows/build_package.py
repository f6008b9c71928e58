#!/usr/bin/env python3
"""Builds the two Windows downloads from the Windows build's folder of files: the setup program
(makensis, orvel.nsi beside this file) and the portable zip. Both are reproducible: every time
stamp is the commit's time (SOURCE_DATE_EPOCH, else the last commit's), every list is sorted, and
nothing of the folder they are built in reaches them.

Given a PKCS#12 certificate (--sign-pfx, its password in WINDOWS_SIGNING_PASSWORD) the programs,
the uninstaller and the setup program are signed with Authenticode (authenticode.py beside this
file), and the zip holds the same signed programs."""

import argparse
import os
import tempfile
import re
import shutil
import subprocess
import sys
import time
import zipfile
from pathlib import Path

import authenticode

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
# The files the setup program's shortcut, file type and uninstall entry point at.
REQUIRED = ("orvel.exe", "orvel-vault.exe")
# Orvel's own programs, signed when a certificate is given (WebView2Loader.dll comes signed).
SIGNED = REQUIRED
ZIP_EPOCH_MIN = 315532800  # 1980-01-01, the first time a zip entry can hold
PAGE_START = "<!-- webview2-page -->"
PAGE_END = "<!-- /webview2-page -->"


def fail(message):
    print(f"build_package: {message}", file=sys.stderr)
    sys.exit(1)


def app_id():
    """The shell's application id, which names its web view's profile folder."""
    text = (ROOT / "host" / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"set\(ORVEL_APP_ID\s+([A-Za-z0-9.]+)\)", text)
    if not match:
        fail("no ORVEL_APP_ID in host/CMakeLists.txt")
    return match.group(1)


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(\s*orvel\s+VERSION\s+([0-9.]+)", text)
    if not match:
        fail("no project version in CMakeLists.txt")
    return match.group(1)


def source_date_epoch():
    value = os.environ.get("SOURCE_DATE_EPOCH")
    if not value:
        value = subprocess.run(["git", "-C", str(ROOT), "log", "-1", "--format=%ct"],
                               check=True, capture_output=True, text=True).stdout.strip()
    return max(int(value), ZIP_EPOCH_MIN)


def nsis_string(text):
    """Text as the inside of a double-quoted NSIS string."""
    text = text.replace("$", "$$").replace('"', '$\\"')
    return text.replace("\r\n", "\n").replace("\n", "$\\r$\\n")


def webview2_page_text():
    """The WebView2 page's words, as docs/windows.md holds them: paragraphs, each one line."""
    doc = (ROOT / "docs" / "windows.md").read_text(encoding="utf-8")
    try:
        body = doc.split(PAGE_START, 1)[1].split(PAGE_END, 1)[0]
    except IndexError:
        fail(f"docs/windows.md has no {PAGE_START} section")
    paragraphs = [" ".join(p.split()) for p in body.strip().split("\n\n")]
    return "\n\n".join(p for p in paragraphs if p)


def stage_files(dist, files, epoch, signer):
    """Copies the folder with fixed modes and time stamps, Orvel's programs signed when a
    certificate is given; returns its entries, sorted."""
    if files.exists():
        shutil.rmtree(files)
    entries = []
    for source in sorted(dist.rglob("*")):
        rel = source.relative_to(dist)
        target = files / rel
        if source.is_dir():
            target.mkdir(parents=True, exist_ok=True)
        elif source.is_file():
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(source, target)
            target.chmod(0o644)
        else:
            fail(f"{source} is neither a file nor a folder")
        entries.append(rel)
    if signer:
        for name in SIGNED:
            signer.sign(files / name)
    for path in [files, *(files / rel for rel in entries)]:
        os.utime(path, (epoch, epoch), follow_symlinks=False)
    return sorted(entries, key=lambda rel: rel.as_posix())


def write_nsis_lists(files, entries, generated):
    """What the setup program installs and the uninstaller removes, by name."""
    dirs = sorted({rel.parent for rel in entries if (files / rel).is_file()},
                  key=lambda rel: rel.as_posix())
    install = []
    for folder in dirs:
        windows = "" if folder == Path(".") else "\\" + str(folder).replace("/", "\\")
        install.append(f'SetOutPath "$INSTDIR{nsis_string(windows)}"')
        for rel in entries:
            if rel.parent == folder and (files / rel).is_file():
                install.append(f'File "{nsis_string(str(files / rel))}"')
    remove = []
    in_use = []
    for rel in entries:
        if (files / rel).is_file():
            windows = nsis_string(str(rel).replace("/", chr(92)))
            remove.append(f'Delete "$INSTDIR\\{windows}"')
            if rel.suffix.lower() in (".exe", ".dll"):
                in_use.append(f'!insertmacro ReturnIfInUse "{windows}"')
    # Deepest folders first, so each is empty when its turn comes.
    for rel in sorted((r for r in entries if (files / r).is_dir()),
                      key=lambda r: (-len(r.parts), r.as_posix())):
        remove.append(f'RMDir "$INSTDIR\\{nsis_string(str(rel).replace("/", chr(92)))}"')
    (generated / "install_files.nsh").write_text("\n".join(install) + "\n", encoding="utf-8")
    (generated / "uninstall_files.nsh").write_text("\n".join(remove) + "\n", encoding="utf-8")
    (generated / "programs_in_use.nsh").write_text("\n".join(in_use) + "\n", encoding="utf-8")
    (generated / "webview2_text.nsh").write_text(
        f'!define WEBVIEW2_TEXT "{nsis_string(webview2_page_text())}"\n', encoding="utf-8")


def build_setup(files, generated, version, icon, epoch, signer, out_file):
    partial = out_file.with_name(out_file.name + ".part")
    command = ["makensis", "-V2", "-WX", "-INPUTCHARSET", "UTF8",
               f"-DVERSION={version}", f"-DFILES={files}", f"-DGENERATED={generated}",
               f"-DOUTFILE={partial}", f"-DAPP_ID={app_id()}"]
    if icon:
        command.append(f"-DICON={icon}")
    else:
        command.append("-DICON=${NSISDIR}/Contrib/Graphics/Icons/modern-install.ico")
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch), LC_ALL="C.UTF-8", TZ="UTC")
    if signer:
        # makensis signs the uninstaller it writes before packing it (!uninstfinalize).
        command.append(f'-DSIGN_UNINSTALLER="{sys.executable}" "{HERE / "authenticode.py"}" sign')
        env.update(signer.environment())
    command.append(str(HERE / "orvel.nsi"))
    subprocess.run(command, check=True, env=env, cwd=generated)
    if signer:
        signer.sign(partial, out_file.name)
    partial.replace(out_file)


def build_zip(files, entries, top, epoch, out_file):
    stamp = time.gmtime(epoch)[:6]
    partial = out_file.with_name(out_file.name + ".part")
    with zipfile.ZipFile(partial, "w") as archive:
        names = [(top + "/", None)]
        names += [(f"{top}/{rel.as_posix()}" + ("/" if (files / rel).is_dir() else ""), rel)
                  for rel in entries]
        for name, rel in names:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 0  # MS-DOS attributes, as Windows' own zips carry
            if name.endswith("/"):
                info.external_attr = 0x10  # folder
                archive.writestr(info, b"")
            else:
                info.external_attr = 0x20  # archive bit: an ordinary file
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, (files / rel).read_bytes(), compresslevel=9)
    partial.replace(out_file)


class Signer:
    """Signs with one certificate; its password goes to osslsigncode in a file only this user can
    read, removed when the build ends, never on a command line."""

    def __init__(self, pfx, password, timestamp_url, epoch, copies):
        self.pfx = pfx.resolve()
        if not self.pfx.is_file():
            fail(f"{pfx}: no such certificate file")
        self.timestamp_url = timestamp_url
        self.epoch = epoch
        self.copies = copies
        self.folder = tempfile.TemporaryDirectory(prefix="orvel-signing-")
        self.passfile = None
        if password:
            self.passfile = Path(self.folder.name) / "password"
            descriptor = os.open(self.passfile, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            with os.fdopen(descriptor, "w", encoding="utf-8") as stream:
                stream.write(password)

    def environment(self):
        env = {"ORVEL_SIGNING_PFX": str(self.pfx), "ORVEL_SIGNING_TIME": str(self.epoch),
               "ORVEL_SIGNING_COPY": str(self.copies)}
        if self.passfile:
            env["ORVEL_SIGNING_PASSFILE"] = str(self.passfile)
        if self.timestamp_url:
            env["ORVEL_SIGNING_TIMESTAMP_URL"] = self.timestamp_url
        return env

    def sign(self, path, name=None):
        authenticode.sign(path, self.pfx, self.passfile, self.timestamp_url, self.epoch,
                          self.copies, name)

    def close(self):
        self.folder.cleanup()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--dist", required=True, type=Path, help="the Windows build's files")
    parser.add_argument("--out", required=True, type=Path, help="folder for the downloads")
    parser.add_argument("--icon", type=Path, help="the setup program's icon (.ico)")
    parser.add_argument("--sign-pfx", type=Path,
                        help="sign with this PKCS#12 certificate (its password, if any, in the "
                             "environment's WINDOWS_SIGNING_PASSWORD)")
    parser.add_argument("--timestamp-url", help="time-stamp server for the signatures")
    args = parser.parse_args()

    dist = args.dist.resolve()
    out = args.out.resolve()
    for name in REQUIRED:
        if not (dist / name).is_file():
            fail(f"{dist / name} is missing; build it first (make windows)")
    version = project_version()
    epoch = source_date_epoch()
    base = f"orvel-{version}-x64"

    work = out / "package-work"
    generated = work / "nsis"
    files = work / base
    generated.mkdir(parents=True, exist_ok=True)
    # Each signed file is kept in signed/ as well, the uninstaller among them, for the checks.
    signed = work / "signed"
    if signed.exists():
        shutil.rmtree(signed)
    signer = None
    if args.sign_pfx:
        signed.mkdir()
        signer = Signer(args.sign_pfx, os.environ.get("WINDOWS_SIGNING_PASSWORD", ""),
                        args.timestamp_url, epoch, signed)
    else:
        print("build_package: the programs and the setup program are not signed "
              "(no certificate: make windows-package WINDOWS_SIGNING_PFX=FILE)")
    try:
        entries = stage_files(dist, files, epoch, signer)
        write_nsis_lists(files, entries, generated)
        build_setup(files, generated, version, args.icon.resolve() if args.icon else None, epoch,
                    signer, out / f"{base}-setup.exe")
    finally:
        if signer:
            signer.close()
    build_zip(files, entries, base, epoch, out / f"{base}-portable.zip")
    for name in (f"{base}-setup.exe", f"{base}-portable.zip"):
        print(f"{out / name}: {(out / name).stat().st_size} bytes")


if __name__ == "__main__":
    main()
