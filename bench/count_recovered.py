#!/usr/bin/env python3
"""Counts what a carver recovered from the disk image of make_photo_image.py.

  count_recovered.py FOLDER OUTPUT_DIR

Prints two numbers: the .jpg files found anywhere under OUTPUT_DIR, and how
many of the images planted in FOLDER/photo.db they recover. A file recovers
an image when it begins with every byte of it; what follows (the slack a
carver that cuts from start to start keeps) does not matter. An image
planted n times counts at most n times.
"""
import collections
import os
import sys

KEY_BYTES = 4096


def main():
    folder, output = sys.argv[1], sys.argv[2]
    images_folder = os.path.join(folder, "images")
    images = {}
    for name in sorted(os.listdir(images_folder)):
        with open(os.path.join(images_folder, name), "rb") as image:
            images[int(name.split(".")[0])] = image.read()
    # The first bytes of each image tell it apart from the others.
    by_key = {image[:KEY_BYTES]: number for number, image in images.items()}
    planted = collections.Counter()
    with open(os.path.join(folder, "photo.list")) as listing:
        for line in listing:
            planted[int(line.split()[2])] += 1

    files = 0
    found = collections.Counter()
    for place, _, names in os.walk(output):
        for name in names:
            if not name.lower().endswith(".jpg"):
                continue
            files += 1
            with open(os.path.join(place, name), "rb") as piece:
                head = piece.read(KEY_BYTES)
                number = by_key.get(head)
                if number is None:
                    continue
                image = images[number]
                if head + piece.read(len(image) - KEY_BYTES) == image:
                    found[number] += 1
    recovered = sum(min(count, planted[number]) for number, count in found.items())
    print(files, recovered, sum(planted.values()))


if __name__ == "__main__":
    main()
