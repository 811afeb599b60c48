#!/usr/bin/env python3
"""The text lines of a PDF that CUPS's texttopdf made, one per output line as
"PAGE X TEXT" (X: where the line starts, in points); with a text file as
well, whether the PDF shows that text: every non-blank line its own, in
order, with its characters and its indent.

texttopdf embeds a TrueType font and writes glyph numbers (Identity-H)
without a ToUnicode map, so pdftotext reads the glyph numbers themselves
("OLQH" for "line"). This reads the glyphs back through the embedded font's
own cmap. Usage: pdf_lines.py FILE.pdf [TEXT]
"""
import re
import struct
import sys
import zlib


class Pdf:
    def __init__(self, data):
        start = data.find(b"%PDF-")  # a PJL job header may come first
        if start < 0:
            sys.exit("not a PDF")
        self.data = data[start:]
        self.objects = {}
        pos = 0
        header = re.compile(rb"(\d+)\s+(\d+)\s+obj\b")
        while True:
            m = header.search(self.data, pos)
            if not m:
                break
            num = int(m.group(1))
            end_dict = self.data.find(b"endobj", m.end())
            at_stream = self.data.find(b"stream", m.end())
            if at_stream >= 0 and (end_dict < 0 or at_stream < end_dict):
                self.objects[num] = (self.data[m.end():at_stream], at_stream)
                # Skip the stream's bytes: they may look like anything.
                pos = at_stream + 6
                length = self.stream_length(num)
                if length is not None:
                    pos = self.stream_start(at_stream) + length
            else:
                self.objects[num] = (self.data[m.end():end_dict], None)
                pos = end_dict + 6 if end_dict >= 0 else len(self.data)

    def dict_text(self, num):
        return self.objects[num][0]

    def stream_start(self, at):
        i = at + 6
        if self.data[i:i + 2] == b"\r\n":
            return i + 2
        return i + 1

    def stream_length(self, num):
        m = re.search(rb"/Length\s+(\d+)(\s+0\s+R)?", self.dict_text(num))
        if not m:
            return None
        if m.group(2):
            target = int(m.group(1))
            if target not in self.objects:
                return None
            return int(self.dict_text(target).strip())
        return int(m.group(1))

    def stream(self, num):
        text, at = self.objects[num]
        start = self.stream_start(at)
        raw = self.data[start:start + self.stream_length(num)]
        if b"/FlateDecode" in text:
            return zlib.decompress(raw)
        return raw

    def ref(self, text, key):
        m = re.search(rb"/" + key + rb"\s+(\d+)\s+0\s+R", text)
        return int(m.group(1)) if m else None

    def refs(self, text, key):
        m = re.search(rb"/" + key + rb"\s*\[([^\]]*)\]", text)
        if m:
            return [int(n) for n in re.findall(rb"(\d+)\s+0\s+R", m.group(1))]
        r = self.ref(text, key)
        return [r] if r is not None else []

    def inline_or_ref_dict(self, text, key):
        """The text of the dictionary under `key`, inline or referenced."""
        r = self.ref(text, key)
        if r is not None:
            return self.dict_text(r)
        i = text.find(b"/" + key)
        if i < 0:
            return b""
        i = text.find(b"<<", i)
        depth, j = 0, i
        while j < len(text):
            if text[j:j + 2] == b"<<":
                depth += 1
                j += 2
            elif text[j:j + 2] == b">>":
                depth -= 1
                j += 2
                if depth == 0:
                    return text[i:j]
            else:
                j += 1
        return text[i:]

    def pages(self):
        root = self.ref(self.data[self.data.rfind(b"trailer"):], b"Root")
        if root is None:  # a cross-reference stream instead of a trailer
            for num, (text, _) in self.objects.items():
                if b"/Type /Catalog" in text or b"/Type/Catalog" in text:
                    root = num
        out = []

        def walk(num):
            text = self.dict_text(num)
            if re.search(rb"/Type\s*/Pages", text):
                for kid in self.refs(text, b"Kids"):
                    walk(kid)
            else:
                out.append(num)

        walk(self.ref(self.dict_text(root), b"Pages"))
        return out


def cmap_glyphs(font):
    """Glyph number -> character, from the font's Unicode cmap."""
    tables = {}
    (count,) = struct.unpack(">H", font[4:6])
    for i in range(count):
        tag, _, off, _ = struct.unpack(">4sIII", font[12 + 16 * i:28 + 16 * i])
        tables[tag] = off
    base = tables[b"cmap"]
    (n,) = struct.unpack(">H", font[base + 2:base + 4])
    subtables = {}
    for i in range(n):
        pid, eid, off = struct.unpack(">HHI", font[base + 4 + 8 * i:base + 12 + 8 * i])
        subtables[(pid, eid)] = base + off
    to_char = {}

    def add(code, gid):
        if gid and gid not in to_char:
            to_char[gid] = chr(code)

    for key in ((3, 10), (0, 4), (3, 1), (0, 3)):
        if key not in subtables:
            continue
        t = subtables[key]
        (fmt,) = struct.unpack(">H", font[t:t + 2])
        if fmt == 12:
            (groups,) = struct.unpack(">I", font[t + 12:t + 16])
            for g in range(groups):
                s, e, gid = struct.unpack(">III", font[t + 16 + 12 * g:t + 28 + 12 * g])
                for c in range(s, e + 1):
                    add(c, gid + c - s)
            return to_char
        if fmt == 4:
            (seg2,) = struct.unpack(">H", font[t + 6:t + 8])
            seg = seg2 // 2
            ends = struct.unpack(">%dH" % seg, font[t + 14:t + 14 + seg2])
            starts = struct.unpack(">%dH" % seg, font[t + 16 + seg2:t + 16 + 2 * seg2])
            deltas = struct.unpack(">%dh" % seg, font[t + 16 + 2 * seg2:t + 16 + 3 * seg2])
            ro_at = t + 16 + 3 * seg2
            ranges = struct.unpack(">%dH" % seg, font[ro_at:ro_at + seg2])
            for i in range(seg):
                for c in range(starts[i], ends[i] + 1):
                    if c == 0xFFFF:
                        continue
                    if ranges[i] == 0:
                        gid = (c + deltas[i]) & 0xFFFF
                    else:
                        at = ro_at + 2 * i + ranges[i] + 2 * (c - starts[i])
                        (gid,) = struct.unpack(">H", font[at:at + 2])
                        if gid:
                            gid = (gid + deltas[i]) & 0xFFFF
                    add(c, gid)
            return to_char
    sys.exit("the embedded font has no Unicode cmap")


def font_decoders(pdf, resources):
    """Font resource name -> function from a hex glyph string to text."""
    fonts = pdf.inline_or_ref_dict(resources, b"Font")
    out = {}
    for name, num in re.findall(rb"/([A-Za-z0-9_.+-]+)\s+(\d+)\s+0\s+R", fonts):
        text = pdf.dict_text(int(num))
        if b"/ToUnicode" in text:
            sys.exit("font %s has a ToUnicode map: read this PDF with pdftotext" % name.decode())
        descendants = pdf.refs(text, b"DescendantFonts")
        if not descendants:
            sys.exit("font %s is not a composite TrueType font" % name.decode())
        cid = pdf.dict_text(descendants[0])
        if b"/CIDToGIDMap" in cid and not re.search(rb"/CIDToGIDMap\s*/Identity", cid):
            sys.exit("font %s maps its glyphs through a CIDToGIDMap" % name.decode())
        descriptor = pdf.dict_text(pdf.ref(cid, b"FontDescriptor"))
        glyphs = cmap_glyphs(pdf.stream(pdf.ref(descriptor, b"FontFile2")))

        def decode(hexes, glyphs=glyphs):
            b = bytes.fromhex(hexes.decode())
            return "".join(glyphs.get(g, "\ufffd")
                           for (g,) in struct.iter_unpack(">H", b[:len(b) // 2 * 2]))

        out[name] = decode
    return out


TOKEN = re.compile(rb"<([0-9A-Fa-f\s]*)>|/([^\s/<>\[\]()]+)|([-+]?[0-9.]+)|([A-Za-z'\"*]+)")


def content_lines(pdf, content, resources, page, out):
    fonts = font_decoders(pdf, resources)
    xobjects = pdf.inline_or_ref_dict(resources, b"XObject")
    stack, font, x = [], None, 0.0
    y, line = None, None

    def flush():
        if line is not None:
            out.append((page, -y, x, line))

    for m in TOKEN.finditer(content):
        hexes, name, number, op = m.groups()
        if hexes is not None:
            stack.append(("hex", re.sub(rb"\s", b"", hexes)))
        elif name is not None:
            stack.append(("name", name))
        elif number is not None:
            stack.append(("num", float(number)))
        elif op == b"BT":
            stack, line = [], None
        elif op == b"Td":
            flush()
            x, y, line = stack[-2][1], stack[-1][1], ""
            stack = []
        elif op == b"Tf":
            font = stack[-2][1]
            stack = []
        elif op == b"Tj":
            line = (line or "") + fonts[font](stack[-1][1])
            stack = []
        elif op == b"ET":
            flush()
            line = None
            stack = []
        elif op == b"Do":
            form = pdf.ref(xobjects, stack[-1][1])
            sub = pdf.dict_text(form)
            content_lines(pdf, pdf.stream(form), pdf.inline_or_ref_dict(sub, b"Resources"),
                          page, out)
            stack = []
        else:
            stack = []


def printed_lines(path):
    pdf = Pdf(open(path, "rb").read())
    out = []
    for n, page in enumerate(pdf.pages(), 1):
        text = pdf.dict_text(page)
        resources = pdf.inline_or_ref_dict(text, b"Resources")
        content = b"".join(pdf.stream(c) for c in pdf.refs(text, b"Contents"))
        lines = []
        content_lines(pdf, content, resources, n, lines)
        out += [(p, x, line) for p, _, x, line in sorted(lines)]
    return out


def compare(printed, text_path):
    """Problems of the printout against the text (tabs every 8 columns)."""
    want = []
    for line in open(text_path, encoding="utf-8").read().split("\n"):
        line = line.expandtabs(8).rstrip(" ")
        if line:
            want.append((len(line) - len(line.lstrip(" ")), line.lstrip(" ")))
    got = [(x, line.rstrip(" ")) for _, x, line in printed]
    for i, ((_, w), (_, g)) in enumerate(zip(want, got)):
        if w != g:
            return ["line %d: printed %r, the text has %r" % (i + 1, g, w)]
    if len(want) != len(got):
        return ["%d lines printed, the text has %d" % (len(got), len(want))]
    # The indent: the start of each line at the same place for one column.
    cols = sorted({c for c, _ in want})
    at = {}
    for (c, w), (x, _) in zip(want, got):
        at.setdefault(c, set()).add(round(x, 1))
    problems = ["column %d printed at %s" % (c, sorted(xs)) for c, xs in at.items() if len(xs) > 1]
    if not problems and len(cols) > 1:
        x0, x1 = min(at[cols[0]]), min(at[cols[-1]])
        step = (x1 - x0) / (cols[-1] - cols[0])
        for c in cols:
            if abs(min(at[c]) - (x0 + step * (c - cols[0]))) > 0.5:
                problems.append("column %d printed at %s" % (c, min(at[c])))
    return problems


def main():
    printed = printed_lines(sys.argv[1])
    if len(sys.argv) == 2:
        for p, x, line in printed:
            sys.stdout.write("%d %.1f %s\n" % (p, x, line))
        return
    problems = compare(printed, sys.argv[2])
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


main()
