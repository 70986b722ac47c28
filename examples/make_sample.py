#!/usr/bin/env python3
"""Makes the bundled sample: a few JFIF images, encoded with cjpeg, laid
between filler bytes in test.db. One image's signature runs across a
2048-byte boundary. Run from this folder; needs cjpeg (libjpeg-turbo-progs).
"""
import random
import subprocess
from pathlib import Path

HERE = Path(__file__).resolve().parent
SIGNATURE = b"\xff\xd8\xff\xe0"


def picture(width, height, seed):
    """A P6 picture: colour gradients with a little noise."""
    rng = random.Random(seed)
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            r = (x * 255 // max(1, width - 1) + rng.randrange(24)) % 256
            g = (y * 255 // max(1, height - 1) + rng.randrange(24)) % 256
            b = ((x ^ y) * 7 + seed * 40) % 256
            pixels += bytes((r, g, b))
    return b"P6\n%d %d\n255\n" % (width, height) + bytes(pixels)


def encode(ppm, quality):
    return subprocess.run(["cjpeg", "-quality", str(quality)], input=ppm,
                          stdout=subprocess.PIPE, check=True).stdout


def filler(size, rng):
    """Bytes that never hold 0xFF, so they cannot form a signature."""
    return bytes(rng.randrange(255) for _ in range(size))


def main():
    rng = random.Random(2026)
    shapes = [(96, 64, 90), (160, 120, 75), (48, 48, 95), (200, 150, 60), (120, 90, 85)]
    images = []
    for n, (width, height, quality) in enumerate(shapes, start=1):
        data = encode(picture(width, height, n), quality)
        assert data.startswith(SIGNATURE)
        (HERE / "images" / ("image%d.jpg" % n)).write_bytes(data)
        images.append(data)

    db = bytearray(filler(3000, rng))
    for n, data in enumerate(images):
        if n == 2:
            # Let this signature begin two bytes before a 2048-byte boundary.
            boundary = (len(db) // 2048 + 1) * 2048
            db += filler(boundary - 2 - len(db), rng)
        db += data
        db += filler(rng.randrange(500, 5000), rng)
    (HERE / "test.db").write_bytes(bytes(db))

    offsets = [at for at in range(len(db) - 3) if db[at:at + 4] == SIGNATURE]
    assert len(offsets) == len(images), offsets
    print("test.db: %d bytes, images at %s" % (len(db), offsets))


if __name__ == "__main__":
    main()
