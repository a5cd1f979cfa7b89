#!/usr/bin/env python3
"""Prints the include graph between the layers of src/ and fails on a cycle.

Each folder src/<layer>/ is an include root: an include "x/y.hpp" belongs to the layer
whose root holds x/y.hpp. With --inside, the graph is the one between the folders of one
subtree of src/ (src/film/film_simulation/core, .../stages, ...), files directly in the
subtree counting as ".".

Usage: tools/layers/include_graph.py [repository root] [--inside <path below src/>]
"""
import collections
import os
import re
import sys

INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


def main():
    args = sys.argv[1:]
    inside = None
    if '--inside' in args:
        at = args.index('--inside')
        if at + 1 >= len(args):
            print('--inside needs a path below src/', file=sys.stderr)
            return 2
        inside = args[at + 1].strip('/')
        del args[at:at + 2]
    root = os.path.join(args[0] if args else '.', 'src')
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
    if inside is not None:
        return folders_inside(root, inside, owner, sources)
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
    return report_cycles(layers, edges)


def folders_inside(root, inside, owner, sources):
    """The graph between the top folders of src/<inside>/, from the files below it."""
    base = os.path.join(root, inside)
    if not os.path.isdir(base):
        print(f'no folder {base}', file=sys.stderr)
        return 2
    folders = sorted(d for d in os.listdir(base) if os.path.isdir(os.path.join(base, d)))

    def folder_of(path):
        rel = os.path.relpath(path, base)
        if rel.startswith('..'):
            return None
        parts = rel.split(os.sep)
        return parts[0] if len(parts) > 1 else '.'

    edges = collections.defaultdict(collections.Counter)
    nodes = set(folders)
    for layer, path in sources:
        src = folder_of(path)
        if src is None:
            continue
        nodes.add(src)
        with open(path, errors='ignore') as f:
            for line in f:
                m = INCLUDE.match(line)
                if not m:
                    continue
                beside = os.path.join(os.path.dirname(path), m.group(1))
                if os.path.exists(beside):
                    target = folder_of(os.path.normpath(beside))
                elif m.group(1) in owner:
                    target = folder_of(os.path.join(root, owner[m.group(1)], m.group(1)))
                else:
                    target = None
                if target and target != src:
                    edges[src][target] += 1
    nodes = sorted(nodes)
    for node in nodes:
        used = ', '.join(f'{b} ({n})' for b, n in sorted(edges[node].items()))
        print(f'{node} -> {used or "-"}')
    return report_cycles(nodes, edges)


def report_cycles(nodes, edges):
    # Cycles: strongly connected components of more than one node (Tarjan).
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

    for node in nodes:
        if node not in index:
            visit(node)
    if comps:
        print('cycles:', '; '.join(' <-> '.join(c) for c in comps))
        return 1
    print('cycles: none')
    return 0


if __name__ == '__main__':
    sys.exit(main())
