"""Builds the page's three web fonts from Debian's Noto packages.

Each font is Noto Sans CJK SC (regular, light or medium) cut down to the characters the page
can show, its outlines turned into TrueType quadratics, with the Thai glyphs of Noto Sans Thai
merged in so one file covers every translation table.

usage: fonts.py <i18n folder> <output folder>
"""
import glob
import json
import os
import sys

from fontTools import subset
from fontTools.merge import Merger
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable

NOTO_CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-{}.ttc"
NOTO_THAI = "/usr/share/fonts/truetype/noto/NotoSansThai-{}.ttf"
NOTO_LATIN = "/usr/share/fonts/truetype/noto/NotoSans-{}.ttf"
SC_INDEX = 2  # face order in the collection: JP, KR, SC, TC, HK

# output file, CJK weight, Thai weight, family name, style name, OS/2 weight class
FONTS = [
    ("default-normal.ttf", "Regular", "Regular", "Veldrin UI Sans", "Regular", 400),
    ("default-light.ttf", "Light", "Regular", "Veldrin UI Sans Light", "Regular", 300),
    ("TitleSans_SC_Medium.ttf", "Medium", "Regular", "Veldrin Title Sans Medium", "Regular", 500),
]

FIXED_RANGES = [
    (0x0020, 0x007E),  # ASCII
    (0x00A0, 0x00FF),  # Latin-1
    (0x0100, 0x017F),  # Latin Extended-A
    (0x2000, 0x206F),  # general punctuation
    (0x20AC, 0x20AC),  # euro sign
    (0x2190, 0x2193),  # arrows
    (0x3000, 0x303F),  # CJK punctuation
    (0x3040, 0x30FF),  # hiragana, katakana
    (0xFF01, 0xFF5E),  # full-width forms (the "：" of the speed line)
    (0xFFE0, 0xFFE6),
]
THAI_RANGE = (0x0E00, 0x0E7F)


def gb2312_level1():
    chars = set()
    for hi in range(0xB0, 0xD8):
        for lo in range(0xA1, 0xFF):
            try:
                chars.add(bytes([hi, lo]).decode("gb2312"))
            except UnicodeDecodeError:
                pass
    return chars


def table_chars(i18n_dir):
    chars = set()
    for path in sorted(glob.glob(os.path.join(i18n_dir, "*.json"))):
        with open(path, encoding="utf-8") as f:
            table = json.load(f)
        for key, text in table.items():
            chars.update(key)
            chars.update(str(text))
    return chars


def wanted_codepoints(i18n_dir):
    cps = {ord(c) for c in gb2312_level1() | table_chars(i18n_dir)}
    for lo, hi in FIXED_RANGES:
        cps.update(range(lo, hi + 1))
    return {cp for cp in cps if cp >= 0x20}


# Language-specific forms (locl), vertical forms and the alternates of other regions would
# double the glyph count; the page only sets horizontal text in the simplified-Chinese forms.
DROPPED_FEATURES = {"locl", "vert", "vrt2", "vkrn", "valt", "vpal", "vjmo", "rand", "jalt",
                    "frac", "numr", "dnom"}


def subset_font(font, codepoints):
    options = subset.Options()
    options.layout_features = [f for f in options.layout_features if f not in DROPPED_FEATURES]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.hinting = False
    options.drop_tables += ["VORG", "vhea", "vmtx", "BASE", "DSIG"]
    sub = subset.Subsetter(options)
    sub.populate(unicodes=codepoints)
    sub.subset(font)


def cff_to_glyf(font):
    """Replaces the CFF outlines with TrueType quadratic outlines."""
    glyph_order = font.getGlyphOrder()
    glyph_set = font.getGlyphSet()
    glyf = newTable("glyf")
    glyf.glyphOrder = glyph_order
    glyf.glyphs = {}
    for name in glyph_order:
        pen = TTGlyphPen(glyph_set)
        glyph_set[name].draw(Cu2QuPen(pen, max_err=1.0, reverse_direction=True))
        glyf.glyphs[name] = pen.glyph()
    font["loca"] = newTable("loca")
    font["glyf"] = glyf
    del font["CFF "]
    maxp = font["maxp"]
    maxp.tableVersion = 0x00010000
    for field in ("maxZones", "maxTwilightPoints", "maxStorage", "maxFunctionDefs",
                  "maxInstructionDefs", "maxStackElements", "maxSizeOfInstructions",
                  "maxComponentElements"):
        setattr(maxp, field, 0)
    maxp.maxZones = 1
    maxp.maxComponentDepth = 0
    font["head"].indexToLocFormat = 0
    font["head"].glyphDataFormat = 0
    post = font["post"]
    post.formatType = 2.0
    post.extraNames = []
    post.mapping = {}
    post.glyphOrder = glyph_order
    font.sfntVersion = "\x00\x01\x00\x00"
    # recompute bounding boxes and maxp figures
    for name in glyph_order:
        glyf.glyphs[name].recalcBounds(glyf)
    return font


def rename(font, family, style, weight):
    name = font["name"]
    name.names = [n for n in name.names if n.nameID in (0, 7, 8, 9, 11, 12, 13, 14)]
    full = family if style == "Regular" else f"{family} {style}"
    ps = full.replace(" ", "-")
    for nid, text in ((1, family), (2, style), (3, f"{ps};veldrin-assets"), (4, full),
                      (5, "Version 1.000; subset of Noto Sans CJK SC and Noto Sans Thai"),
                      (6, ps)):
        name.setName(text, nid, 3, 1, 0x409)
        name.setName(text, nid, 1, 0, 0)
    font["OS/2"].usWeightClass = weight
    font["OS/2"].fsType = 0


def build(i18n_dir, out_dir, work_dir):
    """Writes the fonts; answers the characters of the tables that a written font lacks."""
    codepoints = wanted_codepoints(i18n_dir)
    table_cps = {ord(c) for c in table_chars(i18n_dir) if ord(c) >= 0x20}
    lacking = {}
    used_thai = set(range(THAI_RANGE[0], THAI_RANGE[1] + 1))
    cjk_cps = codepoints - used_thai
    thai_cps = used_thai | set(range(0x20, 0x7F))
    os.makedirs(out_dir, exist_ok=True)
    for out_name, cjk_weight, thai_weight, family, style, weight in FONTS:
        cjk = TTFont(NOTO_CJK.format(cjk_weight), fontNumber=SC_INDEX, lazy=False)
        subset_font(cjk, cjk_cps)
        cff_to_glyf(cjk)
        cjk_path = os.path.join(work_dir, "cjk-" + out_name)
        cjk.recalcTimestamp = False
        cjk.save(cjk_path)

        thai = TTFont(NOTO_THAI.format(thai_weight))
        # Thai glyphs only: Latin comes from the CJK face (the merger keeps the first mapping).
        subset_font(thai, set(range(THAI_RANGE[0], THAI_RANGE[1] + 1)) | {0x20, 0x25CC})
        thai_path = os.path.join(work_dir, "thai-" + out_name)
        thai.recalcTimestamp = False
        thai.save(thai_path)

        # Latin letters the CJK face lacks (most of Latin Extended-A) come from Noto Sans.
        cjk_cmap = TTFont(cjk_path).getBestCmap()
        latin = TTFont(NOTO_LATIN.format(thai_weight))
        subset_font(latin, {cp for cp in codepoints if cp not in cjk_cmap and cp < 0x2000} | {0x20})
        latin_path = os.path.join(work_dir, "latin-" + out_name)
        latin.recalcTimestamp = False
        latin.save(latin_path)

        merged = Merger().merge([cjk_path, thai_path, latin_path])
        # keep the CJK face's vertical metrics so line heights match the original font
        base = TTFont(cjk_path)
        for attr in ("ascent", "descent", "lineGap"):
            setattr(merged["hhea"], attr, getattr(base["hhea"], attr))
        for attr in ("sTypoAscender", "sTypoDescender", "sTypoLineGap", "usWinAscent",
                     "usWinDescent"):
            setattr(merged["OS/2"], attr, getattr(base["OS/2"], attr))
        rename(merged, family, style, weight)
        # same input, same bytes: keep the source face's dates instead of the time of the run
        merged.recalcTimestamp = False
        merged["head"].created = base["head"].created
        merged["head"].modified = base["head"].modified
        out_path = os.path.join(out_dir, out_name)
        merged.save(out_path)
        check = TTFont(out_path)
        cmap = check.getBestCmap()
        missing = sorted(cp for cp in codepoints if cp not in cmap and chr(cp).isprintable()
                         and not (0x2000 <= cp <= 0x206F) and not (0x3000 <= cp <= 0x303F))
        print(f"{out_name}: {os.path.getsize(out_path)} bytes, {len(check.getGlyphOrder())} glyphs"
              + (f", not in the sources: {''.join(chr(c) for c in missing)!r}" if missing else ""))
        # the page falls back to system fonts (or empty boxes) for what its fonts lack
        not_drawn = sorted(cp for cp in table_cps if cp not in cmap)
        if not_drawn:
            lacking[out_name] = "".join(chr(c) for c in not_drawn)
    return lacking


def write_licence(out_dir):
    """OFL.txt: the source fonts' copyright notices, then the licence text as Debian ships it."""
    notices = []
    for path, index in ((NOTO_CJK.format("Regular"), SC_INDEX), (NOTO_THAI.format("Regular"), 0),
                        (NOTO_LATIN.format("Regular"), 0)):
        notice = TTFont(path, fontNumber=index, lazy=True)["name"].getDebugName(0)
        if notice not in notices:
            notices.append(notice)
    lines = []
    with open("/usr/share/doc/fonts-noto-cjk/copyright", encoding="utf-8") as f:
        paragraph = f.read().split("\nLicense: SIL-1.1\n")
    for part in paragraph[1:]:
        body = []
        for line in part.split("\n"):
            if not line.startswith(" "):
                break
            body.append("" if line.strip() == "." else line[1:])
        if body:
            lines = body
            break
    with open(os.path.join(out_dir, "OFL.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(notices) + "\n\n" + "\n".join(lines).strip("\n") + "\n")


if __name__ == "__main__":
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        lacking = build(sys.argv[1], sys.argv[2], tmp)
    write_licence(sys.argv[2])
    for name, chars in lacking.items():
        print(f"fonts.py: {name} lacks characters of the translation tables: {chars!r}", file=sys.stderr)
    sys.exit(1 if lacking else 0)
