#!/usr/bin/env python3
"""Writes a C++ header with one class per named WebView2 interface, `NAMEStub`, which derives from
the interface and answers every method of it and of the interfaces it extends with E_NOTIMPL,
IUnknown's aside. The stand-in runtime derives from these and overrides what it implements, so
a method the shell calls and the stand-in lacks fails as an unimplemented one would.

    make_stubs.py WebView2.h OUT.h INTERFACE...
"""
import os
import re
import sys

header, out, names = sys.argv[1], sys.argv[2], sys.argv[3:]
text = open(header, encoding="utf-8").read()
# The C++ declarations only: the C forms (vtables of function pointers) come after CINTERFACE.
block = re.compile(
    r'MIDL_INTERFACE\("[0-9a-fA-F-]+"\)\s*\n\s*(\w+)\s*:\s*public\s+(\w+)\s*\{\s*public:(.*?)\n\s*\};',
    re.S)
method = re.compile(r'virtual\s+(?:/\*.*?\*/\s*)?HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\((.*?)\)\s*=\s*0;', re.S)
interfaces = {}
for name, base, body in block.findall(text):
    methods = []
    for mname, params in method.findall(body):
        params = re.sub(r'/\*.*?\*/', '', params)
        params = ' '.join(params.split())
        methods.append((mname, params))
    interfaces[name] = (base, methods)

lines = [
    '// Generated from the WebView2 SDK header: every method unimplemented.',
    '#pragma once',
    '#include <WebView2.h>',
    '#pragma GCC diagnostic push',
    '#pragma GCC diagnostic ignored "-Wunused-parameter"',
]
for name in names:
    if name not in interfaces:
        sys.exit(f"make_stubs.py: no interface {name} in {header}")
    chain, current = [], name
    while current in interfaces:
        chain.append(current)
        current = interfaces[current][0]
    lines.append(f'class {name}Stub : public {name} {{\n public:')
    for iface in reversed(chain):
        for mname, params in interfaces[iface][1]:
            lines.append(f'  HRESULT STDMETHODCALLTYPE {mname}({params}) override {{ return E_NOTIMPL; }}')
    lines.append('};')
lines.append('#pragma GCC diagnostic pop')
os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
open(out, "w", encoding="utf-8").write('\n'.join(lines) + '\n')
