#!/usr/bin/env python3
"""Geometric scenes drawn both as PostScript (for yv) and with cairo.

Each scene is a function of one parameter, the feature it checks (a fill
rule, a cap, a join, ...). The scene table gives the parameter yv is asked
to draw and a variant: the same scene with that feature changed, which a
correct renderer must not match. The geometry is in PostScript's default
user space (points, y up) on a SIZE x SIZE point page.

    cairo_scenes.py list                        the scene names
    cairo_scenes.py ps NAME                     the PostScript program
    cairo_scenes.py cairo NAME same|variant PX OUT.png
                                                cairo's drawing, PX pixels
                                                square, no antialiasing
    cairo_scenes.py cairo-aa NAME PX OUT.png    the same with cairo's default
                                                antialiasing
    cairo_scenes.py cairo-aa-quarters NAME PX OUT.png
                                                antialiased, with each arc of
                                                whole quarter turns drawn as
                                                the curves PostScript's arc
                                                is made of here (quarter
                                                circles with their control
                                                points 0.55 of the way to the
                                                corner), each followed by 180
                                                lines, so that cairo's own
                                                flattening does not show"""
import math
import sys

SIZE = 200


def star(cx, cy, r):
    """A pentagram: one path whose centre pentagon is wound twice."""
    ops = []
    for k in range(5):
        a = math.radians(90 + k * 144)
        ops.append(("moveto" if k == 0 else "lineto", cx + r * math.cos(a), cy + r * math.sin(a)))
    return ops + [("closepath",)]


def fill_rule(rule):
    return star(100, 100, 90) + [(rule,)]


def caps(cap):
    # Short thick segments: their ends are most of the ink.
    ops = [("setlinewidth", 16), ("setlinecap", cap)]
    for row in range(5):
        for col in range(4):
            x, y = 30 + col * 45, 25 + row * 38
            ops += [("moveto", x, y), ("lineto", x + 8 + row * 2, y + 6), ("stroke",)]
    return ops


def joins(join):
    # A zigzag of sharp corners: a miter reaches about 2.4 half-widths out.
    ops = [("setlinewidth", 14), ("setlinejoin", join), ("moveto", 15, 40)]
    for k in range(8):
        ops.append(("lineto", 35 + k * 22, 165 if k % 2 == 0 else 40))
    return ops + [("stroke",)]


def dashes(pattern):
    ops = [("setlinewidth", 12), ("setdash", pattern, 0)]
    for k in range(4):
        ops += [("moveto", 20, 30 + k * 45), ("lineto", 180, 40 + k * 45), ("stroke",)]
    return ops


def clip_rule(rule):
    # One clip only, then a stripe pattern through it.
    ops = star(100, 100, 95) + [(rule,), ("newpath",)]
    for k in range(10):
        x = k * 20
        ops += [("moveto", x, 0), ("lineto", x + 12, 0), ("lineto", x + 42, 200),
                ("lineto", x + 30, 200), ("closepath",), ("fill",)]
    return ops


def arc_direction(op):
    # A pie from 30 to 300 degrees: arc sweeps 270 degrees, arcn the other 90.
    return [("moveto", 100, 100), (op, 100, 100, 85, 30, 300), ("closepath",), ("fill",)]


def arc_stroke(width):
    # Two half turns make a ring; a thick arc above it, with round caps.
    return [("setlinewidth", width), ("moveto", 150, 65), ("arc", 100, 65, 50, 0, 180),
            ("arc", 100, 65, 50, 180, 360), ("closepath",), ("stroke",),
            ("setlinecap", 1), ("moveto", 165, 147), ("arc", 100, 110, 75, 30, 150), ("stroke",)]


def curves(bulge):
    return [("moveto", 20, 100), ("curveto", 20, 100 + bulge, 180, 100 + bulge, 180, 100),
            ("curveto", 180, 100 - bulge, 20, 100 - bulge, 20, 100), ("closepath",), ("fill",)]


def transform(angle):
    # A rotated, unevenly scaled frame: the stroke's width follows the scale.
    return [("translate", 100, 100), ("rotate", angle), ("scale", 1.6, 0.6),
            ("setlinewidth", 12), ("moveto", -50, -60), ("lineto", 50, -60),
            ("lineto", 50, 60), ("lineto", -50, 60), ("closepath",), ("stroke",),
            ("moveto", -20, -20), ("lineto", 20, -20), ("lineto", 0, 30), ("closepath",), ("fill",)]


def dash_phase(phase):
    ops = [("setlinewidth", 12), ("setdash", [30, 20], phase)]
    for k in range(4):
        ops += [("moveto", 20, 30 + k * 45), ("lineto", 180, 30 + k * 45), ("stroke",)]
    return ops


def nested_clips(second):
    # A rectangle clip, then (or not) a disc inside it, then stripes.
    ops = [("moveto", 20, 40), ("lineto", 170, 40), ("lineto", 170, 180), ("lineto", 20, 180),
           ("closepath",), ("clip",), ("newpath",)]
    if second:
        ops += [("moveto", 180, 100), ("arc", 110, 100, 70, 0, 180), ("arc", 110, 100, 70, 180, 360),
                ("closepath",), ("clip",), ("newpath",)]
    for k in range(10):
        x = k * 20
        ops += [("moveto", x, 0), ("lineto", x + 12, 0), ("lineto", x + 42, 200),
                ("lineto", x + 30, 200), ("closepath",), ("fill",)]
    return ops


def full_turn(sweep):
    # One arc of a whole turn, filled, and one stroked with a thick line.
    return [("moveto", 170, 60), ("arc", 100, 60, 70, 0, sweep), ("closepath",), ("eofill",),
            ("setlinewidth", 16), ("moveto", 160, 150), ("arc", 100, 150, 60, 0, sweep),
            ("stroke",)]


def dots(cap):
    # Zero-length segments: round caps make dots, butt caps nothing.
    ops = [("setlinewidth", 18), ("setlinecap", cap)]
    for row in range(5):
        for col in range(5):
            x, y = 25 + col * 37, 25 + row * 37
            ops += [("moveto", x, y), ("lineto", x, y), ("stroke",)]
    return ops


def disc(radius):
    # A circle off the pixel grid as a 720-gon (within 0.002 pixel of the
    # circle), so that both renderers cover the same outline whatever
    # their curve flattening: every edge pixel is partly covered.
    ops = []
    for k in range(720):
        a = math.radians(k / 2)
        ops.append(("moveto" if k == 0 else "lineto", 101.3 + radius * math.cos(a),
                    98.7 + radius * math.sin(a)))
    return ops + [("closepath",), ("fill",)]


def circle(radius):
    # The same circle drawn with arc.
    return [("moveto", 101.3 + radius, 98.7), ("arc", 101.3, 98.7, radius, 0, 360),
            ("closepath",), ("fill",)]


# name: (scene, parameter drawn, variant parameter)
SCENES = {
    "fill_nonzero": (fill_rule, "fill", "eofill"),
    "fill_evenodd": (fill_rule, "eofill", "fill"),
    "cap_butt": (caps, 0, 2),
    "cap_round": (caps, 1, 0),
    "cap_square": (caps, 2, 1),
    "join_miter": (joins, 0, 2),
    "join_round": (joins, 1, 0),
    "join_bevel": (joins, 2, 0),
    "dash": (dashes, [24, 16], []),
    "clip_nonzero": (clip_rule, "clip", "eoclip"),
    "clip_evenodd": (clip_rule, "eoclip", "clip"),
    "arc": (arc_direction, "arc", "arcn"),
    "arcn": (arc_direction, "arcn", "arc"),
    "arc_stroke": (arc_stroke, 18, 8),
    "curves": (curves, 90, 60),
    "transform": (transform, 30, 0),
    "dash_phase": (dash_phase, 25, 0),
    "nested_clips": (nested_clips, True, False),
    "full_turn": (full_turn, 360, 270),
    "dots": (dots, 1, 0),
    "disc": (disc, 80.4, 60),
    "circle": (circle, 80.4, 60),
}


def fmt(v):
    if isinstance(v, list):
        return "[" + " ".join(fmt(x) for x in v) + "]"
    if isinstance(v, str):
        return v
    return ("%.4f" % v).rstrip("0").rstrip(".")


def to_postscript(ops):
    lines = ["%!PS", "0 setgray"]
    for op in ops:
        lines.append(" ".join([fmt(a) for a in op[1:]] + [op[0]]))
    lines.append("showpage")
    return "\n".join(lines) + "\n"


QUARTER_FACTOR = 0.55


def quarter_lines(ctx, x, y, r, a1, a2):
    """Lines along the quarter-circle curves of a counter-clockwise arc of
    whole quarter turns (from the current point at its start)."""
    a = a1
    while a < a2:
        u = (math.cos(math.radians(a)), math.sin(math.radians(a)))
        v = (math.cos(math.radians(a + 90)), math.sin(math.radians(a + 90)))
        s = (x + r * u[0], y + r * u[1])
        e = (x + r * v[0], y + r * v[1])
        c = (x + r * (u[0] + v[0]), y + r * (u[1] + v[1]))
        p1 = [s[i] + QUARTER_FACTOR * (c[i] - s[i]) for i in range(2)]
        p2 = [e[i] + QUARTER_FACTOR * (c[i] - e[i]) for i in range(2)]
        for k in range(1, 181):
            t = k / 180.0
            w = [(1 - t) ** 3, 3 * (1 - t) ** 2 * t, 3 * (1 - t) * t * t, t ** 3]
            ctx.line_to(*[w[0] * s[i] + w[1] * p1[i] + w[2] * p2[i] + w[3] * e[i] for i in range(2)])
        a += 90


def draw_cairo(ops, px, out, antialias=False, quarters=False):
    import cairo
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, px, px)
    ctx = cairo.Context(surface)
    if not antialias:
        ctx.set_antialias(cairo.ANTIALIAS_NONE)
    ctx.set_source_rgb(1, 1, 1)
    ctx.paint()
    ctx.set_source_rgb(0, 0, 0)
    s = px / SIZE
    ctx.translate(0, px)
    ctx.scale(s, -s)
    ctx.set_miter_limit(10)
    caps_ = [cairo.LINE_CAP_BUTT, cairo.LINE_CAP_ROUND, cairo.LINE_CAP_SQUARE]
    joins_ = [cairo.LINE_JOIN_MITER, cairo.LINE_JOIN_ROUND, cairo.LINE_JOIN_BEVEL]
    rules = {"fill": cairo.FILL_RULE_WINDING, "eofill": cairo.FILL_RULE_EVEN_ODD,
             "clip": cairo.FILL_RULE_WINDING, "eoclip": cairo.FILL_RULE_EVEN_ODD}
    for op in ops:
        name, args = op[0], op[1:]
        if name == "moveto":
            ctx.move_to(*args)
        elif name == "lineto":
            ctx.line_to(*args)
        elif name == "curveto":
            ctx.curve_to(*args)
        elif quarters and name == "arc" and (args[4] - args[3]) % 90 == 0:
            quarter_lines(ctx, *args)
        elif name in ("arc", "arcn"):
            x, y, r, a1, a2 = args
            (ctx.arc if name == "arc" else ctx.arc_negative)(x, y, r, math.radians(a1),
                                                              math.radians(a2))
        elif name == "closepath":
            ctx.close_path()
        elif name in ("fill", "eofill"):
            ctx.set_fill_rule(rules[name])
            ctx.fill()
        elif name in ("clip", "eoclip"):
            ctx.set_fill_rule(rules[name])
            ctx.clip()
        elif name == "newpath":
            ctx.new_path()
        elif name == "stroke":
            ctx.stroke()
        elif name == "setlinewidth":
            ctx.set_line_width(args[0])
        elif name == "setlinecap":
            ctx.set_line_cap(caps_[args[0]])
        elif name == "setlinejoin":
            ctx.set_line_join(joins_[args[0]])
        elif name == "setdash":
            ctx.set_dash(args[0], args[1])
        elif name == "translate":
            ctx.translate(*args)
        elif name == "rotate":
            ctx.rotate(math.radians(args[0]))
        elif name == "scale":
            ctx.scale(*args)
        else:
            raise SystemExit("unknown operation " + name)
    surface.write_to_png(out)


def main(argv):
    if argv[1:] == ["list"]:
        print("\n".join(SCENES))
        return
    scene, same, variant = SCENES[argv[2]]
    if argv[1] == "ps":
        sys.stdout.write(to_postscript(scene(same)))
    elif argv[1] == "cairo":
        draw_cairo(scene(same if argv[3] == "same" else variant), int(argv[4]), argv[5])
    elif argv[1] == "cairo-aa":
        draw_cairo(scene(same), int(argv[3]), argv[4], antialias=True)
    elif argv[1] == "cairo-aa-quarters":
        draw_cairo(scene(same), int(argv[3]), argv[4], antialias=True, quarters=True)
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
