#!/usr/bin/env python3
"""Makes a card image of COUNT copies of one large photo, for timing the
contact sheet of a page of full-size photos in a browser and the cost of
their thumbnails in markcard.

  make_large_photo_card.py COUNT FOLDER

FOLDER/large.jpg is a 4000x3000 picture of coarse random blocks encoded by
cjpeg at quality 88, some 10 MB as a camera's; it carries no Exif
thumbnail, so that each of its thumbnails is made by decoding it.
FOLDER/card.img holds it COUNT times, each on a 4 KiB cluster, a cluster
of random bytes without FF after each. The same COUNT makes the same bytes
again, as long as cjpeg does.
"""
import os
import random
import subprocess
import sys

CLUSTER = 4096
WIDTH, HEIGHT, BLOCK = 4000, 3000, 2


def main():
    count, folder = int(sys.argv[1]), sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(20261231)
    rows = []
    for _ in range(HEIGHT // BLOCK):
        coarse = rng.randbytes(WIDTH // BLOCK * 3)
        row = b"".join(coarse[i:i + 3] * BLOCK for i in range(0, len(coarse), 3))
        rows.extend([row] * BLOCK)
    ppm = b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT) + b"".join(rows)
    photo = subprocess.run(["cjpeg", "-quality", "88"], input=ppm, check=True,
                           capture_output=True).stdout
    with open(f"{folder}/large.jpg", "wb") as out:
        out.write(photo)
    with open(f"{folder}/card.img", "wb") as out:
        for _ in range(count):
            out.write(photo)
            gap = (-len(photo)) % CLUSTER + CLUSTER
            out.write(rng.randbytes(gap).replace(b"\xFF", b"\xFE"))


if __name__ == "__main__":
    main()
