#!/usr/bin/env python3
"""The printed report (setup161-tool report --pdf) against the text report.

Every line of information of the text report must be in the PDF's text as
pdftotext reads it; every page carries the header and "Page N of M"; no word
leaves the margins or lies over another; the paper is the one asked for.
The pages go to BUILD/report_pdf/*.png for a person to look at.
Usage: report_pdf.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

SOURCE, BUILD = sys.argv[1], sys.argv[2]
TOOL = os.path.join(BUILD, "setup161-tool")
FACTORY = os.path.join(SOURCE, "data", "DEFAULT.MAP")
EVERY_CAP = os.path.join(SOURCE, "tests", "report_pdf", "every_cap.txt")
COUNTRIES = ["USA", "UK", "GERMANY", "ITALY", "FRANCE", "SWITZERLAND", "BELGIUM", "SPAIN"]
LEVELS = ["Normal", "Shift", "Ctrl", "Alt"]
PAPERS = {"a4": (595.28, 841.89), "letter": (612.0, 792.0)}
MARGIN = 12 * 72 / 25.4
LOOK = os.path.join(BUILD, "report_pdf")


def run(args, env=None, timeout=60):
    r = subprocess.run(args, capture_output=True, timeout=timeout, env=env)
    if r.returncode != 0:
        raise AssertionError(f"{args}: status {r.returncode}: {r.stderr.decode(errors='replace')}")
    return r.stdout


def squeeze(text):
    """Without any blanks: pdftotext puts its own between words and lines."""
    return re.sub(r"\s+", "", text)


def text_report(path):
    """The text report as its parts: title, settings rows, key lines."""
    text = run([TOOL, "report", path, "--utf8"]).decode()
    settings, keys = [], {}
    level = None
    for line in text.split("\n"):
        m = re.match(r"\tKEYBOARD: (\w+) level$", line)
        if m:
            level = m.group(1)
            continue
        m = re.match(r"\t\t([ 0-9A-F]{2}) :(.*)$", line)
        if level and m:
            keys.setdefault(int(m.group(1), 16), {})[level] = m.group(2)
            continue
        if line.startswith("\t\t") and ":" in line:
            label, value = line[2:].split(":", 1)
            settings.append((label.strip(), value))
    return text, settings, keys


def pdf_pages(pdf):
    """pdftotext -layout's text of each page."""
    return run(["pdftotext", "-layout", pdf, "-"]).decode().split("\f")[:-1]


BLOCK = re.compile(r"^\s*([0-9A-F]{2})\s+(single|dual|quad)((?:\s+[0-9A-F]{2})+)\s+(.*)$")


def key_blocks(pages, file_name):
    """Each key cap's block of the key map: its members and the text of its
    lines (without blanks), and the locations listed as sending nothing."""
    blocks, empty = {}, set()
    current = None
    for page in pages:
        for line in page.split("\n"):
            stripped = line.strip()
            if (re.search(r"Page \d+ of \d+$", stripped) or stripped.startswith(file_name)
                    or stripped.startswith("KEY MAP") or stripped.startswith("Location")):
                continue
            if stripped.startswith("Send nothing at any level:"):
                current = None
                for part in stripped.split(":", 1)[1].split(","):
                    part = part.strip()
                    if "-" in part:
                        a, b = part.split("-")
                        empty.update(range(int(a, 16), int(b, 16) + 1))
                    elif part:
                        empty.add(int(part, 16))
                continue
            m = BLOCK.match(line)
            if m:
                current = {"members": [int(x, 16) for x in m.group(3).split()], "text": ""}
                for loc in current["members"]:
                    blocks.setdefault(loc, current)
                line = m.group(4)
            if current is not None:
                current["text"] += squeeze(line)
    return blocks, empty


def words(pdf):
    """pdftotext -bbox: per page its size and its words with their boxes."""
    xml = run(["pdftotext", "-bbox", pdf, "-"]).decode()
    xml = re.sub(r"<!DOCTYPE[^>]*>", "", xml)
    root = ET.fromstring(xml)
    pages = []
    for page in root.iter("{http://www.w3.org/1999/xhtml}page"):
        ws = [(w.text or "", *(float(w.get(k)) for k in ("xMin", "yMin", "xMax", "yMax")))
              for w in page.iter("{http://www.w3.org/1999/xhtml}word")]
        pages.append((float(page.get("width")), float(page.get("height")), ws))
    return pages


class PrintedReport(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="report_pdf.")
        os.makedirs(LOOK, exist_ok=True)
        cls.files = {"DEFAULT.MAP": FACTORY}
        with open(EVERY_CAP) as f:
            every = f.read()
        for country in COUNTRIES:
            txt = os.path.join(cls.tmp, f"{country}.txt")
            with open(txt, "w") as f:
                f.write(re.sub(r"^country USA$", f"country {country}", every, flags=re.M))
            path = os.path.join(cls.tmp, f"CAPS-{country}.MAP")
            run([TOOL, "import", txt, "-o", path])
            cls.files[os.path.basename(path)] = path

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def make(self, path, paper, *extra):
        pdf = os.path.join(self.tmp, f"{os.path.basename(path)}.{paper}{''.join(extra)}.pdf")
        run([TOOL, "report", path, "--pdf", "--paper", paper, "-o", pdf, *extra])
        return pdf

    def test_every_line_of_the_text_report_is_in_the_pdf(self):
        for name, path in self.files.items():
            for paper in PAPERS:
                with self.subTest(file=name, paper=paper):
                    pdf = self.make(path, paper)
                    pages = pdf_pages(pdf)
                    whole = squeeze("".join(pages))
                    text, settings, keys = text_report(path)
                    self.assertIn("VelkaronProgrammableKeyboard", whole)
                    self.assertIn(squeeze(f"Setup file name : {name}"), whole)
                    for title in ("GENERAL", "BAR CODE DECODER", "MAGNETIC STRIPE READER"):
                        self.assertIn(squeeze(title), whole)
                    # A long value goes on over the lines below its label.
                    for label, value in settings:
                        self.assertIn(squeeze(label) + squeeze(value), whole)
                    blocks, empty = key_blocks(pages, name)
                    self.assertEqual(sorted(keys), list(range(1, 162)))
                    for loc, levels in keys.items():
                        if not any(levels.values()):
                            self.assertIn(loc, empty, f"location {loc:02X}")
                            continue
                        self.assertNotIn(loc, empty, f"location {loc:02X}")
                        self.assertIn(loc, blocks, f"location {loc:02X} has no block")
                        block = blocks[loc]["text"]
                        for level in LEVELS:
                            sends = levels[level]
                            if sends:
                                self.assertIn(level + squeeze(sends), block,
                                              f"{loc:02X} {level}: {sends!r}")

    def test_every_page_has_the_header_and_its_number(self):
        for name, path in self.files.items():
            with self.subTest(file=name):
                pages = pdf_pages(self.make(path, "a4"))
                country = re.search(r"Country type\s*:\s*(\w+)",
                                    text_report(path)[0]).group(1)
                date = run(["date", "-r", path, "+%Y-%m-%d %H:%M"]).decode().strip()
                for n, page in enumerate(pages, 1):
                    head = page.strip().split("\n")[0]
                    self.assertTrue(head.strip().startswith(name), head)
                    self.assertIn(f"Country type: {country}", head)
                    self.assertIn(date, head)
                    self.assertRegex(page.strip().split("\n")[-1],
                                     rf"Page {n} of {len(pages)}$")

    def test_words_keep_to_the_margins_and_to_themselves(self):
        for name, path in self.files.items():
            for paper, (w, h) in PAPERS.items():
                for extra in ([], ["--picture"]):
                    with self.subTest(file=name, paper=paper, extra=extra):
                        pdf = self.make(path, paper, *extra)
                        info = run(["pdfinfo", pdf]).decode()
                        size = re.search(r"Page size:\s+([\d.]+) x ([\d.]+)", info)
                        self.assertAlmostEqual(float(size.group(1)), w, delta=0.5)
                        self.assertAlmostEqual(float(size.group(2)), h, delta=0.5)
                        for n, (pw, ph, ws) in enumerate(words(pdf), 1):
                            if extra and n == 1:
                                # The picture's own texts are checked by its tests.
                                continue
                            self.check_page(n, pw, ph, ws)

    def check_page(self, n, pw, ph, ws):
        slack = 0.5
        for text, x0, y0, x1, y1 in ws:
            self.assertTrue(x0 >= MARGIN - slack and x1 <= pw - MARGIN + slack and
                            y0 >= MARGIN - slack and y1 <= ph - MARGIN + slack,
                            f"page {n}: {text!r} at {x0:.1f},{y0:.1f}-{x1:.1f},{y1:.1f}")
        ws = sorted(ws, key=lambda t: t[2])
        for i, a in enumerate(ws):
            for b in ws[i + 1:]:
                if b[2] >= a[4] - 0.5:
                    break
                overlap_x = min(a[3], b[3]) - max(a[1], b[1])
                overlap_y = min(a[4], b[4]) - max(a[2], b[2])
                self.assertFalse(overlap_x > 0.5 and overlap_y > 0.5,
                                 f"page {n}: {a[0]!r} and {b[0]!r} overlap")

    def test_fonts_are_embedded(self):
        fonts = run(["pdffonts", self.make(self.files["CAPS-GERMANY.MAP"], "a4")]).decode()
        rows = fonts.split("\n")[2:]
        self.assertTrue([r for r in rows if r.strip()])
        for row in rows:
            if row.strip():
                self.assertRegex(row, r"\byes\s+yes\s+yes\b", row)

    def test_the_factory_file_in_few_pages(self):
        for paper in PAPERS:
            for extra in ([], ["--picture"]):
                pdf = self.make(FACTORY, paper, *extra)
                pages = len(pdf_pages(pdf))
                print(f"factory file, {paper}{' with picture' if extra else ''}: {pages} pages")
                self.assertLessEqual(pages, 3 if extra else 2)
                # For a person to look at.
                tag = f"factory-{paper}{'-picture' if extra else ''}"
                run(["pdftoppm", "-r", "60", "-png", pdf, os.path.join(LOOK, tag)])
        run(["pdftoppm", "-r", "60", "-png", self.make(self.files["CAPS-GERMANY.MAP"], "letter"),
             os.path.join(LOOK, "caps-germany-letter")])

    def test_the_paper_comes_from_the_system(self):
        stubs = os.path.join(self.tmp, "stubs")
        os.makedirs(stubs, exist_ok=True)
        papers = os.path.join(self.tmp, "papersize")

        def stub(name, body):
            with open(os.path.join(stubs, name), "w") as f:
                f.write("#!/bin/sh\n" + body + "\n")
            os.chmod(os.path.join(stubs, name), 0o755)

        cases = [
            # queue's options, paperconf's answer, the libpaper file, locale, paper
            ("echo 'PageSize/Media Size: A4 *Letter Legal'", "echo a4", "a4", "de_DE", "letter"),
            ("echo 'media/Media: *iso_a4_210x297mm na_letter_8.5x11in'", "exit 1", "letter",
             "en_US", "a4"),
            ("exit 1", "echo letter", "a4", "de_DE", "letter"),
            ("exit 1", "exit 1", "# a comment\nletter", "de_DE", "letter"),
            ("echo 'PageSize/Media Size: *Legal'", "exit 1", None, "en_US.UTF-8", "letter"),
            ("exit 1", "exit 1", None, "fr_FR.UTF-8", "a4"),
        ]
        for queue, paperconf, file_text, locale, want in cases:
            with self.subTest(queue=queue, paperconf=paperconf, file=file_text, locale=locale):
                stub("lpoptions", queue)
                stub("paperconf", paperconf)
                if file_text is None:
                    if os.path.exists(papers):
                        os.remove(papers)
                else:
                    with open(papers, "w") as f:
                        f.write(file_text + "\n")
                env = {"PATH": stubs + ":" + os.environ["PATH"], "PAPERCONF": papers,
                       "LANG": locale, "HOME": self.tmp}
                pdf = os.path.join(self.tmp, "system.pdf")
                run([TOOL, "report", FACTORY, "--pdf", "-o", pdf], env=env)
                size = re.search(r"Page size:\s+([\d.]+) x", run(["pdfinfo", pdf]).decode())
                self.assertAlmostEqual(float(size.group(1)), PAPERS[want][0], delta=0.5)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
