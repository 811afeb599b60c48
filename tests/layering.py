#!/usr/bin/env python3
"""Checks that every source file under src/ and app/ includes only its own
layer and the layers below it.

Layers, bottom to top: platform, ui, image, keycodes, then the subsystems
keymap, readers and download (siblings: none includes another), shell,
tool, app. A quoted include names its layer by its first directory; a
directory under src/ that is no layer is an error too, and so is a test
fake (support/...) in a product file. Prints one line per offending include
and exits 1 when there is any.

Usage: layering.py SOURCE_DIR
"""
import pathlib
import re
import sys

RANK = {
    "platform": 0,
    "ui": 1,
    "image": 2,
    "keycodes": 3,
    "keymap": 4,
    "readers": 4,
    "download": 4,
    "shell": 5,
    "tool": 6,
    "app": 7,
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def problems(root):
    src = root / "src"
    files = [p for p in sorted(src.rglob("*")) if p.suffix in (".h", ".cc")]
    files += [p for p in sorted((root / "app").rglob("*")) if p.suffix in (".h", ".cc")]
    for path in files:
        rel = path.relative_to(root)
        layer = rel.parts[0] if rel.parts[0] == "app" else rel.parts[1]
        if layer not in RANK:
            yield f"{rel}: lies in {layer}/, which is no layer"
            continue
        is_test = path.name.endswith("_test.cc")
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            name = match.group(1)
            line = text.count("\n", 0, match.start()) + 1
            where = f"{rel}:{line}: #include \"{name}\""
            top = name.split("/", 1)[0] if "/" in name else None
            if top is None:
                continue  # a file of its own directory or a library's header
            if top == "support":
                if not is_test:
                    yield f"{where}: a test fake in a product file"
                continue
            if top not in RANK:
                if (src / top).is_dir():
                    yield f"{where}: {top}/ is no layer"
                continue
            if top == layer:
                continue
            if RANK[top] > RANK[layer]:
                yield f"{where}: {layer} is below {top}"
            elif RANK[top] == RANK[layer]:
                yield f"{where}: {layer} and {top} are sibling subsystems"


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = list(problems(pathlib.Path(sys.argv[1])))
    for p in found:
        print(p)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
