#!/usr/bin/env python3
"""Makes a card image of any size at a fixed density of photos, some of them
in two fragments, and a manifest of what lies where: the ground truth that
bench/score_card.py scores a carver's output against.

  make_density_card.py CARD SIZE_MIB [--seed N] [--cluster BYTES]
                       [--filler random|zero] [--fat] [--pool DIR] [--jobs N]

Per MiB of card, on average: one photo whole, one photo in two fragments,
and at a lower rate the head of a photo whose rest is gone and the rest of a
photo whose head is gone. Every photo starts on a cluster; a photo in two
fragments has its head (one or more whole clusters, past its headers) at one
place, then clusters of filler or another whole photo, then its rest on the
next cluster. Filler (between the photos and after each one's end in its
last cluster) is random bytes or zeros. With --fat the card starts with a
FAT32 boot sector whose geometry names the cluster size, and the photos lie
in its data area, on its clusters.

The photos are baseline JPEGs of 50 KiB to 3 MiB, 4:2:0 and 4:4:4, with
standard or optimised Huffman tables, some of them Exif with a thumbnail.
Pictures (gradients, noise, shapes, coarse blocks) are drawn once and
encoded by cjpeg into a pool (DIR, default: the folder of CARD, then
density-pool); each photo on the card is a crop of one of them by jpegtran,
of its own place and size, so that no two photos share their bytes, as on a
real card, where the search for a rest must find one rest and not copies.

Writes CARD and CARD.tsv: for every planted photo its kind (whole,
two-fragment, head-only, tail-only), its length and SHA-256 (of the whole
photo, also where only part of it was planted), and its runs on the card in
order, "offset+length" joined by commas. The same arguments make the same
card again, as long as cjpeg and jpegtran make the same bytes.
"""
import argparse
import concurrent.futures
import hashlib
import math
import os
import random
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_photo_image import draw_ppm, exif_with_thumbnail  # noqa: E402

MIB = 1024 * 1024
POOL_SEED = 20260101
POOL_VERSION = "2"
# Small pictures serve the many small photos (jpegtran reads all of the
# picture for any crop of it); large ones the few large photos.
SMALL_PICTURES = 200
LARGE_PICTURES = 40
THUMBNAILS = 16
HEAD_ONLY_PER_MIB = 0.15
TAIL_ONLY_PER_MIB = 0.15
# The share of photos in two fragments whose fragments hold a whole photo
# between them, instead of filler clusters.
PHOTO_BETWEEN_FRAGMENTS = 0.3
EXIF_SHARE = 0.3
MIN_PHOTO = 50 * 1024
MAX_PHOTO = 3 * MIB


def channel_ramp(rng, width):
    start, end = rng.randrange(192), rng.randrange(192)
    return [start + (end - start) * x // max(1, width - 1) for x in range(width)]


def draw_gradient(rng, width, height):
    """A horizontal colour ramp, shifted row by row, with noise of a chosen
    amplitude added (bytes as one big integer: the ramp stays below 192 and
    the noise below 64, so no byte carries into the next) and a few
    rectangles and discs on top."""
    ramps = [channel_ramp(rng, width) for _ in range(3)]
    base = bytes(value for pixel in zip(*ramps) for value in pixel)
    levels = 64
    shift_to = rng.randrange(-96, 97)
    tables = []
    for level in range(levels):
        shift = shift_to * level // (levels - 1)
        tables.append(bytes(min(191, max(0, v + shift)) for v in range(256)))
    amplitude = rng.choice([8, 16, 32, 32, 64, 64])
    noise_table = bytes(v % amplitude for v in range(256))
    rows = []
    for y in range(height):
        row = base.translate(tables[y * levels // height])
        if amplitude > 1:
            noise = rng.randbytes(len(row)).translate(noise_table)
            row = (int.from_bytes(row, "big") + int.from_bytes(noise, "big")).to_bytes(len(row), "big")
        rows.append(row)
    for _ in range(rng.randrange(2, 12)):
        colour = bytes(rng.randrange(256) for _ in range(3))
        x0, y0 = rng.randrange(width), rng.randrange(height)
        half_w = rng.randrange(8, max(9, width // 3))
        half_h = rng.randrange(8, max(9, height // 3))
        disc = rng.random() < 0.5
        for y in range(max(0, y0 - half_h), min(height, y0 + half_h)):
            reach = half_w
            if disc:
                dy = (y - y0) / half_h
                reach = int(half_w * math.sqrt(max(0.0, 1 - dy * dy)))
            left, right = max(0, x0 - reach), min(width, x0 + reach)
            if right > left:
                row = rows[y]
                rows[y] = row[:left * 3] + colour * (right - left) + row[right * 3:]
    return b"P6\n%d %d\n255\n" % (width, height) + b"".join(rows)


def draw_picture(rng, width, height):
    if rng.random() < 0.3:
        return draw_ppm(rng, width, height, rng.choice([1, 2, 3, 4, 8]))
    return draw_gradient(rng, width, height)


def encode(ppm, quality, full_chroma, optimize, smooth):
    command = ["cjpeg", "-quality", str(quality), "-baseline"]
    if full_chroma:
        command += ["-sample", "1x1"]
    if optimize:
        command += ["-optimize"]
    if smooth:
        command += ["-smooth", str(smooth)]
    return subprocess.run(command, input=ppm, stdout=subprocess.PIPE, check=True).stdout


def make_picture(job):
    """One picture of the pool, from its own seed: the same in any process."""
    number, large, path = job
    rng = random.Random(POOL_SEED * 1000 + number)
    if large:
        width, height = rng.randrange(2400, 4000), rng.randrange(1800, 3000)
    else:
        width, height = rng.randrange(900, 1700), rng.randrange(700, 1300)
    jpeg = encode(draw_picture(rng, width, height), rng.randrange(70, 98), rng.random() < 0.35,
                  rng.random() < 0.5, rng.choice([0, 0, 10, 30]))
    with open(path + ".part", "wb") as out:
        out.write(jpeg)
    os.replace(path + ".part", path)
    return number


def make_thumbnail(job):
    number, path = job
    rng = random.Random(POOL_SEED * 7 + number)
    jpeg = encode(draw_picture(rng, 160, 120), 75, False, False, 0)
    with open(path, "wb") as out:
        out.write(jpeg)
    return number


def jpeg_size(jpeg):
    """Width and height from the frame header."""
    at = 2
    while at + 4 <= len(jpeg):
        marker, length = jpeg[at + 1], struct.unpack(">H", jpeg[at + 2:at + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack(">HH", jpeg[at + 5:at + 9])
            return width, height
        at += 2 + length
    raise ValueError("no frame header")


def header_length(jpeg):
    """Bytes up to the end of the first scan header."""
    at = 2
    while at + 4 <= len(jpeg):
        marker, length = jpeg[at + 1], struct.unpack(">H", jpeg[at + 2:at + 4])[0]
        at += 2 + length
        if marker == 0xDA:
            return at
    raise ValueError("no scan header")


class Pool:
    """The pictures and thumbnails, made once into DIR and read back."""

    def __init__(self, folder, jobs):
        stamp = os.path.join(folder, "version")
        pictures = [os.path.join(folder, "p%03d.jpg" % n) for n in range(SMALL_PICTURES + LARGE_PICTURES)]
        thumbnails = [os.path.join(folder, "t%02d.jpg" % n) for n in range(THUMBNAILS)]
        fresh = os.path.exists(stamp) and open(stamp).read() == POOL_VERSION
        if not fresh:
            os.makedirs(folder, exist_ok=True)
            with concurrent.futures.ProcessPoolExecutor(jobs) as workers:
                list(workers.map(make_picture, [(n, n >= SMALL_PICTURES, p) for n, p in enumerate(pictures)]))
                list(workers.map(make_thumbnail, list(enumerate(thumbnails))))
            with open(stamp, "w") as out:
                out.write(POOL_VERSION)
        self.paths = pictures
        self.pictures = []
        for path in pictures:
            with open(path, "rb") as f:
                jpeg = f.read()
            width, height = jpeg_size(jpeg)
            self.pictures.append((path, width, height, len(jpeg) / (width * height)))
        self.thumbnails = []
        for path in thumbnails:
            with open(path, "rb") as f:
                self.thumbnails.append(f.read())


def photo_target(rng):
    """A photo's length: mostly small, now and then large, about 340 KiB on
    average, so that two photos a MiB leave room for the filler."""
    if rng.random() < 0.85:
        low, high = MIN_PHOTO, 400 * 1024
    else:
        low, high = 400 * 1024, MAX_PHOTO
    return int(math.exp(rng.uniform(math.log(low), math.log(high))))


def crop_plan(rng, pool, target):
    """Which picture, and which crop of it, comes near `target` bytes."""
    large = target > 400 * 1024
    first = SMALL_PICTURES if large else 0
    count = LARGE_PICTURES if large else SMALL_PICTURES
    # A picture that holds the target's bytes, if a few tries find one.
    for _ in range(8):
        number = first + rng.randrange(count)
        path, width, height, per_pixel = pool.pictures[number]
        if per_pixel * width * height > 1.2 * target:
            break
    area = target / per_pixel
    aspect = rng.choice([4 / 3, 3 / 2, 16 / 9, 1.0, 3 / 4])
    crop_w = max(64, min(width, int(math.sqrt(area * aspect))))
    crop_h = max(64, min(height, int(area / crop_w)))
    x = rng.randrange(0, width - crop_w + 1) // 16 * 16
    y = rng.randrange(0, height - crop_h + 1) // 16 * 16
    return {"picture": number, "path": path, "crop": "%dx%d+%d+%d" % (crop_w, crop_h, x, y),
            "optimize": rng.random() < 0.5, "exif": rng.random() < EXIF_SHARE,
            "thumbnail": rng.randrange(THUMBNAILS)}


def cut_photo(plan, thumbnails):
    command = ["jpegtran", "-copy", "none", "-crop", plan["crop"]]
    if plan["optimize"]:
        command.append("-optimize")
    jpeg = subprocess.run(command + [plan["path"]], stdout=subprocess.PIPE, check=True).stdout
    if plan["exif"] and jpeg[2:4] == b"\xff\xe0":
        jpeg = exif_with_thumbnail(jpeg, thumbnails[plan["thumbnail"]])
    return jpeg


class Photo:
    """A photo to plant. Its bytes wait in the spool file, so that the photos
    of a large card need not all be held in memory."""

    def __init__(self, kind, plan, jpeg, cluster, spool):
        self.kind = kind
        self.plan = plan
        self.length = len(jpeg)
        self.exif = jpeg[2:4] == b"\xff\xe1"
        self.sha256 = hashlib.sha256(jpeg).hexdigest()
        self.clusters = -(-len(jpeg) // cluster)
        self.head_clusters = 0
        self.runs = []
        self.spool = spool
        self.spooled_at = spool.tell()
        spool.write(jpeg)

    def read(self):
        self.spool.seek(self.spooled_at)
        return self.spool.read(self.length)


def make_photos(rng, pool, counts, cluster, jobs, spool):
    """The photos of every kind, each a crop of its own. A photo to be cut
    in two needs its headers in its first fragment and something after it."""
    kinds = [kind for kind, count in counts for _ in range(count)]
    plans = [crop_plan(rng, pool, photo_target(rng)) for _ in kinds]
    photos, seen = [], set()
    with concurrent.futures.ThreadPoolExecutor(jobs) as workers:
        jpegs = workers.map(lambda plan: cut_photo(plan, pool.thumbnails), plans)
        for kind, plan, jpeg in zip(kinds, plans, jpegs):
            sha256 = hashlib.sha256(jpeg).hexdigest()
            if sha256 in seen:
                continue
            seen.add(sha256)
            head_clusters = 0
            if kind != "whole":
                first = -(-header_length(jpeg) // cluster)
                clusters = -(-len(jpeg) // cluster)
                if first >= clusters:
                    continue
                head_clusters = rng.randrange(first, clusters)
            photo = Photo(kind, plan, jpeg, cluster, spool)
            photo.head_clusters = head_clusters
            photos.append(photo)
    return photos


class Card:
    """Writes the card front to back, cluster by cluster."""

    def __init__(self, out, filler, rng):
        self.out = out
        self.filler = filler
        self.rng = rng
        self.at = 0

    def fill(self, length):
        while length > 0:
            part = min(length, 64 * MIB)
            self.out.write(self.rng.randbytes(part) if self.filler == "random" else bytes(part))
            self.at += part
            length -= part

    def put(self, data, cluster):
        start = self.at
        self.out.write(data)
        self.at += len(data)
        self.fill(-self.at % cluster)
        return start


def fat32_boot_sector(size, cluster, volume_id):
    """The start of a FAT32 volume over the whole card: the boot sector (and
    its copy at sector 6), the FSInfo sector, and the first entries of each
    FAT. The data area starts on a cluster of the card, as mkfs.vfat places
    it on an aligned card."""
    sector = 512
    per_cluster = cluster // sector
    total = size // sector
    fat_sectors = -(-((total // per_cluster) + 2) * 4 // sector)
    reserved = 32
    while (reserved + 2 * fat_sectors) % per_cluster:
        reserved += 1
    boot = bytearray(sector)
    boot[0:3] = b"\xeb\x58\x90"
    boot[3:11] = b"MSWIN4.1"
    struct.pack_into("<HBHBHHBHHHII", boot, 11, sector, per_cluster, reserved, 2, 0, 0, 0xF8, 0, 63, 255, 0,
                     total)
    struct.pack_into("<IHHIHH", boot, 36, fat_sectors, 0, 0, 2, 1, 6)
    struct.pack_into("<BBBI", boot, 64, 0x80, 0, 0x29, volume_id)
    boot[71:82] = b"CARD       "
    boot[82:90] = b"FAT32   "
    boot[510:512] = b"\x55\xaa"
    info = bytearray(sector)
    struct.pack_into("<I", info, 0, 0x41615252)
    struct.pack_into("<III", info, 484, 0x61417272, 0xFFFFFFFF, 0xFFFFFFFF)
    info[510:512] = b"\x55\xaa"
    fat = struct.pack("<III", 0x0FFFFFF8, 0x0FFFFFFF, 0x0FFFFFFF)
    head = bytearray((reserved + 2 * fat_sectors) * sector)
    head[0:sector] = boot
    head[sector:2 * sector] = info
    head[6 * sector:7 * sector] = boot
    for copy in range(2):
        at = (reserved + copy * fat_sectors) * sector
        head[at:at + len(fat)] = fat
    # The root folder's cluster (cluster 2), empty, starts the data area.
    return bytes(head) + bytes(cluster), len(head)


def spread(rng, total, parts):
    """`total` clusters in `parts` gaps, at random."""
    weights = [rng.expovariate(1.0) for _ in range(parts)]
    scale = total / sum(weights)
    gaps = [int(w * scale) for w in weights]
    for n in range(total - sum(gaps)):
        gaps[n % parts] += 1
    return gaps


def lay_out(rng, photos, usable_clusters):
    """The order of the items on the card and the filler clusters before
    each. An item is a whole photo, a photo in two fragments (with what lies
    between them), a head or a rest. Returns None when they do not fit."""
    wholes = [p for p in photos if p.kind == "whole"]
    others = [p for p in photos if p.kind != "whole"]
    rng.shuffle(wholes)
    items = []
    for photo in others:
        between = []
        if photo.kind == "two-fragment":
            if wholes and rng.random() < PHOTO_BETWEEN_FRAGMENTS:
                between = [wholes.pop()]
            else:
                between = rng.choice([1, 1, 2, 3, 5, 8, 16])
        items.append((photo, between))
    items += [(photo, []) for photo in wholes]
    rng.shuffle(items)
    used = 0
    for photo, between in items:
        used += photo.clusters
        used += sum(p.clusters for p in between) if isinstance(between, list) else between
        if photo.kind == "tail-only":
            used -= photo.head_clusters
        if photo.kind == "head-only":
            used -= photo.clusters - photo.head_clusters
    if used > usable_clusters:
        return None
    return items, spread(rng, usable_clusters - used, len(items) + 1)


def write_card(path, size, cluster, filler, fat, rng, photos):
    usable = size
    head, data_origin = b"", 0
    if fat:
        # The volume's serial number takes nothing from `rng`: the card with
        # the boot sector holds the same photos in the same order as without.
        head, data_origin = fat32_boot_sector(size, cluster, 0x5EED0000 + size // MIB)
        usable -= len(head)
    layout = lay_out(rng, photos, usable // cluster)
    if layout is None:
        raise SystemExit("make_density_card: the photos do not fit on the card; try another --seed")
    items, gaps = layout
    with open(path + ".part", "wb") as out:
        card = Card(out, filler, rng)
        card.put(head, cluster)
        for (photo, between), gap in zip(items, gaps):
            card.fill(gap * cluster)
            jpeg = photo.read()
            split = photo.head_clusters * cluster
            if photo.kind == "whole":
                photo.runs = [(card.put(jpeg, cluster), len(jpeg))]
            elif photo.kind == "head-only":
                photo.runs = [(card.put(jpeg[:split], cluster), split)]
            elif photo.kind == "tail-only":
                photo.runs = [(card.put(jpeg[split:], cluster), len(jpeg) - split)]
            else:
                photo.runs = [(card.put(jpeg[:split], cluster), split)]
                if isinstance(between, list):
                    for inside in between:
                        inside.runs = [(card.put(inside.read(), cluster), inside.length)]
                else:
                    card.fill(between * cluster)
                photo.runs.append((card.put(jpeg[split:], cluster), len(jpeg) - split))
        card.fill(size - card.at)
    os.replace(path + ".part", path)
    return data_origin


def write_manifest(path, args, photos, data_origin):
    order = sorted(photos, key=lambda p: p.runs[0][0])
    with open(path + ".part", "w") as out:
        out.write("# card %s size %d cluster %d filler %s fat %s seed %d data_origin %d\n" %
                  (os.path.basename(args.card), args.size_mib * MIB, args.cluster, args.filler,
                   "yes" if args.fat else "no", args.seed, data_origin))
        out.write("kind\tlength\tsha256\truns\tpicture\tcrop\toptimized\texif\n")
        for photo in order:
            runs = ",".join("%d+%d" % run for run in photo.runs)
            out.write("%s\t%d\t%s\t%s\t%d\t%s\t%s\t%s\n" % (
                photo.kind, photo.length, photo.sha256, runs, photo.plan["picture"], photo.plan["crop"],
                "yes" if photo.plan["optimize"] else "no",
                "yes" if photo.exif else "no"))
    os.replace(path + ".part", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("card")
    parser.add_argument("size_mib", type=int)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--cluster", type=int, default=4096)
    parser.add_argument("--filler", choices=["random", "zero"], default="random")
    parser.add_argument("--fat", action="store_true")
    parser.add_argument("--pool")
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    args = parser.parse_args()
    if args.cluster < 512 or args.cluster & (args.cluster - 1) or args.cluster > 64 * 1024:
        parser.error("the cluster size is a power of two from 512 to 65536")
    pool = Pool(args.pool or os.path.join(os.path.dirname(os.path.abspath(args.card)), "density-pool"),
                args.jobs)
    rng = random.Random(args.seed)
    size = args.size_mib * MIB
    counts = [("whole", args.size_mib), ("two-fragment", args.size_mib),
              ("head-only", round(args.size_mib * HEAD_ONLY_PER_MIB)),
              ("tail-only", round(args.size_mib * TAIL_ONLY_PER_MIB))]
    with open(args.card + ".spool", "w+b") as spool:
        os.unlink(args.card + ".spool")
        photos = make_photos(rng, pool, counts, args.cluster, args.jobs, spool)
        data_origin = write_card(args.card, size, args.cluster, args.filler, args.fat, rng, photos)
    write_manifest(args.card + ".tsv", args, photos, data_origin)
    kinds = {}
    for photo in photos:
        kinds[photo.kind] = kinds.get(photo.kind, 0) + 1
    print("%s: %d MiB, %s" % (args.card, args.size_mib,
                              ", ".join("%d %s" % (kinds.get(k, 0), k) for k, _ in counts)))


if __name__ == "__main__":
    main()
