#!/usr/bin/python3
"""Reads built Windows executables back and checks what the system and the user see of them.

    check_windows_executable.py orvel.exe orvel-vault.exe

orvel.exe: the GUI subsystem; the version block; a manifest with exactly the Common Controls 6
dependency; icon group 32512 with seven PNG images, 16 to 256 pixels; imports of system DLLs only (it loads
WebView2Loader.dll itself when a window opens, so the options that print need no DLL). orvel-vault.exe: a console program importing system DLLs only.
"""
import struct
import sys
import xml.etree.ElementTree as ET

import pefile

VERSION = "0.28.1"
ICON_GROUP = 32512
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]
# What mingw-w64 programs import from Windows itself; a runtime DLL of the compiler (libstdc++,
# libgcc, winpthread) or libsodium here would be missing on a user's machine.
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
    "oleaut32.dll", "shlwapi.dll", "bcrypt.dll", "msvcrt.dll", "comdlg32.dll", "comctl32.dll",
    "uxtheme.dll", "dwmapi.dll", "shcore.dll", "ws2_32.dll", "crypt32.dll",
}
SUBSYSTEM_GUI, SUBSYSTEM_CONSOLE = 2, 3
RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24

problems = []


def check(condition, what):
    if not condition:
        problems.append(what)


def resource(pe, type_id, name_id=None):
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != type_id:
            continue
        for entry in kind.directory.entries:
            if name_id is not None and entry.id != name_id:
                continue
            data = entry.directory.entries[0].data.struct
            return pe.get_data(data.OffsetToData, data.Size)
    return None


def imports(pe):
    return {entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])}


def check_version_block(pe):
    fixed = pe.VS_FIXEDFILEINFO[0]
    major, minor, patch = (int(part) for part in VERSION.split("."))
    ms, ls = (major << 16) | minor, patch << 16
    check((fixed.FileVersionMS, fixed.FileVersionLS) == (ms, ls), "fixed file version is not 0.28.1.0")
    check((fixed.ProductVersionMS, fixed.ProductVersionLS) == (ms, ls),
          "fixed product version is not 0.28.1.0")
    check(fixed.FileOS == 0x40004, f"file OS is {fixed.FileOS:#x}, not 0x40004")
    check(fixed.FileType == 1, "file type is not an application")
    strings, translations = {}, []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                check(table.LangID == b"000004b0", f"string table {table.LangID!r}, not 000004b0")
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
        elif info.Key == b"VarFileInfo":
            for var in info.Var:
                translations.append(var.entry.get(b"Translation"))
    for key, want in [("FileVersion", VERSION), ("ProductVersion", VERSION),
                      ("FileDescription", "Orvel"), ("ProductName", "Orvel")]:
        check(strings.get(key) == want, f"{key} is {strings.get(key)!r}, not {want!r}")
    for key in ("CompanyName", "LegalCopyright"):
        check(bool(strings.get(key)), f"{key} is empty")
    check([str(t, "ascii") if isinstance(t, bytes) else t for t in translations] == ["0x0000 0x04b0"],
          f"translations are {translations}, not one 0x0000/0x04b0")


def check_manifest(pe):
    text = resource(pe, RT_MANIFEST, 1)
    check(text is not None, "no manifest")
    if text is None:
        return
    root = ET.fromstring(text)
    ns = "{urn:schemas-microsoft-com:asm.v1}"
    identities = root.findall(f"{ns}dependency/{ns}dependentAssembly/{ns}assemblyIdentity")
    names = [(i.get("name"), i.get("version"), i.get("processorArchitecture")) for i in identities]
    check(names == [("Microsoft.Windows.Common-Controls", "6.0.0.0", "*")],
          f"manifest dependencies are {names}")
    others = [child.tag for child in root if child.tag != f"{ns}dependency"]
    check(not others, f"manifest holds more than the dependency: {others}")


def check_icon_group(pe):
    group = resource(pe, RT_GROUP_ICON, ICON_GROUP)
    check(group is not None, f"no icon group {ICON_GROUP}")
    if group is None:
        return
    _, kind, count = struct.unpack_from("<HHH", group)
    sizes = []
    for i in range(count):
        _, _, _, _, planes, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        image = resource(pe, RT_ICON, icon_id)
        check(image is not None and image[:8] == b"\x89PNG\r\n\x1a\n", f"icon {icon_id} is no PNG")
        check(bits == 32, f"icon {icon_id} has {bits} bits per pixel")
        if image:
            width, height = struct.unpack(">II", image[16:24])
            check(width == height, f"icon {icon_id} is {width}x{height}")
            sizes.append(width)
    check(kind == 1 and sorted(sizes) == ICON_SIZES, f"icon sizes are {sorted(sizes)}")


def main():
    window, tool = sys.argv[1], sys.argv[2]
    pe = pefile.PE(window)
    check(pe.OPTIONAL_HEADER.Subsystem == SUBSYSTEM_GUI, "orvel.exe is not a GUI program")
    check_version_block(pe)
    check_manifest(pe)
    check_icon_group(pe)
    dlls = imports(pe)
    check("webview2loader.dll" not in dlls, "orvel.exe imports WebView2Loader.dll at load time")
    check(dlls <= SYSTEM_DLLS, f"orvel.exe imports {sorted(dlls - SYSTEM_DLLS)}")

    pe = pefile.PE(tool)
    check(pe.OPTIONAL_HEADER.Subsystem == SUBSYSTEM_CONSOLE, "orvel-vault.exe is not a console program")
    check(imports(pe) <= SYSTEM_DLLS, f"orvel-vault.exe imports {sorted(imports(pe) - SYSTEM_DLLS)}")

    for problem in problems:
        print(problem)
    if not problems:
        print("orvel.exe and orvel-vault.exe: subsystem, resources and imports as they should be")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
