#!/usr/bin/env python3
"""Makes a FAT32 card of many photos, each in two fragments that its live
FAT chain maps, so that markcard puts every one together from the runs its
record maps, for the memory such a run takes.

  make_rebuild_card.py COUNT DIR [--width W] [--progressive]

mkfs.vfat makes a volume of 512-byte clusters (-s 1) and mtools fills it as
make_pattern_card.py's FAT patterns do: files of random bytes, the holes
among them deleted, the photos copied in first fit, each photo's first
fragment in a hole and its rest after the file beside it. The photos are
drawn and coded by cjpeg, W (default 160) by three quarters of W pixels or
a little more, no two alike; --progressive codes them anew as progressive
by jpegtran, as the proof of their runs and their thumbnails decode such a
photo's whole frame at once. Writes DIR/card.img and DIR/photos/*.jpg.
Exits 77 when a tool is missing.
"""
import argparse
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_pattern_card import MIB, Fat, fat_holes, make_photos, need, run, split_clusters  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("count", type=int)
    parser.add_argument("folder")
    parser.add_argument("--width", type=int, default=160)
    parser.add_argument("--progressive", action="store_true")
    args = parser.parse_args()
    need("mkfs.vfat", "mcopy", "mdel", "cjpeg", *(["jpegtran"] if args.progressive else []))
    os.makedirs(args.folder, exist_ok=True)
    rng = random.Random("rebuild %d %d %s" % (args.count, args.width, args.progressive))
    photos = make_photos(rng, args.folder, args.count, args.width, args.width * 3 // 4)
    if args.progressive:
        for at, (path, _) in enumerate(photos):
            run("jpegtran", "-progressive", "-copy", "all", "-outfile", path + ".p", path)
            os.replace(path + ".p", path)
            photos[at] = (path, os.path.getsize(path))
    # The files around a photo's two fragments take some 9 KiB beside it;
    # the volume stays FAT32 (65,525 clusters or more) however few photos.
    held = sum(length for _, length in photos) + args.count * 12 * 1024
    size = max(40 * MIB, (held * 5 // 4 + 8 * MIB) // MIB * MIB)
    fat = Fat(os.path.join(args.folder, "card.img"), size, 1)
    fat_holes(rng, args.folder, fat, photos, lambda clusters: split_clusters(rng, clusters, 2), 0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
