#!/usr/bin/env python3
"""Fails when a header of a layer names a type that only a layer above it declares.

The include roots keep a layer from including a higher layer's header; a forward
declaration needs no include, and this check finds those. A type is the class, struct,
enumeration or alias a header declares with a body (or `using X =`); a header names it
by a forward declaration at namespace scope (`class X;`) or through a namespace (`ns::X`; comments and
strings left out). A name that the layer itself or a layer it uses also declares is not
counted. The layers and what each uses are read from the build's
talvane_layer(<layer> USES ...) lines of CMakeLists.txt, cmake/ and src/.
Usage: tools/layers/type_names.py [repository root]
"""
import collections
import os
import re
import sys

LAYER_CALL = re.compile(r'talvane_layer\(\s*(\w+)((?:\s+USES(?:\s+\w+)+)?)\s*\)')
DECLARED = re.compile(
    r'^\s*(?:template\s*<[^>]*>\s*)?(?:class|struct|enum\s+class|enum\s+struct|enum)\s+'
    r'(?:\[\[[^\]]*\]\]\s*)?([A-Z]\w*)\s*(?:final\s*)?(?::[^;{]*)?\{', re.M)
ALIAS = re.compile(r'^\s*using\s+([A-Z]\w*)\s*=', re.M)
NAMED = re.compile(r'^(?:class|struct)\s+([A-Z]\w*)\s*;|\b[a-z_][a-z0-9_]*::([A-Z]\w*)', re.M)
COMMENT_OR_TEXT = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def layer_uses(repo):
    uses = {}
    places = [(repo, ['CMakeLists.txt'])]
    for top in ('cmake', 'src'):
        places += [(folder, names) for folder, _, names in os.walk(os.path.join(repo, top))]
    for folder, names in places:
        for name in names:
            if name == 'CMakeLists.txt' or name.endswith('.cmake'):
                with open(os.path.join(folder, name), errors='ignore') as f:
                    for m in LAYER_CALL.finditer(f.read()):
                        uses[m.group(1)] = m.group(2).split()[1:] if m.group(2) else []
    return uses


def sees(uses):
    closure = {}

    def visit(layer):
        if layer not in closure:
            closure[layer] = {layer}
            for used in uses.get(layer, []):
                closure[layer] |= visit(used)
        return closure[layer]

    for layer in uses:
        visit(layer)
    return closure


def main():
    repo = sys.argv[1] if len(sys.argv) > 1 else '.'
    root = os.path.join(repo, 'src')
    uses = layer_uses(repo)
    visible = sees(uses)
    headers = collections.defaultdict(list)  # layer -> [(path, code)]
    declared = collections.defaultdict(set)  # type name -> layers declaring it
    for layer in uses:
        for folder, _, names in os.walk(os.path.join(root, layer)):
            for name in names:
                if not name.endswith(('.hpp', '.h', '.inc')):
                    continue
                path = os.path.join(folder, name)
                with open(path, errors='ignore') as f:
                    code = COMMENT_OR_TEXT.sub(' ', f.read())
                headers[layer].append((path, code))
                for m in DECLARED.finditer(code):
                    declared[m.group(1)].add(layer)
                for m in ALIAS.finditer(code):
                    declared[m.group(1)].add(layer)
    faults = []
    for layer, files in headers.items():
        for path, code in files:
            for name in sorted({a or b for a, b in NAMED.findall(code)}):
                owners = declared.get(name)
                if owners and not owners & visible[layer]:
                    faults.append(f'{os.path.relpath(path, repo)}: {name} ({", ".join(sorted(owners))})')
    for fault in faults:
        print(fault)
    print(f'{len(faults)} names of a higher layer')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
