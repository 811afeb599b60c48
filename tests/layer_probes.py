#!/usr/bin/env python3
"""Shows that an include of a layer a file may not use fails twice over: the
compiler cannot find the header from the layer's include root, and
layering.py reports it. Each case adds one include to a scratch copy of a
real header; the copy compiles with the flags the build gives its layer
(compile_commands.json), first as it is, then with the include.

Usage: layer_probes.py SOURCE_DIR BUILD_DIR
"""
import json
import pathlib
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

import layering

# (header, the include it may not have)
CASES = [
    ("src/platform/clock.h", "#include <shell/session.h>"),
    ("src/platform/speaker.h", '#include "platform/../shell/main_menu.h"'),
    ("src/image/records.h", '#include "ui/dialog.h"'),
    ("src/download/frame.h", '#include "keycodes/entry.h"'),
    ("src/keymap/layout.h", '#include "download/frame.h"'),
]

SOURCE = BUILD = None


def compile_command(layer):
    """The build's compiler arguments for a source of `layer`, without the
    source, the object and the dependency file."""
    entries = json.loads((BUILD / "compile_commands.json").read_text())
    for e in entries:
        f = pathlib.Path(e["file"])
        if f.parent == SOURCE / "src" / layer and not f.name.endswith("_test.cc"):
            args = shlex.split(e["command"])
            kept, skip = [], False
            for a in args:
                if skip:
                    skip = False
                elif a in ("-o", "-MF", "-MT", "-MQ"):
                    skip = True
                elif a not in ("-c", "-MD", "-MMD") and a != e["file"]:
                    kept.append(a)
            return kept, e["directory"]
    raise AssertionError(f"no source of {layer} in compile_commands.json")


def append(path, line):
    with open(path, "a", encoding="utf-8") as f:
        f.write("\n" + line + "\n")


class ForbiddenIncludes(unittest.TestCase):
    def test_the_compiler_cannot_find_the_header(self):
        for header, line in CASES:
            with self.subTest(header=header, include=line):
                layer = header.split("/")[1]
                args, directory = compile_command(layer)
                with tempfile.TemporaryDirectory() as scratch:
                    folder = pathlib.Path(scratch) / layer
                    shutil.copytree(SOURCE / "src" / layer, folder)
                    probe = folder / "layer_probe.cc"
                    probe.write_text(f'#include "{pathlib.Path(header).name}"\n')
                    cmd = args + ["-fsyntax-only", str(probe)]

                    def run():
                        return subprocess.run(cmd, cwd=directory, capture_output=True, text=True,
                                              timeout=120)

                    as_is = run()
                    self.assertEqual(as_is.returncode, 0, as_is.stderr)
                    append(folder / pathlib.Path(header).name, line)
                    probed = run()
                    self.assertNotEqual(probed.returncode, 0)
                    name = line.split(None, 1)[1][1:-1]
                    self.assertIn(f"{name}: No such file or directory", probed.stderr)

    def test_the_check_reports_it(self):
        table = layering.read_table(BUILD / "layers.txt")
        for header, line in CASES:
            with self.subTest(header=header, include=line):
                with tempfile.TemporaryDirectory() as scratch:
                    root = pathlib.Path(scratch)
                    for top in ("src", "app"):
                        shutil.copytree(SOURCE / top, root / top)
                    self.assertEqual(list(layering.problems(root, table)), [])
                    append(root / header, line)
                    found = list(layering.problems(root, table))
                    self.assertTrue(found)
                    for p in found:
                        self.assertTrue(p.startswith(header + ":"), p)
                        self.assertIn(line.split(None, 1)[1], p)


class IncludeCycles(unittest.TestCase):
    def test_units_of_a_folder_that_include_each_other_are_reported(self):
        table = {"ui": {"ui"}}
        with tempfile.TemporaryDirectory() as scratch:
            root = pathlib.Path(scratch)
            ui = root / "src" / "ui"
            ui.mkdir(parents=True)
            (root / "app").mkdir()
            # a.cc -> b.h, b.cc -> c.h, c.cc -> a.h: no header includes
            # another, yet the three units go round.
            for name, uses in (("a", "b"), ("b", "c"), ("c", "a"), ("d", "a")):
                (ui / f"{name}.h").write_text("#pragma once\n")
                (ui / f"{name}.cc").write_text(f'#include "ui/{name}.h"\n#include "{uses}.h"\n')
            self.assertEqual(list(layering.problems(root, table)),
                             ["include each other round about: src/ui/a, src/ui/b, src/ui/c"])
            (ui / "c.cc").write_text('#include "ui/c.h"\n')
            self.assertEqual(list(layering.problems(root, table)), [])


if __name__ == "__main__":
    SOURCE = pathlib.Path(sys.argv[1]).resolve()
    BUILD = pathlib.Path(sys.argv[2]).resolve()
    unittest.main(argv=sys.argv[:1], verbosity=2)
