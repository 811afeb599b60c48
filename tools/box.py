#!/usr/bin/env python3
"""Prints a single-line box picture of W x H with texts at (column, row), for
pasting into the source. Usage: box.py W H 'col,row,text' ..."""
import sys

w, h = int(sys.argv[1]), int(sys.argv[2])
rows = [[' '] * w for _ in range(h)]
for x in range(w):
    rows[0][x] = rows[h - 1][x] = '─'
for y in range(h):
    rows[y][0] = rows[y][w - 1] = '│'
rows[0][0], rows[0][w - 1], rows[h - 1][0], rows[h - 1][w - 1] = '┌', '┐', '└', '┘'
for item in sys.argv[3:]:
    col, row, text = item.split(',', 2)
    col, row = int(col), int(row)
    for i, ch in enumerate(text):
        rows[row - 1][col - 1 + i] = ch
for r in rows:
    line = ''.join(r)
    assert len(line) == w
    print(line)
