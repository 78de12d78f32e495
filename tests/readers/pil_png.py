"""Opens PNG files with Pillow and saves each again as an editor would.

Usage: pil_png.py MODE IN.png OUT.png [IN.png OUT.png ...]

MODE is how the picture is saved:
  rgba     converted to RGBA, 8 bits per sample
  same     in the mode it opened in (L, RGB or RGBA), with optimize=True
  indexed  a palette image of exactly its colours (opaque pictures of at
           most 256 colours only)
  grey16   16-bit grey, each value v as v * 257 (grey pictures only)

One line per file on stdout:
  ok IN MODE                saved as OUT, MODE the mode Pillow opened
  skip IN REASON            the picture does not fit MODE; OUT not written
  refused IN ERROR          Pillow could not open IN
"""
import sys

from PIL import Image


def save(mode, src, dst):
    try:
        im = Image.open(src)
        im.load()
    except Exception as e:  # every failure of the reader is a result here
        msg = " ".join(f"{type(e).__name__}: {e}".split())
        print(f"refused {src} {msg}")
        return
    opened = im.mode
    if mode == "rgba":
        im.convert("RGBA").save(dst)
    elif mode == "same":
        im.save(dst, optimize=True)
    elif mode == "indexed":
        rgba = im.convert("RGBA")
        colours = rgba.getcolors(256)
        if colours is None or any(c[3] != 255 for _, c in colours):
            print(f"skip {src} more than 256 colours or not opaque")
            return
        entries = [c[:3] for _, c in colours]
        index = {c: i for i, c in enumerate(entries)}
        p = Image.new("P", im.size)
        p.putpalette([v for c in entries for v in c])
        p.putdata([index[c[:3]] for c in rgba.getdata()])
        p.save(dst)
    elif mode == "grey16":
        if opened != "L":
            print(f"skip {src} not grey")
            return
        im.convert("I").point(lambda v: v * 257).convert("I;16").save(dst)
    else:
        sys.exit(f"pil_png.py: unknown mode {mode}")
    print(f"ok {src} {opened}")


def main(args):
    if len(args) < 1 or len(args) % 2 != 1:
        sys.exit("pil_png.py: give MODE, then pairs of IN.png OUT.png")
    for i in range(1, len(args), 2):
        save(args[0], args[i], args[i + 1])


if __name__ == "__main__":
    main(sys.argv[1:])
