#!/usr/bin/env python3
"""Folder-to-folder include graph of the product folders.

Every #include of the product folders is resolved the way the compiler
resolves it: a quoted name first beside the including file, then along the
include folders of the build (read from the tree's compile_commands.json; a
header takes the include folders of the sources nearest to it). Names that
resolve outside the product folders (the C++ library, dependencies) are left
out. The edges are printed as "FROM -> TO  (N includes)".

A folder is a top-level product folder, or one level deeper inside the
folders named in SPLIT below. With --check the script fails on
  - an edge from a top-level folder to one above it in LAYERS,
  - an edge between sub-folders of one folder that lie on a loop (for the
    folders in CHECK_INNER), and
  - an edge from a sub-folder of an engine up to a higher layer of it
    (ENGINE_LAYERS),
unless the edge is named in include-graph.allow beside this script (the
edges that are known and not removed yet; a new one fails CI).
"""
import argparse
import json
import os
import re
import shlex
import sys

# Bottom first: a folder may include the folders before it.
LAYERS = [
    "hostfiles",
    "scenegraph",
    "TarnelCommon",
    "kvn",
    "trace",
    "materialfiles",
    "Kzr",
    "engineplugin",
    "Tarnel",
    "TarnelNext",
    "qnd",
    "filters",
]
# Folders whose sub-folders are nodes of their own in the graph.
SPLIT = ["Kzr", "Tarnel", "TarnelNext", "TarnelCommon", "qnd", "filters"]
# Of those, the folders whose sub-folders must not include each other in a
# loop (the engines' own folders have loops among their low sub-folders; they
# are checked by layer, ENGINE_LAYERS below).
CHECK_INNER = ["Kzr", "TarnelCommon", "qnd", "filters"]
# The high layers of an engine's sub-folders, bottom first; every sub-folder
# not named is low. A sub-folder may include those of its own layer and of
# the layers below it, so the low ones include each other but none of the
# high ones. A new sub-folder is low.
# The first engine: its high sub-folders are World/ (the CPU and GPU worlds
# that render a scene prepared by the others), then Tarnel/ (its internal
# programming interface, Api and its implementation) with Renderer/ (the
# plug-in front end that drives it; the interface keeps the front end's
# render-context nodes, so the two include each other). Low are
# EngineBase/ (what every layer shares: the option records, the kernel
# settings, the engine's view of the device layer, the path sampling steps,
# the few interface calls the code below the interface makes) and the folders
# of the scene objects, geometry, frame buffers, textures, materials and
# kernels (Cache, Camera, ClKernels, Composite, DataBuffer, Enums, FrameBuffer,
# ImageFilter, Light, Material, MeshIo, PostEffect, Scene, Shape, Texture,
# Utils, Volume).
ENGINE_LAYERS = {
    "Tarnel": [["World"], ["Tarnel", "Renderer"]],
}
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hpp", ".inl", ".cl")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)


def include_folders(build):
    """Maps each compiled source (unity batches expanded) to its -I folders."""
    path = os.path.join(build, "compile_commands.json")
    with open(path) as f:
        commands = json.load(f)
    by_source = {}
    for entry in commands:
        args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        dirs = []
        i = 0
        while i < len(args):
            a = args[i]
            for flag in ("-I", "-isystem", "-iquote"):
                if a == flag and i + 1 < len(args):
                    dirs.append(args[i + 1])
                    i += 1
                    break
                if a.startswith(flag) and len(a) > len(flag) and flag == "-I":
                    dirs.append(a[2:])
                    break
            i += 1
        dirs = [os.path.normpath(os.path.join(entry["directory"], d)) for d in dirs]
        source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        sources = [source]
        if "/Unity/" in source:
            try:
                with open(source) as f:
                    text = f.read()
            except OSError:
                text = ""
            sources = [os.path.normpath(os.path.join(os.path.dirname(source), name))
                       for _, name in INCLUDE_RE.findall(text)]
        for s in sources:
            by_source.setdefault(s, dirs)
    return by_source


def folder_of(root, path):
    rel = os.path.relpath(path, root).split(os.sep)
    if rel[0] not in LAYERS:
        return None
    if rel[0] in SPLIT and len(rel) > 2:
        return rel[0] + "/" + rel[1]
    return rel[0]


def top(folder):
    return folder.split("/")[0]


def engine_layer(folder):
    """0 for a low sub-folder of an engine, else 1 + its index in ENGINE_LAYERS."""
    parts = folder.split("/")
    if len(parts) == 2:
        for i, names in enumerate(ENGINE_LAYERS.get(parts[0], ())):
            if parts[1] in names:
                return i + 1
    return 0


def strongly_connected(nodes, edges):
    """Tarjan's algorithm; returns node -> component id."""
    index, low, stack, on_stack, comp = {}, {}, [], set(), {}
    counter = [0]
    graph = {n: [] for n in nodes}
    for a, b in edges:
        graph[a].append(b)

    def visit(v):
        work = [(v, iter(graph[v]))]
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        while work:
            node, it = work[-1]
            advanced = False
            for w in it:
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(graph[w])))
                    advanced = True
                    break
                if w in on_stack:
                    low[node] = min(low[node], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    comp[w] = node
                    if w == node:
                        break

    for n in nodes:
        if n not in index:
            visit(n)
    return comp


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.dirname(here))
    parser.add_argument("--build", default=None, help="build tree with compile_commands.json (default: build/test)")
    parser.add_argument("--check", action="store_true", help="fail on a back edge not in the allow-list")
    parser.add_argument("--allow", default=os.path.join(here, "include-graph.allow"))
    parser.add_argument("--quiet", action="store_true", help="print the failures only")
    opts = parser.parse_args()
    root = os.path.realpath(opts.root)
    build = opts.build or os.path.join(root, "build", "test")
    by_source = include_folders(build)

    # Include folders for the files not compiled on their own (headers,
    # sources of other configurations): those of the nearest compiled files.
    by_dir = {}
    for source, dirs in by_source.items():
        d = os.path.dirname(source)
        merged = by_dir.setdefault(d, [])
        for x in dirs:
            if x not in merged:
                merged.append(x)

    def dirs_for(path):
        if path in by_source:
            return by_source[path]
        d = os.path.dirname(path)
        while d.startswith(root):
            if d in by_dir:
                return by_dir[d]
            # A header folder beside compiled sub-folders takes theirs.
            below = [v for k, v in by_dir.items() if k.startswith(d + os.sep)]
            if below:
                merged = []
                for v in below:
                    merged += [x for x in v if x not in merged]
                return merged
            d = os.path.dirname(d)
        return []

    edges = {}
    for layer in LAYERS:
        base = os.path.join(root, layer)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                src_folder = folder_of(root, path)
                try:
                    with open(path, errors="replace") as f:
                        text = f.read()
                except OSError:
                    continue
                search = None
                for kind, inc in INCLUDE_RE.findall(text):
                    candidates = [dirpath] if kind == '"' else []
                    if search is None:
                        search = dirs_for(path)
                    target = None
                    for d in candidates + search:
                        p = os.path.normpath(os.path.join(d, inc))
                        if os.path.isfile(p):
                            target = p
                            break
                    if target is None or not target.startswith(root + os.sep):
                        continue
                    dst_folder = folder_of(root, target)
                    if dst_folder is None or dst_folder == src_folder:
                        continue
                    edges.setdefault((src_folder, dst_folder), []).append(
                        (os.path.relpath(path, root), inc))

    allowed = set()
    if os.path.exists(opts.allow):
        with open(opts.allow) as f:
            for line in f:
                line = line.split("#", 1)[0].strip()
                if "->" in line:
                    a, b = (x.strip() for x in line.split("->", 1))
                    allowed.add((a, b))

    rank = {name: i for i, name in enumerate(LAYERS)}
    # Top-level edges, and the loops among the sub-folders of one folder.
    top_edges = {}
    for (a, b), uses in edges.items():
        if top(a) != top(b):
            top_edges.setdefault((top(a), top(b)), []).extend(uses)
    inner = [(a, b) for (a, b) in edges if top(a) == top(b) and top(a) in CHECK_INNER]
    nodes = sorted({x for e in inner for x in e})
    comp = strongly_connected(nodes, inner)

    back = []
    for (a, b), uses in sorted(top_edges.items()):
        if rank[a] < rank[b]:
            back.append((a, b, uses))
    for a, b in sorted(inner):
        if comp[a] == comp[b]:
            back.append((a, b, edges[(a, b)]))
    for (a, b), uses in sorted(edges.items()):
        if top(a) == top(b) and top(a) in ENGINE_LAYERS and engine_layer(a) < engine_layer(b):
            back.append((a, b, uses))

    if not opts.quiet:
        for (a, b), uses in sorted(edges.items()):
            print(f"{a} -> {b}  ({len(uses)} includes)")
    failures = [(a, b, uses) for a, b, uses in back if (a, b) not in allowed]
    stale = sorted(allowed - {(a, b) for a, b, _ in back})
    if opts.check:
        for a, b, uses in failures:
            print(f"include-graph: back edge {a} -> {b} is not in {os.path.basename(opts.allow)}:", file=sys.stderr)
            for path, inc in uses[:5]:
                print(f"  {path}: {inc}", file=sys.stderr)
        for a, b in stale:
            print(f"include-graph: {a} -> {b} is gone; take it out of {os.path.basename(opts.allow)}", file=sys.stderr)
        return 1 if failures or stale else 0
    if back and not opts.quiet:
        print("back edges:")
        for a, b, uses in back:
            mark = "" if (a, b) in allowed else "  (new)"
            print(f"  {a} -> {b}  ({len(uses)} includes){mark}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
