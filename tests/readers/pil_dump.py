"""Decodes DDS files with Pillow and dumps level 0 as RGBA bytes.

Usage: pil_dump.py IN.dds OUT.rgba [IN.dds OUT.rgba ...]

One line per file on stdout:
  ok IN MODE WIDTH HEIGHT       OUT holds WIDTH x HEIGHT x 4 bytes
  refused IN ERROR              Pillow could not open or decode IN
"""
import sys

from PIL import Image


def dump(src, dst):
    try:
        with Image.open(src) as im:
            im.load()
            mode = im.mode
            rgba = im.convert("RGBA")
    except Exception as e:  # every failure of the reader is a result here
        msg = " ".join(f"{type(e).__name__}: {e}".split())
        print(f"refused {src} {msg}")
        return
    with open(dst, "wb") as f:
        f.write(rgba.tobytes())
    print(f"ok {src} {mode} {rgba.width} {rgba.height}")


def main(args):
    if len(args) % 2:
        sys.exit("pil_dump.py: give pairs of IN.dds OUT.rgba")
    for i in range(0, len(args), 2):
        dump(args[i], args[i + 1])


if __name__ == "__main__":
    main(sys.argv[1:])
