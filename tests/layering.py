#!/usr/bin/env python3
"""Checks the includes of every source file under src/ and app/ against the
layer table that CMakeLists.txt writes (build/layers.txt: one line per
layer, "name: the layers it may use").

An include, quoted or in angle brackets, names its layer by the first
folder of its path once "." and ".." are taken out; a quoted one that names
a file beside the including file is taken as that file. A file may include
its own layer and those it may use; a test fake (support/...) only in a test.
An include that climbs with ".." is an error of its own, and so is a folder
under src/ that is no layer. Within a folder, the units (a file with its
header: x.h and x.cc) may not include each other round about.

Prints one line per problem and exits 1 when there is any.

Usage: layering.py SOURCE_DIR LAYER_TABLE
"""
import pathlib
import posixpath
import re
import sys

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^">\n]+)[">]', re.MULTILINE)


def read_table(path):
    may_use = {}
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.strip():
            name, _, uses = line.partition(":")
            may_use[name.strip()] = set(uses.split())
    return may_use


def source_files(root):
    for top in ("src", "app"):
        for p in sorted((root / top).rglob("*")):
            if p.suffix in (".h", ".cc") and p.is_file():
                yield p


def layer_of(rel):
    """The layer a path relative to the source dir lies in, or None."""
    parts = pathlib.PurePosixPath(rel).parts
    if len(parts) >= 2 and parts[0] == "app":
        return "app"
    if len(parts) >= 2 and parts[0] == "src":
        return parts[1]
    return None


def includes(root, path):
    """(line, text, quote, target) per include; target is the included file
    relative to root when it is one of ours, else None."""
    text = path.read_text(encoding="utf-8", errors="replace")
    rel_dir = path.parent.relative_to(root).as_posix()
    for match in INCLUDE.finditer(text):
        quote, name = match.group(1), match.group(2).strip()
        line = text.count("\n", 0, match.start()) + 1
        target = None
        if quote == '"':
            beside = posixpath.normpath(posixpath.join(rel_dir, name))
            if not beside.startswith("..") and (root / beside).is_file():
                target = beside
        if target is None:
            norm = posixpath.normpath(name)
            if "/" in norm and not norm.startswith(".."):
                target = "src/" + norm
        yield line, name, quote, target


def unit_of(rel):
    return posixpath.splitext(rel)[0]


def cycles(edges):
    """The strongly connected parts of more than one unit (Tarjan)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1:
                found.append(sorted(part))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return found


def problems(root, may_use):
    edges = {}
    for path in source_files(root):
        rel = path.relative_to(root).as_posix()
        layer = layer_of(rel)
        if layer not in may_use:
            yield f"{rel}: lies in {layer}/, which is no layer"
            continue
        is_test = path.name.endswith("_test.cc")
        for line, name, quote, target in includes(root, path):
            close = '"' if quote == '"' else ">"
            where = f"{rel}:{line}: #include {quote}{name}{close}"
            if ".." in pathlib.PurePosixPath(name).parts:
                yield f"{where}: climbs out of its folder with .."
            if target is None:
                continue  # a library's header
            if posixpath.dirname(target) == posixpath.dirname(rel):
                edges.setdefault(unit_of(rel), set()).add(unit_of(target))
            top = target.split("/")[1]
            if top == "support":
                if not is_test:
                    yield f"{where}: a test fake in a product file"
                continue
            if top not in may_use:
                if (root / "src" / top).is_dir():
                    yield f"{where}: {top}/ is no layer"
                continue
            if top not in may_use[layer]:
                yield f"{where}: {layer} may not use {top}"
    for part in cycles(edges):
        yield "include each other round about: " + ", ".join(part)


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    may_use = read_table(pathlib.Path(sys.argv[2]))
    found = list(problems(pathlib.Path(sys.argv[1]), may_use))
    for p in found:
        print(p)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
