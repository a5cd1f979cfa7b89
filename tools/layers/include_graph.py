#!/usr/bin/env python3
"""Prints the include graph between the layers of src/ and fails on a cycle.

Each folder src/<layer>/ is an include root: an include "x/y.hpp" belongs to the layer
whose root holds x/y.hpp. With --inside, the graph is the one between the folders of one
subtree of src/ (src/film/film_simulation/core, .../stages, ...), files directly in the
subtree counting as ".". With --every-folder, that graph is taken inside every folder of
src/ at every depth, and each folder whose subfolders form a cycle is named with it.

Usage: tools/layers/include_graph.py [repository root] [--inside <path below src/> | --every-folder]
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
    every_folder = '--every-folder' in args
    if every_folder:
        args.remove('--every-folder')
    root = os.path.normpath(os.path.join(args[0] if args else '.', 'src'))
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
    if every_folder:
        return cycles_in_every_folder(root, owner, sources)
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


def resolved_includes(root, owner, sources):
    """(including file, included file) for every include that names a file of src/."""
    pairs = []
    for layer, path in sources:
        with open(path, errors='ignore') as f:
            for line in f:
                m = INCLUDE.match(line)
                if not m:
                    continue
                beside = os.path.normpath(os.path.join(os.path.dirname(path), m.group(1)))
                if os.path.exists(beside):
                    pairs.append((path, beside))
                elif m.group(1) in owner:
                    pairs.append((path, os.path.join(root, owner[m.group(1)], m.group(1))))
    return pairs


def folder_graph(base, folders, sources, pairs):
    """The nodes and edges between the top folders of `base`, files directly in it as "."."""

    def folder_of(path):
        rel = os.path.relpath(path, base)
        if rel.startswith('..'):
            return None
        parts = rel.split(os.sep)
        return parts[0] if len(parts) > 1 else '.'

    nodes = set(folders)
    for _, path in sources:
        src = folder_of(path)
        if src is not None:
            nodes.add(src)
    edges = collections.defaultdict(collections.Counter)
    for path, included in pairs:
        src, target = folder_of(path), folder_of(included)
        if src is not None and target is not None and target != src:
            edges[src][target] += 1
    return sorted(nodes), edges


def subfolders(folder):
    return sorted(d for d in os.listdir(folder) if os.path.isdir(os.path.join(folder, d)))


def folders_inside(root, inside, owner, sources):
    """The graph between the top folders of src/<inside>/, from the files below it."""
    base = os.path.join(root, inside)
    if not os.path.isdir(base):
        print(f'no folder {base}', file=sys.stderr)
        return 2
    nodes, edges = folder_graph(base, subfolders(base), sources, resolved_includes(root, owner, sources))
    for node in nodes:
        used = ', '.join(f'{b} ({n})' for b, n in sorted(edges[node].items()))
        print(f'{node} -> {used or "-"}')
    return report_cycles(nodes, edges)


def cycles_in_every_folder(root, owner, sources):
    """The cycles between sibling folders, inside src/ and every folder below it."""
    pairs = resolved_includes(root, owner, sources)
    knots = 0
    for folder, names, _ in sorted(os.walk(root)):
        names.sort()
        if not names:
            continue
        below = [s for s in sources if s[1].startswith(folder + os.sep)]
        inside = [p for p in pairs if p[0].startswith(folder + os.sep) and p[1].startswith(folder + os.sep)]
        nodes, edges = folder_graph(folder, names, below, inside)
        for comp in strong_components(nodes, edges):
            knots += 1
            print(f'{os.path.relpath(folder, os.path.dirname(root))}: {" <-> ".join(comp)}')
    if knots:
        print(f'cycles: {knots}')
        return 1
    print('cycles: none')
    return 0


def strong_components(nodes, edges):
    """The strongly connected components of more than one node (Tarjan), each sorted."""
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
    return comps


def report_cycles(nodes, edges):
    comps = strong_components(nodes, edges)
    if comps:
        print('cycles:', '; '.join(' <-> '.join(c) for c in comps))
        return 1
    print('cycles: none')
    return 0


if __name__ == '__main__':
    sys.exit(main())
