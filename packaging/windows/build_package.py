#!/usr/bin/env python3
"""Builds the two Windows downloads from the Windows build's folder of files: the setup program
(makensis, orvel.nsi beside this file) and the portable zip. Both are reproducible: every time
stamp is the commit's time (SOURCE_DATE_EPOCH, else the last commit's), every list is sorted, and
nothing of the folder they are built in reaches them."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
# The files the setup program's shortcut, file type and uninstall entry point at.
REQUIRED = ("orvel.exe", "orvel-vault.exe")
ZIP_EPOCH_MIN = 315532800  # 1980-01-01, the first time a zip entry can hold
PAGE_START = "<!-- webview2-page -->"
PAGE_END = "<!-- /webview2-page -->"


def fail(message):
    print(f"build_package: {message}", file=sys.stderr)
    sys.exit(1)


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


def stage_files(dist, files, epoch):
    """Copies the folder with fixed modes and time stamps; returns its entries, sorted."""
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
    for rel in entries:
        if (files / rel).is_file():
            remove.append(f'Delete "$INSTDIR\\{nsis_string(str(rel).replace("/", chr(92)))}"')
    # Deepest folders first, so each is empty when its turn comes.
    for rel in sorted((r for r in entries if (files / r).is_dir()),
                      key=lambda r: (-len(r.parts), r.as_posix())):
        remove.append(f'RMDir "$INSTDIR\\{nsis_string(str(rel).replace("/", chr(92)))}"')
    (generated / "install_files.nsh").write_text("\n".join(install) + "\n", encoding="utf-8")
    (generated / "uninstall_files.nsh").write_text("\n".join(remove) + "\n", encoding="utf-8")
    (generated / "webview2_text.nsh").write_text(
        f'!define WEBVIEW2_TEXT "{nsis_string(webview2_page_text())}"\n', encoding="utf-8")


def build_setup(files, generated, version, icon, epoch, out_file):
    partial = out_file.with_name(out_file.name + ".part")
    command = ["makensis", "-V2", "-WX", "-INPUTCHARSET", "UTF8",
               f"-DVERSION={version}", f"-DFILES={files}", f"-DGENERATED={generated}",
               f"-DOUTFILE={partial}"]
    if icon:
        command.append(f"-DICON={icon}")
    else:
        command.append("-DICON=${NSISDIR}/Contrib/Graphics/Icons/modern-install.ico")
    command.append(str(HERE / "orvel.nsi"))
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch), LC_ALL="C.UTF-8", TZ="UTC")
    subprocess.run(command, check=True, env=env, cwd=generated)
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


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--dist", required=True, type=Path, help="the Windows build's files")
    parser.add_argument("--out", required=True, type=Path, help="folder for the downloads")
    parser.add_argument("--icon", type=Path, help="the setup program's icon (.ico)")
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
    entries = stage_files(dist, files, epoch)
    write_nsis_lists(files, entries, generated)
    build_setup(files, generated, version, args.icon.resolve() if args.icon else None, epoch,
                out / f"{base}-setup.exe")
    build_zip(files, entries, base, epoch, out / f"{base}-portable.zip")
    for name in (f"{base}-setup.exe", f"{base}-portable.zip"):
        print(f"{out / name}: {(out / name).stat().st_size} bytes")


if __name__ == "__main__":
    main()
