#!/usr/bin/env python3
"""make_skin_packages.py FOLDER: the skin packages of the installer's tests, written with
Python's zipfile (not with the library the installer unpacks them with).

  good.sks       one skin folder "Mine": a main bitmap, two button bitmaps, skin_config.ini
  dotdot.zip     the same with an entry "Mine/../x" that would leave the folder
  parent.zip     an entry "../escaped.bmp" beside a good folder
  absolute.zip   an entry with an absolute path (FOLDER/abs-target/escaped.bmp)
  symlink.zip    a good folder with an entry that is a symbolic link to /etc/passwd
  nomain.zip     a folder without main_skin.bmp
  allkey.zip     a main bitmap all of the key colour (the loader refuses it)
  twofolders.zip two top folders
  loose.zip      files without a folder
  skin1.zip      a good skin named like the program folder's skin1
  notazip.sks    a text file
Also main_skin.bmp, the main bitmap of good.sks, for comparison.
"""
import os
import stat
import struct
import sys
import zipfile


def bmp(width, height, colour_of):
    """A 24-bit bottom-up BMP; colour_of(x, y) gives (r, g, b)."""
    row = (width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for x in range(width):
            r, g, b = colour_of(x, y)
            line += bytes((b, g, r))
        pixels += line + b"\0" * (row - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + bytes(pixels)


def window(x, y):
    # A rounded window on the key colour, so the outline has a shape.
    inside = 4 <= x < 196 and 2 <= y < 78
    return (40, 90 + y, 160) if inside else (255, 0, 255)


MAIN = bmp(200, 80, window)
BUTTON = bmp(40, 20, lambda x, y: (200, 200, 40))
ALLKEY = bmp(50, 20, lambda x, y: (255, 0, 255))
CONFIG = b"[background]\r\nR=255\r\nG=0\r\nB=255\r\n[Button_Load]\r\nnLeft=10\r\nnRight=50\r\nnTop=40\r\nnBottom=60\r\n"


def skin(folder, main=MAIN):
    files = [(folder + "/", None), (folder + "/skin_config.ini", CONFIG),
             (folder + "/Btn_load_in.bmp", BUTTON), (folder + "/Btn_load_out.bmp", BUTTON)]
    if main is not None:
        files.insert(1, (folder + "/main_skin.bmp", main))
    return files


def write(path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            if isinstance(data, tuple):  # ("link", target)
                info = zipfile.ZipInfo(name)
                info.create_system = 3
                info.external_attr = (stat.S_IFLNK | 0o777) << 16
                z.writestr(info, data[1])
            elif data is None:
                info = zipfile.ZipInfo(name)
                info.create_system = 3
                info.external_attr = (stat.S_IFDIR | 0o755) << 16 | 0x10
                z.writestr(info, b"")
            else:
                info = zipfile.ZipInfo(name)
                info.create_system = 3
                info.external_attr = (stat.S_IFREG | 0o644) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, data)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "main_skin.bmp"), "wb") as f:
        f.write(MAIN)
    write(os.path.join(out, "good.sks"), skin("Mine"))
    write(os.path.join(out, "dotdot.zip"), skin("Mine") + [("Mine/../x", b"out")])
    write(os.path.join(out, "parent.zip"), skin("Mine") + [("../escaped.bmp", BUTTON)])
    absolute = os.path.join(os.path.abspath(out), "abs-target", "escaped.bmp")
    write(os.path.join(out, "absolute.zip"), skin("Mine") + [(absolute, BUTTON)])
    write(os.path.join(out, "symlink.zip"), skin("Mine") + [("Mine/Btn_stop_in.bmp", ("link", "/etc/passwd"))])
    write(os.path.join(out, "nomain.zip"), skin("Mine", main=None))
    write(os.path.join(out, "allkey.zip"), skin("Mine", main=ALLKEY))
    write(os.path.join(out, "twofolders.zip"), skin("Mine") + skin("Other"))
    write(os.path.join(out, "loose.zip"), [("main_skin.bmp", MAIN), ("skin_config.ini", CONFIG)])
    write(os.path.join(out, "skin1.zip"), skin("skin1"))
    with open(os.path.join(out, "notazip.sks"), "w") as f:
        f.write("not a zip file\n")


main()
