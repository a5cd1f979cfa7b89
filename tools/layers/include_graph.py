#!/usr/bin/env python3
"""Prints the include graph between the layers of src/ and fails on a cycle.

Each folder src/<layer>/ is an include root: an include "x/y.hpp" belongs to the layer
whose root holds x/y.hpp. Usage: tools/layers/include_graph.py [repository root]
"""
import collections
import os
import re
import sys

INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


def main():
    root = os.path.join(sys.argv[1] if len(sys.argv) > 1 else '.', 'src')
    layers = sorted(d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d)))
    tops = sorted(f for f in os.listdir(root) if f.endswith('.cpp'))  # main.cpp, over every layer
    owner = {}  # path below a layer root -> layer
    sources = []
    for layer in layers:
        for folder, _, names in os.walk(os.path.join(root, layer)):
            for name in names:
                path = os.path.join(folder, name)
                owner[os.path.relpath(path, os.path.join(root, layer))] = layer
                if name.endswith(('.cpp', '.hpp', '.inc', '.h')):
                    sources.append((layer, path))
    sources += [(top, os.path.join(root, top)) for top in tops]
    edges = collections.defaultdict(collections.Counter)
    for layer, path in sources:
        with open(path, errors='ignore') as f:
            for line in f:
                m = INCLUDE.match(line)
                if not m:
                    continue
                beside = os.path.exists(os.path.join(os.path.dirname(path), m.group(1)))
                target = layer if beside else owner.get(m.group(1))
                if target and target != layer:
                    edges[layer][target] += 1
    for layer in layers + tops:
        used = ', '.join(f'{b} ({n})' for b, n in sorted(edges[layer].items()))
        print(f'{layer} -> {used or "-"}')
    # Cycles: strongly connected components of more than one layer (Tarjan).
    index, low, stack, on, comps = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in edges[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                comps.append(sorted(comp))

    for layer in layers:
        if layer not in index:
            visit(layer)
    if comps:
        print('cycles:', '; '.join(' <-> '.join(c) for c in comps))
        return 1
    print('cycles: none')
    return 0


if __name__ == '__main__':
    sys.exit(main())
