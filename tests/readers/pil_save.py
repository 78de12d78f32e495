"""Opens a picture with Pillow and saves it again as a DDS file, in the
mode it was opened in, the way a script that edits a texture would.

Usage: pil_save.py IN OUT [X Y VALUE ...]

Each X Y VALUE sets that pixel to VALUE (a grey value for L pictures).
Prints "ok MODE" or "refused ERROR".
"""
import sys

from PIL import Image


def main(args):
    try:
        with Image.open(args[0]) as im:
            im.load()
            out = im.copy()
        for i in range(2, len(args) - 2, 3):
            out.putpixel((int(args[i]), int(args[i + 1])), int(args[i + 2]))
        out.save(args[1], format="DDS")
    except Exception as e:  # every failure of the library is a result here
        print("refused " + " ".join(f"{type(e).__name__}: {e}".split()))
        return
    print(f"ok {out.mode}")


if __name__ == "__main__":
    main(sys.argv[1:])
