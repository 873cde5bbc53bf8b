#!/usr/bin/env python3
"""Every character the program can draw, for the subset of its font.

The program draws only texts it carries: the face's labels, the boxes, the menus, the station table,
the about box and the player's statuses are all string literals in its sources. This reads every
string literal (comments skipped, escapes decoded) of every C++ file under the given directories and
writes the characters found, with printable ASCII always, as one UTF-8 line.

  collect_chars.py <output file> <source dir>...
"""
import pathlib
import re
import sys

# A C++ string or character literal with any prefix (u8, u, U, L, R is not used here), or a comment.
TOKEN = re.compile(r'//[^\n]*|/\*.*?\*/|(?:u8|u|U|L)?"((?:[^"\\\n]|\\.)*)"|\'(?:[^\'\\\n]|\\.)*\'', re.S)
ESCAPE = re.compile(r'\\(u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8}|x[0-9a-fA-F]+|[0-7]{1,3}|.)', re.S)
# What Qt itself may add to a shown text: the ellipsis of an elided text.
ALWAYS = ''.join(chr(c) for c in range(0x20, 0x7F)) + '\u2026'


def decode_literal(body):
    """The text of a literal's body: escapes as the compiler reads them, bytes as UTF-8."""
    out = bytearray()
    pos = 0
    for m in ESCAPE.finditer(body):
        out += body[pos:m.start()].encode('utf-8')
        e = m.group(1)
        if e[0] in 'uU':
            out += chr(int(e[1:], 16)).encode('utf-8')
        elif e[0] == 'x':
            out.append(int(e[1:], 16) & 0xFF)
        elif e[0] in '01234567':
            out.append(int(e, 8) & 0xFF)
        else:
            out += {'n': '\n', 't': '\t', 'r': '\r', '0': '\0'}.get(e, e).encode('utf-8')
        pos = m.end()
    out += body[pos:].encode('utf-8')
    return out.decode('utf-8', errors='ignore')


def literal_chars(text):
    chars = set()
    for m in TOKEN.finditer(text):
        if m.group(1) is not None:
            chars.update(decode_literal(m.group(1)))
    return chars


def main():
    out, dirs = sys.argv[1], sys.argv[2:]
    chars = set(ALWAYS)
    for d in dirs:
        for path in sorted(pathlib.Path(d).rglob('*')):
            if path.suffix in ('.cpp', '.h'):
                chars |= literal_chars(path.read_text(encoding='utf-8'))
    shown = sorted(c for c in chars if c.isprintable() or c == '\u3000')
    pathlib.Path(out).parent.mkdir(parents=True, exist_ok=True)
    pathlib.Path(out).write_text(''.join(shown) + '\n', encoding='utf-8')


if __name__ == '__main__':
    main()
