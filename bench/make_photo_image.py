#!/usr/bin/env python3
"""Makes a disk image laid out as a file system lays out photos, for timing
markcard beside other carvers on real JFIF files.

  make_photo_image.py SIZE_MIB FOLDER

A few dozen distinct pictures of varied sizes are drawn as PPM files and
encoded by cjpeg at varied quality into FOLDER/images/NN.jpg. FOLDER/photo.db
then holds them over and over, each starting on a 4 KiB cluster, with a
random number of clusters of random bytes between them and random bytes in
the rest of each image's last cluster, as in the free space of a used card.
FOLDER/photo.list names every planted image, one a line: its offset in
photo.db, its length and its number. The same SIZE_MIB makes the same bytes
again, as long as cjpeg does.
"""
import os
import random
import subprocess
import sys

CLUSTER = 4096
DISTINCT_IMAGES = 40
SEED = 20240611


def draw_ppm(rng, width, height, block):
    """A picture of coarse random blocks, `block` pixels a side; cjpeg's
    smoothing then makes something between noise and a photo of it."""
    coarse_width = -(-width // block)
    rows = []
    for _ in range(-(-height // block)):
        coarse = rng.randbytes(coarse_width * 3)
        row = b"".join(coarse[i:i + 3] * block for i in range(0, len(coarse), 3))
        rows.extend([row[:width * 3]] * block)
    header = b"P6\n%d %d\n255\n" % (width, height)
    return header + b"".join(rows[:height])


def make_images(rng, folder):
    """The distinct images, each of its own width and height, so that their
    first bytes (the frame header names the size) already tell them apart."""
    os.makedirs(folder, exist_ok=True)
    images = []
    seen_sizes = set()
    while len(images) < DISTINCT_IMAGES:
        width = rng.randrange(320, 2600)
        height = rng.randrange(240, 1900)
        if (width, height) in seen_sizes:
            continue
        seen_sizes.add((width, height))
        block = rng.choice([1, 2, 3, 4, 6, 8])
        quality = rng.randrange(50, 96)
        smooth = rng.choice([0, 10, 25, 50])
        ppm = draw_ppm(rng, width, height, block)
        command = ["cjpeg", "-quality", str(quality)]
        if smooth:
            command += ["-smooth", str(smooth)]
        jpeg = subprocess.run(command, input=ppm, stdout=subprocess.PIPE, check=True).stdout
        if len(jpeg) < 8192:  # too small for its first 4 KiB to tell it apart
            continue
        path = os.path.join(folder, "%02d.jpg" % len(images))
        with open(path, "wb") as out:
            out.write(jpeg)
        images.append(jpeg)
    return images


def write_disk_image(rng, images, size, path, list_path):
    with open(path, "wb") as disk, open(list_path, "w") as listing:
        at = 0
        while True:
            gap = rng.choice([0, 0, 1, 1, 2, 3, 5, 8]) * CLUSTER
            number = rng.randrange(len(images))
            image = images[number]
            if at + gap + len(image) > size:
                break
            disk.write(rng.randbytes(gap))
            at += gap
            listing.write("%d %d %d\n" % (at, len(image), number))
            disk.write(image)
            at += len(image)
            tail = -at % CLUSTER
            disk.write(rng.randbytes(tail))
            at += tail
        disk.write(rng.randbytes(size - at))


def main():
    size = int(sys.argv[1]) * 1024 * 1024
    folder = sys.argv[2]
    rng = random.Random(SEED)
    images = make_images(rng, os.path.join(folder, "images"))
    write_disk_image(rng, images, size, os.path.join(folder, "photo.db"),
                     os.path.join(folder, "photo.list"))


if __name__ == "__main__":
    main()
