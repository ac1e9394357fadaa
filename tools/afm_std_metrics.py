#!/usr/bin/env python3
"""Turns Adobe's AFM files for the 35 standard fonts into ops/std_font_metrics.cpp.

Usage: tools/afm_std_metrics.py [MPL_FONTS_DIR] > ops/std_font_metrics.cpp

MPL_FONTS_DIR is the fonts directory of Debian's python-matplotlib-data
(default /usr/share/matplotlib/mpl-data/fonts), whose pdfcorefonts/ holds the
14 core fonts and afm/ the other 21. The output holds, per font, its
advance widths, bounding box and style, and the substitute families looked
for through fontconfig; and one table from glyph names to Unicode, made from
the rules and the list below, through which a glyph of a standard font is
found in a substitute that lacks the name.
"""
import os
import sys
import unicodedata

NOTICE = """\
The widths below are taken from Adobe's AFM files (Copyright (c) 1985, 1987,
1988, 1989, 1990, 1991, 1992, 1993, 1997 Adobe Systems Incorporated. All
Rights Reserved), modified: only the advance widths, bounding boxes and
style entries are kept, in C++ form. Adobe's notice for them follows
unchanged.

This file and the 14 PostScript(R) AFM files it accompanies may be used, copied,
and distributed for any purpose and without charge, with or without modification,
provided that all copyright notices are retained; that the AFM files are not
distributed without this file; that all modifications to this file or any of
the AFM files are prominently noted in the modified file(s); and that this
paragraph is not modified. Adobe Systems has no responsibility or obligation
to support the use of the AFM files."""

SERIF = "Liberation Serif;DejaVu Serif"
SANS = "Liberation Sans;DejaVu Sans"
NARROW = "Liberation Sans Narrow;DejaVu Sans Condensed;Liberation Sans;DejaVu Sans"
MONO = "Liberation Mono;DejaVu Sans Mono"
DV_SANS = "DejaVu Sans;Liberation Sans"
DV_SERIF = "DejaVu Serif;Liberation Serif"

# name, AFM file, substitutes, bold, italic
FONTS = [
    ("Times-Roman", "pdfcorefonts/Times-Roman.afm", SERIF, 0, 0),
    ("Times-Italic", "pdfcorefonts/Times-Italic.afm", SERIF, 0, 1),
    ("Times-Bold", "pdfcorefonts/Times-Bold.afm", SERIF, 1, 0),
    ("Times-BoldItalic", "pdfcorefonts/Times-BoldItalic.afm", SERIF, 1, 1),
    ("Helvetica", "pdfcorefonts/Helvetica.afm", SANS, 0, 0),
    ("Helvetica-Oblique", "pdfcorefonts/Helvetica-Oblique.afm", SANS, 0, 1),
    ("Helvetica-Bold", "pdfcorefonts/Helvetica-Bold.afm", SANS, 1, 0),
    ("Helvetica-BoldOblique", "pdfcorefonts/Helvetica-BoldOblique.afm", SANS, 1, 1),
    ("Helvetica-Narrow", "afm/phvr8an.afm", NARROW, 0, 0),
    ("Helvetica-Narrow-Oblique", "afm/phvro8an.afm", NARROW, 0, 1),
    ("Helvetica-Narrow-Bold", "afm/phvb8an.afm", NARROW, 1, 0),
    ("Helvetica-Narrow-BoldOblique", "afm/phvbo8an.afm", NARROW, 1, 1),
    ("Courier", "pdfcorefonts/Courier.afm", MONO, 0, 0),
    ("Courier-Oblique", "pdfcorefonts/Courier-Oblique.afm", MONO, 0, 1),
    ("Courier-Bold", "pdfcorefonts/Courier-Bold.afm", MONO, 1, 0),
    ("Courier-BoldOblique", "pdfcorefonts/Courier-BoldOblique.afm", MONO, 1, 1),
    ("Symbol", "pdfcorefonts/Symbol.afm", DV_SANS, 0, 0),
    ("ZapfDingbats", "pdfcorefonts/ZapfDingbats.afm", DV_SANS, 0, 0),
    ("AvantGarde-Book", "afm/pagk8a.afm", DV_SANS, 0, 0),
    ("AvantGarde-BookOblique", "afm/pagko8a.afm", DV_SANS, 0, 1),
    ("AvantGarde-Demi", "afm/pagd8a.afm", DV_SANS, 1, 0),
    ("AvantGarde-DemiOblique", "afm/pagdo8a.afm", DV_SANS, 1, 1),
    ("Bookman-Light", "afm/pbkl8a.afm", DV_SERIF, 0, 0),
    ("Bookman-LightItalic", "afm/pbkli8a.afm", DV_SERIF, 0, 1),
    ("Bookman-Demi", "afm/pbkd8a.afm", DV_SERIF, 1, 0),
    ("Bookman-DemiItalic", "afm/pbkdi8a.afm", DV_SERIF, 1, 1),
    ("NewCenturySchlbk-Roman", "afm/pncr8a.afm", DV_SERIF, 0, 0),
    ("NewCenturySchlbk-Italic", "afm/pncri8a.afm", DV_SERIF, 0, 1),
    ("NewCenturySchlbk-Bold", "afm/pncb8a.afm", DV_SERIF, 1, 0),
    ("NewCenturySchlbk-BoldItalic", "afm/pncbi8a.afm", DV_SERIF, 1, 1),
    ("Palatino-Roman", "afm/pplr8a.afm", DV_SERIF, 0, 0),
    ("Palatino-Italic", "afm/pplri8a.afm", DV_SERIF, 0, 1),
    ("Palatino-Bold", "afm/pplb8a.afm", DV_SERIF, 1, 0),
    ("Palatino-BoldItalic", "afm/pplbi8a.afm", DV_SERIF, 1, 1),
    ("ZapfChancery-MediumItalic", "afm/pzcmi8a.afm", DV_SERIF, 0, 1),
]

# Glyph names the rules below do not derive, with their Unicode values.
LISTED = {
    "AE": 0xC6, "ae": 0xE6, "OE": 0x152, "oe": 0x153, "IJ": 0x132, "ij": 0x133,
    "Eth": 0xD0, "eth": 0xF0, "Thorn": 0xDE, "thorn": 0xFE, "Oslash": 0xD8,
    "oslash": 0xF8, "Lslash": 0x141, "lslash": 0x142, "Dcroat": 0x110,
    "dcroat": 0x111, "germandbls": 0xDF, "dotlessi": 0x131, "Idot": 0x130,
    "Idotaccent": 0x130, "Euro": 0x20AC, "Ifraktur": 0x2111, "Rfraktur": 0x211C,
    "aleph": 0x2135, "Upsilon1": 0x3D2, "theta1": 0x3D1, "phi1": 0x3D5,
    "omega1": 0x3D6, "sigma1": 0x3C2, "mu": 0x3BC,
    "space": 0x20, "exclam": 0x21, "quotedbl": 0x22, "numbersign": 0x23,
    "dollar": 0x24, "percent": 0x25, "ampersand": 0x26, "quoteright": 0x2019,
    "quotesingle": 0x27, "parenleft": 0x28, "parenright": 0x29, "asterisk": 0x2A,
    "plus": 0x2B, "comma": 0x2C, "hyphen": 0x2D, "period": 0x2E, "slash": 0x2F,
    "zero": 0x30, "one": 0x31, "two": 0x32, "three": 0x33, "four": 0x34,
    "five": 0x35, "six": 0x36, "seven": 0x37, "eight": 0x38, "nine": 0x39,
    "colon": 0x3A, "semicolon": 0x3B, "less": 0x3C, "equal": 0x3D,
    "greater": 0x3E, "question": 0x3F, "at": 0x40, "bracketleft": 0x5B,
    "backslash": 0x5C, "bracketright": 0x5D, "asciicircum": 0x5E,
    "underscore": 0x5F, "quoteleft": 0x2018, "braceleft": 0x7B, "bar": 0x7C,
    "braceright": 0x7D, "asciitilde": 0x7E, "exclamdown": 0xA1, "cent": 0xA2,
    "sterling": 0xA3, "currency": 0xA4, "yen": 0xA5, "brokenbar": 0xA6,
    "section": 0xA7, "dieresis": 0xA8, "copyright": 0xA9, "ordfeminine": 0xAA,
    "guillemotleft": 0xAB, "logicalnot": 0xAC, "registered": 0xAE,
    "macron": 0xAF, "overscore": 0xAF, "degree": 0xB0, "plusminus": 0xB1,
    "twosuperior": 0xB2, "threesuperior": 0xB3, "acute": 0xB4,
    "paragraph": 0xB6, "periodcentered": 0xB7, "cedilla": 0xB8,
    "onesuperior": 0xB9, "ordmasculine": 0xBA, "guillemotright": 0xBB,
    "onequarter": 0xBC, "onehalf": 0xBD, "threequarters": 0xBE,
    "questiondown": 0xBF, "multiply": 0xD7, "divide": 0xF7, "fraction": 0x2044,
    "florin": 0x192, "guilsinglleft": 0x2039, "guilsinglright": 0x203A,
    "fi": 0xFB01, "fl": 0xFB02, "endash": 0x2013, "emdash": 0x2014,
    "dagger": 0x2020, "daggerdbl": 0x2021, "bullet": 0x2022,
    "quotesinglbase": 0x201A, "quotedblbase": 0x201E, "quotedblleft": 0x201C,
    "quotedblright": 0x201D, "ellipsis": 0x2026, "perthousand": 0x2030,
    "grave": 0x60, "circumflex": 0x2C6, "tilde": 0x2DC, "breve": 0x2D8,
    "dotaccent": 0x2D9, "ring": 0x2DA, "hungarumlaut": 0x2DD, "ogonek": 0x2DB,
    "caron": 0x2C7, "commaaccent": 0x326, "trademark": 0x2122, "minus": 0x2212,
    "lozenge": 0x25CA, "notequal": 0x2260, "lessequal": 0x2264,
    "greaterequal": 0x2265, "partialdiff": 0x2202, "summation": 0x2211,
    "product": 0x220F, "radical": 0x221A, "infinity": 0x221E, "integral": 0x222B,
    "approxequal": 0x2248, "universal": 0x2200, "existential": 0x2203,
    "suchthat": 0x220B, "asteriskmath": 0x2217, "congruent": 0x2245,
    "therefore": 0x2234, "perpendicular": 0x22A5, "similar": 0x223C,
    "minute": 0x2032, "second": 0x2033, "club": 0x2663, "diamond": 0x2666,
    "heart": 0x2665, "spade": 0x2660, "arrowboth": 0x2194, "arrowleft": 0x2190,
    "arrowup": 0x2191, "arrowright": 0x2192, "arrowdown": 0x2193,
    "proportional": 0x221D, "equivalence": 0x2261, "arrowvertex": 0x23D0,
    "arrowhorizex": 0x23AF, "carriagereturn": 0x21B5, "circlemultiply": 0x2297,
    "circleplus": 0x2295, "emptyset": 0x2205, "intersection": 0x2229,
    "union": 0x222A, "propersuperset": 0x2283, "reflexsuperset": 0x2287,
    "notsubset": 0x2284, "propersubset": 0x2282, "reflexsubset": 0x2286,
    "element": 0x2208, "notelement": 0x2209, "angle": 0x2220, "gradient": 0x2207,
    "registerserif": 0xAE, "copyrightserif": 0xA9, "trademarkserif": 0x2122,
    "registersans": 0xAE, "copyrightsans": 0xA9, "trademarksans": 0x2122,
    "dotmath": 0x22C5, "logicaland": 0x2227, "logicalor": 0x2228,
    "arrowdblboth": 0x21D4, "arrowdblleft": 0x21D0, "arrowdblup": 0x21D1,
    "arrowdblright": 0x21D2, "arrowdbldown": 0x21D3, "angleleft": 0x2329,
    "angleright": 0x232A, "weierstrass": 0x2118, "parenlefttp": 0x239B,
    "parenleftex": 0x239C, "parenleftbt": 0x239D, "parenrighttp": 0x239E,
    "parenrightex": 0x239F, "parenrightbt": 0x23A0, "bracketlefttp": 0x23A1,
    "bracketleftex": 0x23A2, "bracketleftbt": 0x23A3, "bracketrighttp": 0x23A4,
    "bracketrightex": 0x23A5, "bracketrightbt": 0x23A6, "bracelefttp": 0x23A7,
    "braceleftmid": 0x23A8, "braceleftbt": 0x23A9, "braceex": 0x23AA,
    "bracerighttp": 0x23AB, "bracerightmid": 0x23AC, "bracerightbt": 0x23AD,
    "integraltp": 0x2320, "integralex": 0x23AE, "integralbt": 0x2321,
}

ACCENTS = {
    "acute": "ACUTE", "grave": "GRAVE", "circumflex": "CIRCUMFLEX",
    "dieresis": "DIAERESIS", "tilde": "TILDE", "ring": "RING ABOVE",
    "cedilla": "CEDILLA", "caron": "CARON", "breve": "BREVE", "macron": "MACRON",
    "ogonek": "OGONEK", "dotaccent": "DOT ABOVE", "hungarumlaut": "DOUBLE ACUTE",
    "commaaccent": "CEDILLA",
}

GREEK = ("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi "
         "omicron pi rho sigma tau upsilon phi chi psi omega").split()


def dingbat_unicode(code):
    """The Unicode value of ZapfDingbats code `code`."""
    moved = {0x25: 0x260E, 0x2A: 0x261B, 0x2B: 0x261E, 0x48: 0x2605, 0x6C: 0x25CF,
             0x6E: 0x25A0, 0x73: 0x25B2, 0x74: 0x25BC, 0x75: 0x25C6, 0x77: 0x25D7,
             0xA8: 0x2663, 0xA9: 0x2666, 0xAA: 0x2665, 0xAB: 0x2660,
             0xD5: 0x2192, 0xD6: 0x2194, 0xD7: 0x2195}
    if code in moved:
        return moved[code]
    for lo, hi, base in ((0x21, 0x7E, 0x2701), (0x80, 0x8D, 0x2768), (0xA1, 0xA7, 0x2761),
                         (0xAC, 0xB5, 0x2460), (0xB6, 0xD4, 0x2776), (0xD8, 0xEF, 0x2798),
                         (0xF1, 0xFE, 0x27B1)):
        if lo <= code <= hi:
            return base + code - lo
    return None


def glyph_unicode(name):
    if name in LISTED:
        return LISTED[name]
    if len(name) == 1:
        return ord(name)
    if name.lower() in GREEK:
        case = "CAPITAL" if name[0].isupper() else "SMALL"
        letter = name.upper().replace("LAMBDA", "LAMDA")  # Unicode's spelling
        return ord(unicodedata.lookup("GREEK %s LETTER %s" % (case, letter)))
    base = name[0]
    accent = ACCENTS.get(name[1:])
    if base.isalpha() and accent:
        if name[1:] == "commaaccent" and base in "Ss":
            accent = "COMMA BELOW"
        case = "CAPITAL" if base.isupper() else "SMALL"
        try:
            return ord(unicodedata.lookup("LATIN %s LETTER %s WITH %s" % (case, base.upper(), accent)))
        except KeyError:
            return None
    return None


def read_afm(path):
    info = {"glyphs": [], "bbox": (0, 0, 0, 0), "angle": 0.0, "fixed": 0, "encoded": {}}
    with open(path, encoding="latin-1") as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "FontBBox":
                info["bbox"] = tuple(int(float(w)) for w in words[1:5])
            elif words[0] == "ItalicAngle":
                info["angle"] = float(words[1])
            elif words[0] == "IsFixedPitch":
                info["fixed"] = int(words[1] == "true")
            elif words[0] == "C":
                fields = dict(part.split(None, 1) for part in line.split(";")[:3] if part.strip())
                code, width, name = int(fields["C"]), int(float(fields["WX"])), fields["N"].strip()
                info["glyphs"].append((name, width))
                if code >= 0:
                    info["encoded"][code] = name
    return info


class NamePool:
    """The glyph names in order of first use, as offsets into one text."""

    def __init__(self):
        self.offsets = {}
        self.names = []
        self.size = 0

    def at(self, name):
        if name not in self.offsets:
            self.offsets[name] = self.size
            self.names.append(name)
            self.size += len(name) + 1
            assert self.size <= 65536, "glyph names past 16-bit offsets"
        return self.offsets[name]

    def lines(self):
        line = ""
        for name in self.names:
            piece = '"%s\\0"' % name
            if len(line) + len(piece) > 90:
                yield line.rstrip()
                line = ""
            line += piece + " "
        if line:
            yield line.rstrip()


def main():
    fonts_dir = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/matplotlib/mpl-data/fonts"
    out = []
    emit = out.append
    emit("// Generated by tools/afm_std_metrics.py from Adobe's AFM files: do not edit.")
    emit("//")
    for line in NOTICE.splitlines():
        emit(("// " + line).rstrip())
    emit('#include "ops/std_font_metrics.h"')
    emit("")
    emit("namespace {")
    unicode_of = {}
    records = []
    pool = NamePool()
    tables = []
    for index, (name, afm, subs, bold, italic) in enumerate(FONTS):
        info = read_afm(os.path.join(fonts_dir, afm))
        tables.append("")
        tables.append("const std_glyph_width glyphs_%d[] = {  // %s" % (index, name))
        for glyph, width in info["glyphs"]:
            tables.append('    {%d, %d},  // %s' % (pool.at(glyph), width, glyph))
        tables.append("};")
        encoding = "nullptr"
        if info["encoded"] and name in ("Symbol", "ZapfDingbats"):
            encoding = "encoding_%d" % index
            tables.append("const uint16_t encoding_%d[256] = {" % index)
            names = [info["encoded"].get(c) or ".notdef" for c in range(256)]
            for c in range(0, 256, 8):
                tables.append("    " + " ".join('%d,' % pool.at(n) for n in names[c:c + 8]))
            tables.append("};")
        for code, glyph in info["encoded"].items():
            if name == "ZapfDingbats":
                u = dingbat_unicode(code)
            else:
                u = glyph_unicode(glyph)
            if u is not None:
                unicode_of.setdefault(glyph, u)
        for glyph, _ in info["glyphs"]:
            u = glyph_unicode(glyph)
            if u is not None:
                unicode_of.setdefault(glyph, u)
        records.append('    {"%s", "%s", %d, %d, {%d, %d, %d, %d}, %.1ff, %d, glyphs_%d, %d, %s},'
                       % ((name, subs, bold, italic) + info["bbox"] +
                          (info["angle"], info["fixed"], index, len(info["glyphs"]), encoding)))
    unicodes = sorted(unicode_of, key=lambda s: s.encode())
    for glyph in unicodes:
        pool.at(glyph)
    emit("")
    emit("}  // namespace")
    emit("")
    emit("// Every glyph name below, each ended by a null byte: the tables hold")
    emit("// offsets into it, so that they hold no pointers to relocate at start-up.")
    emit("const char std_glyph_names[] =")
    for line in pool.lines():
        emit("    " + line)
    emit("    ;")
    emit("")
    emit("namespace {")
    out.extend(tables)
    emit("")
    emit("}  // namespace")
    emit("")
    emit("const std_font_metrics std_fonts[] = {")
    out.extend(records)
    emit("};")
    emit("const unsigned std_font_count = %d;" % len(FONTS))
    emit("")
    emit("// Sorted by name (strcmp order).")
    emit("const std_glyph_unicode std_glyph_unicodes[] = {")
    for glyph in unicodes:
        emit('    {%d, 0x%04X},  // %s' % (pool.at(glyph), unicode_of[glyph], glyph))
    emit("};")
    emit("const unsigned std_glyph_unicode_count = %d;" % len(unicode_of))
    print("\n".join(out))


main()
