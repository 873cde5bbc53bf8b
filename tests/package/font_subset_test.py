#!/usr/bin/python3
"""The embedded font has a glyph for every text the program draws, and draws it as the full font does.

  font_subset_test.py <subset .otf> <full font .ttc> <face index> <source root> <static library>...

The subset is cut to what assets/font/collect_chars.py reads from the sources. These checks read the
texts a second way, from the compiled code: every UTF-8 string literal of the program's own libraries
(their string sections) must have all its characters in the subset, so a text the reader misses (a
new directory, an escape it does not decode) fails here.
"""
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont

SUBSET, FULL, INDEX, SOURCE_ROOT = sys.argv[1], sys.argv[2], int(sys.argv[3]), pathlib.Path(sys.argv[4])
LIBRARIES = sys.argv[5:]
sys.path.insert(0, str(SOURCE_ROOT / 'assets' / 'font'))
import collect_chars  # noqa: E402


def compiled_strings():
    """(object, text) for each NUL-terminated UTF-8 string with a non-ASCII character."""
    found = []
    with tempfile.TemporaryDirectory() as tmp:
        for lib in LIBRARIES:
            work = pathlib.Path(tmp) / pathlib.Path(lib).stem
            work.mkdir()
            subprocess.run(['ar', 'x', str(pathlib.Path(lib).resolve())], cwd=work, check=True)
            for obj in sorted(work.glob('*.o')):
                sections = subprocess.run(['readelf', '-SW', str(obj)], capture_output=True, text=True,
                                          check=True).stdout
                for name in sorted(set(re.findall(r'\] (\.rodata\.str\S*)', sections))):
                    out = work / 'section.bin'
                    subprocess.run(['objcopy', '-O', 'binary', '--only-section=' + name, str(obj), str(out)],
                                   check=True)
                    for raw in out.read_bytes().split(b'\0'):
                        try:
                            text = raw.decode('utf-8')
                        except UnicodeDecodeError:
                            continue
                        if any(ord(c) > 0x7F for c in text) and all(c.isprintable() or c in '\n\t' for c in text):
                            found.append((f'{pathlib.Path(lib).name}:{obj.name}', text))
    return found


class FontSubsetTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.subset = TTFont(SUBSET)
        cls.cmap = cls.subset.getBestCmap()
        # A character the full face has no glyph for either (U+FFFD, which the GBK decoder puts in
        # place of a broken byte) was never drawn in this font: Qt falls back for it as it always did.
        cls.full_cmap = TTFont(FULL, fontNumber=INDEX).getBestCmap()

    def lacking(self, chars):
        return sorted(c for c in chars if ord(c) not in self.cmap and ord(c) in self.full_cmap)

    def test_reader_decodes_every_kind_of_literal(self):
        cases = {
            'plain UTF-8': ('x = "停止";', set('停止')),
            'u8 prefix': ('x = u8"播放";', set('播放')),
            'u and QStringLiteral': ('QStringLiteral("静音") + u"缓冲";', set('静音缓冲')),
            'universal escape': (r'x = "\u8fde\U00006d41";', set('连流')),
            'hex escapes as UTF-8': (r'x = "\xe5\x81\x9c";', set('停')),
            'escaped quote inside': (r'x = "说\"话\"";', set('说"话')),
            'line comment skipped': ('// 注释 "假"\nx = "真";', set('真')),
            'block comment skipped': ('/* "假的" */ x = "真";', set('真')),
            'character literal is no string': ("c = '\"'; x = \"真\";", set('真')),
        }
        for name, (source, expected) in cases.items():
            with self.subTest(name):
                self.assertEqual(collect_chars.literal_chars(source), expected)

    def test_subset_has_every_character_of_the_sources(self):
        # The sources of every library under test (libvelnor_<dir>.a is built from <dir>/), so a
        # directory the font's reader is not told about fails here.
        dirs = sorted({str(SOURCE_ROOT / m.group(1)) for m in
                       (re.fullmatch(r'libvelnor_(\w+)\.a', pathlib.Path(lib).name) for lib in LIBRARIES)
                       if m and (SOURCE_ROOT / m.group(1)).is_dir()})
        self.assertIn(str(SOURCE_ROOT / 'app'), dirs)
        with tempfile.TemporaryDirectory() as tmp:
            out = pathlib.Path(tmp) / 'chars.txt'
            subprocess.run([sys.executable, str(SOURCE_ROOT / 'assets/font/collect_chars.py'), str(out)] + dirs,
                           check=True)
            chars = set(out.read_text(encoding='utf-8').strip('\n'))
        missing = self.lacking(chars)
        self.assertFalse(missing, f'the embedded font lacks {missing!r}: rebuild it')

    def test_every_compiled_text_has_its_glyphs(self):
        strings = compiled_strings()
        self.assertTrue(any('停止' in t or '播放' in t for _, t in strings), 'no Chinese text found in the code')
        missing = {}
        for where, text in strings:
            for c in self.lacking(text):
                missing.setdefault(c, f'{where}: {text!r}')
        self.assertFalse(missing, 'characters without a glyph: ' + '; '.join(f'{c!r} in {w}' for c, w in missing.items()))

    def test_glyphs_are_the_full_fonts(self):
        full = TTFont(FULL, fontNumber=INDEX)
        self.assertEqual(self.subset['name'].getDebugName(1), full['name'].getDebugName(1))
        self.assertEqual(self.subset['name'].getDebugName(1), 'Noto Sans CJK SC')
        full_cmap, full_glyphs, sub_glyphs = full.getBestCmap(), full.getGlyphSet(), self.subset.getGlyphSet()
        for code, name in sorted(self.cmap.items()):
            with self.subTest(char=chr(code)):
                a, b = RecordingPen(), RecordingPen()
                full_glyphs[full_cmap[code]].draw(a)
                sub_glyphs[name].draw(b)
                self.assertEqual(a.value, b.value)
                self.assertEqual(full_glyphs[full_cmap[code]].width, sub_glyphs[name].width)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=2)
