#!/usr/bin/env python3
"""Rendering benchmarks: yv against cairo on the same geometry.

    bench/render_bench.py [path/to/yv]
    bench/render_bench.py path/to/yv antialias

Two scenes on a US letter page at 300 dpi (2550 x 3300 pixels), from a fixed
seed so every run draws the same shapes:

  shapes  5,000 filled circles (radius 5 to 60 pixels) and 5,000 filled
          rectangles (10 to 200 pixels a side), each in a random gray
  lines   10,000 lines 8 pixels wide, 20 to 400 pixels long, in random grays

yv runs a PostScript program that holds the geometry as text, so its time
includes start-up, scanning and interpretation. It is timed twice: writing
a PPM to /dev/null (rendering, with the page copied out raw) and writing a
PNG; the difference is the PNG encoding. cairo (python3-cairo, RGB24, no
antialiasing) draws the same shapes from Python lists in this process; its
drawing and its PNG writing are timed apart. Times are CPU time (user
and system), which a busy machine disturbs less than wall time; each is
the best of seven runs. Peak memory is yv's maximum resident set size
(through /usr/bin/time). Last, the shapes are drawn on a 1200 dpi colour
page, which is rendered band by band, for its time and peak memory.

With `antialias`, only the anti-aliased comparison runs: each scene
rendered to PPM at 300 dpi with and without -dANTIALIAS in one run (best
of seven each), their ratio, and cairo drawing the scene with its default
antialiasing.
"""
import math
import os
import random
import subprocess
import sys
import tempfile
import time

DPI = 300
WIDTH, HEIGHT = 2550, 3300
PT = 72.0 / DPI  # points per pixel
RUNS = 7


def shapes_scene(rng):
    out = []
    for _ in range(5000):
        out.append(("circle", rng.uniform(0, WIDTH), rng.uniform(0, HEIGHT),
                    rng.uniform(5, 60), rng.random()))
    for _ in range(5000):
        out.append(("rect", rng.uniform(0, WIDTH - 10), rng.uniform(0, HEIGHT - 10),
                    rng.uniform(10, 200), rng.uniform(10, 200), rng.random()))
    return out


def lines_scene(rng):
    out = []
    for _ in range(10000):
        x, y = rng.uniform(0, WIDTH), rng.uniform(0, HEIGHT)
        a, n = rng.uniform(0, 2 * math.pi), rng.uniform(20, 400)
        out.append(("line", x, y, x + n * math.cos(a), y + n * math.sin(a), rng.random()))
    return out


# ---- PostScript -------------------------------------------------------------------

PROLOGUE = """%!PS
/c { setgray 0 360 arc fill } bind def
/r { setgray 4 2 roll moveto 1 index 0 rlineto 0 exch rlineto neg 0 rlineto closepath fill } bind def
/l { setgray 4 2 roll moveto lineto stroke } bind def
"""


def to_postscript(scene):
    # Pixel coordinates with y down become points with y up.
    f = lambda v: "%.2f" % (v * PT)
    fy = lambda v: "%.2f" % ((HEIGHT - v) * PT)
    lines = [PROLOGUE, "%.4f setlinewidth" % (8 * PT)]
    for s in scene:
        g = "%.3f" % s[-1]
        if s[0] == "circle":
            lines.append(" ".join([f(s[1]), fy(s[2]), f(s[3]), g, "c"]))
        elif s[0] == "rect":
            # From the top-left corner in pixels to the lower-left in points.
            lines.append(" ".join([f(s[1]), fy(s[2] + s[4]), f(s[3]), f(s[4]), g, "r"]))
        else:
            lines.append(" ".join([f(s[1]), fy(s[2]), f(s[3]), fy(s[4]), g, "l"]))
    lines.append("showpage")
    return "\n".join(lines) + "\n"


def run_yv(yv, device, output, program, dpi=DPI, extra=()):
    """CPU seconds (user and system) and peak resident set in MiB of one yv run.

    The peak comes from /usr/bin/time, whose own child is yv alone: the
    maximum resident set of a child forked from this process would count
    this process's pages (cairo's surfaces) too. Without it the peak is not
    measured (0)."""
    args = [yv, "-q", "-sDEVICE=" + device, "-dDEVICERESOLUTION=%d" % dpi,
            "-sOUTPUTFILE=" + output] + list(extra) + [program]
    with tempfile.NamedTemporaryFile("r") as peak:
        timer = ["/usr/bin/time", "-f", "%M", "-o", peak.name] if os.path.exists("/usr/bin/time") else []
        proc = subprocess.Popen(timer + args, stdin=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        if status != 0:
            raise SystemExit("yv failed: " + " ".join(args))
        text = peak.read().strip()
    return usage.ru_utime + usage.ru_stime, int(text) / 1024.0 if text.isdigit() else 0.0


# ---- cairo ------------------------------------------------------------------------

def draw_cairo(cairo, scene, antialias=False):
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, WIDTH, HEIGHT)
    ctx = cairo.Context(surface)
    if not antialias:
        ctx.set_antialias(cairo.ANTIALIAS_NONE)
    ctx.set_source_rgb(1, 1, 1)
    ctx.paint()
    ctx.set_line_width(8)
    for s in scene:
        g = s[-1]
        ctx.set_source_rgb(g, g, g)
        if s[0] == "circle":
            ctx.arc(s[1], s[2], s[3], 0, 2 * math.pi)
            ctx.fill()
        elif s[0] == "rect":
            ctx.rectangle(s[1], s[2], s[3], s[4])
            ctx.fill()
        else:
            ctx.move_to(s[1], s[2])
            ctx.line_to(s[3], s[4])
            ctx.stroke()
    surface.flush()
    return surface


def best(f):
    return min(f() for _ in range(RUNS))


def cpu_time(f):
    t0 = time.process_time()
    f()
    return time.process_time() - t0


def antialias_comparison(yv, cairo, scenes):
    print("%-8s %10s %10s %8s %10s" % ("scene", "aliased", "antialias", "ratio", "cairo aa"))
    with tempfile.TemporaryDirectory() as tmp:
        for name, scene in scenes.items():
            program = os.path.join(tmp, name + ".ps")
            with open(program, "w") as f:
                f.write(to_postscript(scene))
            t_plain = best(lambda: run_yv(yv, "ppm", "/dev/null", program)[0])
            t_aa = best(lambda: run_yv(yv, "ppm", "/dev/null", program,
                                       extra=["-dANTIALIAS"])[0])
            t_cairo = best(lambda: cpu_time(lambda: draw_cairo(cairo, scene, antialias=True)))
            print("%-8s %9.0fms %9.0fms %8.2f %9.0fms" % (name, t_plain * 1e3, t_aa * 1e3,
                                                          t_aa / t_plain, t_cairo * 1e3))


def main():
    yv = sys.argv[1] if len(sys.argv) > 1 else "build/yv"
    try:
        import cairo
    except ImportError:
        print("render benchmarks skipped: python3-cairo is missing (apt-get install "
              "python3-cairo; run this with the python3 that has it, e.g. /usr/bin/python3)")
        return
    rng = random.Random(1)
    scenes = {"shapes": shapes_scene(rng), "lines": lines_scene(rng)}
    if sys.argv[2:] == ["antialias"]:
        antialias_comparison(yv, cairo, scenes)
        return
    with tempfile.TemporaryDirectory() as tmp:
        empty = os.path.join(tmp, "empty.ps")
        with open(empty, "w") as f:
            f.write("showpage\n")
        t_empty = best(lambda: run_yv(yv, "ppm", "/dev/null", empty)[0])
        print("%-8s %10s %10s %10s %10s %10s %8s %9s" % (
            "scene", "yv render", "yv png", "png enc", "cairo", "cairo png", "ratio", "yv peak"))
        for name, scene in scenes.items():
            program = os.path.join(tmp, name + ".ps")
            with open(program, "w") as f:
                f.write(to_postscript(scene))
            png = os.path.join(tmp, name + ".png")
            t_raw = best(lambda: run_yv(yv, "ppm", "/dev/null", program)[0])
            t_png, peak = min(run_yv(yv, "png", png, program) for _ in range(RUNS))

            def cairo_draw():
                t0 = time.process_time()
                draw_cairo(cairo, scene)
                return time.process_time() - t0

            t_cairo = best(cairo_draw)
            surface = draw_cairo(cairo, scene)

            def cairo_png():
                t0 = time.process_time()
                surface.write_to_png(os.path.join(tmp, name + "-cairo.png"))
                return time.process_time() - t0

            t_cairo_png = best(cairo_png)
            print("%-8s %9.0fms %9.0fms %9.0fms %9.0fms %9.0fms %8.2f %7.0fMB" % (
                name, t_raw * 1e3, t_png * 1e3, (t_png - t_raw) * 1e3, t_cairo * 1e3,
                t_cairo_png * 1e3, t_raw / t_cairo, peak))
        print("yv start-up and an empty page written raw: %.0f ms (included above)" %
              (t_empty * 1e3))
        # The same shapes on a 1200 dpi colour page (10200 x 13200, 385 MiB
        # as a bitmap): rendered band by band through the command list.
        shapes = os.path.join(tmp, "shapes.ps")
        t_big, peak_big = min(run_yv(yv, "png", os.path.join(tmp, "big.png"), shapes, 1200)
                              for _ in range(3))
        print("shapes at 1200 dpi to PNG, banded: %.0f ms, peak %.0f MB" % (t_big * 1e3, peak_big))


if __name__ == "__main__":
    main()
