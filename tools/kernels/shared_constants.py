#!/usr/bin/env python3
"""Checks that the device kernels hold no copy of a constant they share with the host.

The shared headers (defines of literals that C++ and GLSL both read) are the one place such
a value is written. This scans every kernel source that includes a shared header, directly
or through another included file, for a literal equal to one of the header's values: a
non-integral float literal of the same single-precision value, or an integer define's
value used as a stride (`6u *`, `* 6u`). Exits with 1 and lists the copies it finds.

Usage: shared_constants.py <source root>
"""
import re
import struct
import sys
from pathlib import Path

HEADERS = ["src/colour/gamut/edit_space_constants.h", "src/gpu/gpu/kernels/denoise_records.h"]
KERNELS = "src/gpu/gpu/kernels"

DEFINE = re.compile(r"^#define[ \t]+(\w+)[ \t]+(.+)$", re.M)
FLOAT = re.compile(r"(?<![\w.])-?(\d+\.\d*(?:[eE][-+]?\d+)?|\d*\.\d+(?:[eE][-+]?\d+)?)f?(?![\w.])")
INCLUDE = re.compile(r'^\s*#include\s+"([^"]+)"', re.M)


def f32(text):
    return struct.unpack("f", struct.pack("f", float(text)))[0]


def code_of(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def main(root):
    root = Path(root)
    floats, ints = {}, {}
    for header in HEADERS:
        for name, value in DEFINE.findall(code_of((root / header).read_text())):
            for literal in FLOAT.findall(value):
                v = f32(literal)
                if v != int(v):
                    floats.setdefault(v, name)
            if re.fullmatch(r"\d+", value.strip()):
                ints[name] = value.strip()
    names = {Path(h).name for h in HEADERS}
    kernels = {p.name: p for p in (root / KERNELS).iterdir() if p.suffix in (".comp", ".glsl")}

    def includes_shared(name, seen=()):
        text = kernels[name].read_text()
        for inc in INCLUDE.findall(text):
            base = Path(inc).name
            if base in names or (base in kernels and base not in seen and includes_shared(base, seen + (name,))):
                return True
        return False

    copies = []
    for name in sorted(kernels):
        if not includes_shared(name):
            continue
        code = code_of(kernels[name].read_text())
        for m in FLOAT.finditer(code):
            v = abs(f32(m.group(1)))
            if v in floats:
                copies.append(f"{name}: {m.group(0)} is {floats[v]}")
        for define, value in ints.items():
            if re.search(rf"\b{value}u\s*\*|\*\s*{value}u\b", code):
                copies.append(f"{name}: a stride of {value}u is {define}")
    for c in copies:
        print(c)
    print(f"{len(floats)} shared values, {len(copies)} copies in the kernels")
    return 1 if copies else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
