#!/usr/bin/env python3
"""Makes a FAT32 card of many small photos, each in two fragments that its
live FAT chain maps, so that markcard puts every one together from the runs
its record maps, for the memory such a run takes.

  make_rebuild_card.py COUNT DIR [WIDTH]

mkfs.vfat makes a volume of 512-byte clusters (-s 1) and mtools fills it as
make_pattern_card.py's FAT patterns do: files of random bytes, the holes
among them deleted, the photos copied in first fit, each photo's first
fragment in a hole and its rest after the file beside it. The photos are
drawn and coded by cjpeg, WIDTH (160 unless told) by three quarters of it
pixels or a little more, no two alike.
Writes DIR/card.img and DIR/photos/*.jpg. Exits 77 when a tool is missing.
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_pattern_card import MIB, Fat, fat_holes, make_photos, need, split_clusters  # noqa: E402


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    count, folder = int(sys.argv[1]), sys.argv[2]
    width = int(sys.argv[3]) if len(sys.argv) == 4 else 160
    need("mkfs.vfat", "mcopy", "mdel", "cjpeg")
    os.makedirs(folder, exist_ok=True)
    rng = random.Random("rebuild %d %d" % (count, width))
    photos = make_photos(rng, folder, count, width, width * 3 // 4)
    # The files around a photo's two fragments take some 9 KiB beside it;
    # the volume stays FAT32 (65,525 clusters or more) however few photos.
    held = sum(length for _, length in photos) + count * 12 * 1024
    size = max(40 * MIB, (held * 5 // 4 + 8 * MIB) // MIB * MIB)
    fat = Fat(os.path.join(folder, "card.img"), size, 1)
    fat_holes(rng, folder, fat, photos, lambda clusters: split_clusters(rng, clusters, 2), 0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
