#!/usr/bin/env python3
"""Makes a disk image laid out as a file system lays out photos, for timing
markcard beside other carvers on JPEG files of the kinds cameras and phones
write.

  make_photo_image.py SIZE_MIB FOLDER

A few dozen distinct pictures of varied sizes are drawn as PPM files and
encoded by cjpeg at varied quality into FOLDER/images/NN.jpg: JFIF ones,
progressive ones, Exif ones (FF D8 FF E1) that carry a thumbnail, a whole
JPEG, inside their APP1 segment, and multi-picture files, whose first image
lists a second one after its end in an APP2 "MPF" index, as phones store a
depth map or a gain map. FOLDER/photo.db
then holds them over and over, each starting on a 4 KiB cluster, with a
random number of clusters of random bytes between them and random bytes in
the rest of each image's last cluster, as in the free space of a used card.
FOLDER/photo.list names every planted image, one a line: its offset in
photo.db, its length and its number. The same SIZE_MIB makes the same bytes
again, as long as cjpeg does.
"""
import os
import random
import struct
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


def exif_with_thumbnail(jpeg, thumbnail):
    """The JFIF segment of cjpeg's output replaced by an Exif APP1 segment
    whose IFD1 names the thumbnail, as a camera writes it."""
    tiff = b"MM\x00\x2a" + struct.pack(">I", 8)
    tiff += struct.pack(">H", 0) + struct.pack(">I", 14)  # IFD0, then IFD1 at 14
    thumbnail_at = 14 + 2 + 2 * 12 + 4
    tiff += struct.pack(">H", 2)
    tiff += struct.pack(">HHII", 0x0201, 4, 1, thumbnail_at)
    tiff += struct.pack(">HHII", 0x0202, 4, 1, len(thumbnail))
    tiff += struct.pack(">I", 0) + thumbnail
    body = b"Exif\x00\x00" + tiff
    app1 = b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body
    app0_length = struct.unpack(">H", jpeg[4:6])[0]
    return jpeg[:2] + app1 + jpeg[4 + app0_length:]


def multi_picture(jpeg, second):
    """The image with an MPF index after its start, listing itself and the
    second image, which follows it."""
    count = 2
    tiff = b"MM\x00\x2a" + struct.pack(">I", 8) + struct.pack(">H", 3)
    tiff += struct.pack(">HHI", 0xB000, 7, 4) + b"0100"
    tiff += struct.pack(">HHII", 0xB001, 4, 1, count)
    tiff += struct.pack(">HHII", 0xB002, 7, 16 * count, 50) + struct.pack(">I", 0)
    segment_length = 2 + 4 + len(tiff) + 16 * count
    first_size = len(jpeg) + 2 + segment_length
    tiff += struct.pack(">IIIHH", 0x20030000, first_size, 0, 0, 0)
    tiff += struct.pack(">IIIHH", 0, len(second), first_size - 10, 0, 0)
    app2 = b"\xff\xe2" + struct.pack(">H", segment_length) + b"MPF\x00" + tiff
    return jpeg[:2] + app2 + jpeg[2:] + second


def encode(ppm, quality, smooth, progressive):
    command = ["cjpeg", "-quality", str(quality)]
    if smooth:
        command += ["-smooth", str(smooth)]
    if progressive:
        command += ["-progressive"]
    return subprocess.run(command, input=ppm, stdout=subprocess.PIPE, check=True).stdout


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
        kind = rng.choice(["jfif", "progressive", "exif", "exif", "exif progressive", "multi"])
        jpeg = encode(ppm, quality, smooth, "progressive" in kind)
        if kind.startswith("exif") or kind == "multi":
            small = draw_ppm(rng, 160, 120, block)
            extra = encode(small, 75, 0, False)
            jpeg = exif_with_thumbnail(jpeg, extra) if kind.startswith("exif") else multi_picture(jpeg, extra)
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
