#!/usr/bin/env python3
"""Makes a card image on which a file system, by its own tools, lays photos
out in one pattern of fragmentation, and the ground truth beside it.

  make_pattern_card.py PATTERN DIR [--scale N]

PATTERN is one of:
  fat-two     FAT32, 4 KiB clusters: each photo in two fragments, in the
              holes deleted files left (mtools, allocating first fit)
  fat-many    the same, each photo in three to six fragments
  fat-exif    FAT32, 512-byte clusters (-s 1): Exif photos with a
              thumbnail (exiftool), whose headers the first hole splits
  fat-wrap    FAT32, 4 KiB clusters, next fit: a photo that runs to the
              end of the volume and goes on in the first free cluster
  ext2-1k     ext2 with 1 KiB blocks (mkfs.ext2 -d): the indirect blocks
              sit between the data blocks of every photo over 12 KiB
  ext4-order  ext4, 4 KiB blocks, mounted through a loop device: the end of
              each photo written first, its start later, after the files
              behind each end are deleted; the driver puts some starts
              after their ends and the rest before (photos.tsv tells which)
  big         FAT32, 2 KiB clusters (the smallest that makes a volume of
              160 MiB FAT32): Exif photos of about 10 MB, as a camera
              writes them, some in two fragments

Photos are drawn (gradients, shapes, coarse noise), coded by cjpeg and, where
the pattern says, given Exif data and a thumbnail by exiftool; no two are
alike. Holes are made as a used card has them: the card is filled with files
of random bytes, some are deleted (mdel), and the photos are copied in
(mcopy), the file system choosing where each cluster goes.

Writes DIR/card.img, DIR/photos/*.jpg (the photos as copied in) and
DIR/photos.tsv: per photo its name, length, SHA-256, the SHA-256 of its Exif
thumbnail ("-" if none), the fragments it lies in on the card (found by its
blocks' bytes, which are unique on the card) and whether one of them lies
before the one it follows. DIR/block holds the
cluster or block size. --scale N (default 1) makes the card N times larger
with N times the photos. The same arguments make the same card again, as
long as the tools make the same bytes. Exits 77 when a tool is missing or a
loop device cannot be had.
"""
import argparse
import hashlib
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_density_card import draw_gradient  # noqa: E402
from make_photo_image import draw_ppm  # noqa: E402

MIB = 1024 * 1024
# The smallest FAT32 volume of 4 KiB clusters holds 65,525 of them; a
# smaller one is FAT16 to every reader.
FAT32_4K = 272 * MIB
ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")


def run(*command, **options):
    return subprocess.run(command, check=True, env=ENV, stdout=subprocess.PIPE, **options).stdout


def need(*tools):
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        print("make_pattern_card: %s not found" % ", ".join(missing), file=sys.stderr)
        sys.exit(77)


def make_photo(rng, width, height, quality, exif, path, big=False):
    """A photo of its own picture; with exif, Exif data and a thumbnail of
    it as exiftool writes them."""
    if big:
        ppm = draw_ppm(rng, width, height, 2)
    else:
        ppm = draw_gradient(rng, width, height)
    run("cjpeg", "-quality", str(quality), "-outfile", path, input=ppm)
    if exif:
        thumb = path + ".thumb.jpg"
        small = draw_gradient(rng, 160, 120)
        with open(thumb, "wb") as out:
            out.write(run("cjpeg", "-quality", "90", input=small))
        run("exiftool", "-q", "-overwrite_original", "-Make=Bench", "-Model=Pattern %d" % rng.randrange(100),
            "-DateTimeOriginal=2026:%02d:%02d 12:00:00" % (rng.randrange(1, 13), rng.randrange(1, 29)),
            "-ThumbnailImage<=" + thumb, path)
        os.unlink(thumb)
    return os.path.getsize(path)


def random_file(rng, path, length):
    with open(path, "wb") as out:
        out.write(rng.randbytes(length))


class Fat:
    """A FAT32 image that mtools writes to."""

    def __init__(self, path, size, sectors_per_cluster):
        self.path = path
        self.cluster = 512 * sectors_per_cluster
        with open(path, "wb") as out:
            out.truncate(size)
        run("mkfs.vfat", "-F", "32", "-s", str(sectors_per_cluster), "-S", "512", "-n", "CARD", path)

    def copy(self, *files):
        run("mcopy", "-i", self.path, *files, "::/")

    def delete(self, *names):
        run("mdel", "-i", self.path, *["::/" + name for name in names])

    def forget_next_free(self):
        """The FSInfo sector's hint of the next free cluster made unknown,
        so that the next allocation starts at the first free cluster, as a
        camera that allocates first fit does."""
        with open(self.path, "r+b") as image:
            image.seek(11)
            bytes_per_sector = struct.unpack("<H", image.read(2))[0]
            image.seek(48)
            info_sector = struct.unpack("<H", image.read(2))[0]
            image.seek(info_sector * bytes_per_sector + 492)
            image.write(b"\xff\xff\xff\xff")


def fat_holes(rng, folder, fat, photos, pieces_of, whole_after):
    """Fills the card from the start with files of random bytes laid so
    that, once the holes among them are deleted, first fit puts each photo
    in as many fragments as pieces_of(photo) tells; then copies the photos
    and after them some whole."""
    work = os.path.join(folder, "work")
    os.makedirs(work, exist_ok=True)
    holes, kept = [], []
    fragmented = photos[:len(photos) - whole_after]
    for number, (path, length) in enumerate(fragmented):
        clusters = -(-length // fat.cluster)
        sizes = pieces_of(clusters)
        for part, size in enumerate(sizes):
            hole = os.path.join(work, "h%03d_%d.bin" % (number, part))
            random_file(rng, hole, size * fat.cluster)
            keep = os.path.join(work, "k%03d_%d.bin" % (number, part))
            random_file(rng, keep, rng.randrange(1, 17) * fat.cluster - rng.randrange(fat.cluster))
            holes.append(hole)
            kept.append(keep)
    # One file at a time, in order: mtools allocates each after the last.
    for hole, keep in zip(holes, kept):
        fat.copy(hole, keep)
    fat.delete(*[os.path.basename(hole) for hole in holes])
    fat.forget_next_free()
    for path, _ in photos:
        fat.copy(path)
    shutil.rmtree(work)


def split_clusters(rng, clusters, parts):
    """clusters split in parts of at least one, at random."""
    parts = max(2, min(parts, clusters))
    cuts = sorted(rng.sample(range(1, clusters), parts - 1))
    return [b - a for a, b in zip([0] + cuts, cuts + [clusters])]


def make_photos(rng, folder, count, width, height, exif=False, big=False):
    photos_dir = os.path.join(folder, "photos")
    os.makedirs(photos_dir, exist_ok=True)
    photos = []
    for number in range(count):
        path = os.path.join(photos_dir, "p%03d.jpg" % number)
        w = width + rng.randrange(0, width // 4) // 16 * 16
        h = height + rng.randrange(0, height // 4) // 16 * 16
        length = make_photo(rng, w, h, rng.randrange(85, 96) if not big else 88, exif, path, big)
        photos.append((path, length))
    return photos


def pattern_fat(rng, folder, scale, pattern):
    need("mkfs.vfat", "mcopy", "mdel", "mdir", "cjpeg")
    card = os.path.join(folder, "card.img")
    if pattern == "fat-exif":
        need("exiftool")
        fat = Fat(card, 64 * MIB * scale, 1)
        photos = make_photos(rng, folder, 10 * scale, 640, 480, exif=True)

        def pieces(clusters):
            # The first hole ends inside the Exif segment (thumbnail and
            # all, some 10 KiB): 2 to 16 clusters of 512 bytes.
            first = rng.randrange(2, 17)
            rest = clusters - first
            return [first, rest] if rest < 4 or rng.random() < 0.5 else [first] + split_clusters(rng, rest, 2)

        fat_holes(rng, folder, fat, photos, pieces, 2 * scale)
    elif pattern in ("fat-two", "fat-many"):
        fat = Fat(card, FAT32_4K * scale, 8)
        photos = make_photos(rng, folder, (14 if pattern == "fat-two" else 10) * scale, 900, 700)
        if pattern == "fat-two":
            def pieces(clusters):
                return split_clusters(rng, clusters, 2)
        else:
            def pieces(clusters):
                return split_clusters(rng, clusters, rng.randrange(3, 7))
        fat_holes(rng, folder, fat, photos, pieces, 2 * scale)
    elif pattern == "big":
        need("exiftool")
        fat = Fat(card, 160 * MIB * scale, 4)
        photos = make_photos(rng, folder, 8 * scale, 3600, 2700, exif=True, big=True)
        fat_holes(rng, folder, fat, photos, lambda clusters: split_clusters(rng, clusters, 2), 4 * scale)
    else:
        fat = Fat(card, FAT32_4K * scale, 8)
        pattern_fat_wrap(rng, folder, fat, scale)
    return fat.cluster


def pattern_fat_wrap(rng, folder, fat, scale):
    """Whole photos first, then files of random bytes to near the end of
    the volume, one of them near the start deleted; the next photo, which
    the last free clusters cannot hold, goes on in that hole (mtools keeps
    the FSInfo hint of the next free cluster: next fit)."""
    photos = make_photos(rng, folder, 5 * scale, 900, 700)
    wrapping = photos[-1]
    for path, _ in photos[:-1]:
        fat.copy(path)
    work = os.path.join(folder, "work")
    os.makedirs(work, exist_ok=True)
    total_free = free_bytes(fat)
    tail = (wrapping[1] // fat.cluster) // 2 + 1
    number = 0
    first_filler = None
    left = total_free // fat.cluster - tail
    while left > 0:
        clusters = min(left, rng.randrange(64, 512))
        filler = os.path.join(work, "f%04d.bin" % number)
        random_file(rng, filler, clusters * fat.cluster)
        fat.copy(filler)
        os.unlink(filler)
        first_filler = first_filler or os.path.basename(filler)
        left -= clusters
        number += 1
    fat.delete(first_filler)
    fat.copy(wrapping[0])
    shutil.rmtree(work)


def free_bytes(fat):
    listing = run("mdir", "-i", fat.path, "::/").decode()
    for line in listing.splitlines():
        if "bytes free" in line:
            return int("".join(ch for ch in line.split("bytes free")[0] if ch.isdigit()))
    raise SystemExit("make_pattern_card: mdir tells no free space")


def pattern_ext2(rng, folder, scale):
    need("mkfs.ext2", "cjpeg")
    photos = make_photos(rng, folder, 16 * scale, 900, 700)
    tree = os.path.join(folder, "tree")
    shutil.rmtree(tree, ignore_errors=True)
    os.makedirs(tree)
    for number, (path, _) in enumerate(photos):
        # A small file of random bytes before each photo, as other files lie
        # between photos on a used volume.
        random_file(rng, os.path.join(tree, "%03d_a.bin" % number), rng.randrange(1, 40) * 1024)
        shutil.copy(path, os.path.join(tree, "%03d_b.jpg" % number))
    card = os.path.join(folder, "card.img")
    with open(card, "wb") as out:
        out.truncate(32 * MIB * scale)
    run("mkfs.ext2", "-q", "-F", "-b", "1024", "-d", tree, card)
    shutil.rmtree(tree)
    return 1024


def pattern_ext4_order(rng, folder, scale):
    need("mkfs.ext4", "mount", "umount", "cjpeg")
    photos = make_photos(rng, folder, 8 * scale, 900, 700)
    card = os.path.join(folder, "card.img")
    with open(card, "wb") as out:
        out.truncate(64 * MIB * scale)
    run("mkfs.ext4", "-q", "-F", "-b", "4096", "-O", "^has_journal", card)
    mount = tempfile.mkdtemp(prefix="pattern-ext4-")
    if subprocess.run(["mount", "-o", "loop", card, mount], stderr=subprocess.DEVNULL).returncode:
        os.rmdir(mount)
        print("make_pattern_card: no loop device to mount ext4 on", file=sys.stderr)
        sys.exit(77)
    try:
        block = 4096
        stream_all(card)
        # A guard file before each photo's end, written first, and a filler
        # after it; the rest of the volume then filled. The fillers are
        # deleted and the starts written: where the blocks just before an
        # end are the guard's, the allocator goes on past the end, into the
        # filler's hole; where the driver kept blocks free before the end
        # (its preallocation, aligned to the file's offsets), the start
        # goes there.
        def write(path, data, at=0, mode="wb"):
            with open(path, mode) as out:
                out.seek(at)
                out.write(data)
                out.flush()
                os.fsync(out.fileno())

        heads = []
        for number, (path, length) in enumerate(photos):
            with open(path, "rb") as f:
                data = f.read()
            head_blocks = rng.randrange(1, max(2, (length // block) // 2))
            write(os.path.join(mount, "g%03d.bin" % number), rng.randbytes((head_blocks + 1) * block))
            target = os.path.join(mount, "p%03d.jpg" % number)
            write(target, data[head_blocks * block:], head_blocks * block)
            filler = os.path.join(mount, "f%03d.bin" % number)
            write(filler, rng.randbytes((head_blocks + rng.randrange(0, 8)) * block))
            heads.append((target, data[:head_blocks * block], filler))
        rest = os.path.join(mount, "rest.bin")
        with open(rest, "wb") as out:
            try:
                while True:
                    out.write(rng.randbytes(block * 64))
                    out.flush()
            except OSError:
                pass
        os.sync()
        for _, _, filler in heads:
            os.unlink(filler)
        os.sync()
        for target, head, _ in heads:
            write(target, head, 0, "r+b")
    finally:
        subprocess.run(["umount", mount], check=True)
        os.rmdir(mount)
    return 4096


def stream_all(card):
    """Every allocation on the loop device of card made as for a large
    file (the ext4 driver's mb_stream_req at 0), one after the other,
    rather than small ones from a pool of their own elsewhere."""
    loops = run("losetup", "-j", card).decode().split(":")[0]
    for knob in ("mb_stream_req", "reserved_clusters"):
        path = "/sys/fs/ext4/%s/%s" % (os.path.basename(loops), knob)
        if os.path.exists(path):
            with open(path, "w") as out:
                out.write("0\n")


def fragments(card, block, photo):
    """The runs of consecutive blocks the photo lies in on the card, found
    by each block's bytes, and whether a run lies before the one it
    follows."""
    runs, previous, backwards = 0, None, False
    first = card.find(photo[:block])
    phase = first % block
    index = {}
    for at in range(phase, len(card) - block + 1, block):
        index.setdefault(card[at:at + block], at)
    for at in range(0, len(photo), block):
        piece = photo[at:at + block]
        found = index.get(piece) if len(piece) == block else card.find(piece, phase)
        if found is None or found < 0:
            found = card.find(piece)
        if previous is None or found != previous + block:
            runs += 1
            backwards = backwards or (previous is not None and found < previous)
        previous = found
    return runs, backwards


def write_truth(folder, block):
    with open(os.path.join(folder, "card.img"), "rb") as f:
        card = f.read()
    photos_dir = os.path.join(folder, "photos")
    with open(os.path.join(folder, "photos.tsv"), "w") as out:
        out.write("name\tlength\tsha256\tthumbnail_sha256\tfragments\tbackwards\n")
        for name in sorted(os.listdir(photos_dir)):
            with open(os.path.join(photos_dir, name), "rb") as f:
                photo = f.read()
            thumbnail = subprocess.run(["exiftool", "-b", "-ThumbnailImage", os.path.join(photos_dir, name)],
                                       stdout=subprocess.PIPE).stdout if shutil.which("exiftool") else b""
            runs, backwards = fragments(card, block, photo)
            out.write("%s\t%d\t%s\t%s\t%d\t%s\n" % (
                name, len(photo), hashlib.sha256(photo).hexdigest(),
                hashlib.sha256(thumbnail).hexdigest() if thumbnail else "-",
                runs, "yes" if backwards else "no"))
    with open(os.path.join(folder, "block"), "w") as out:
        out.write("%d\n" % block)


PATTERNS = ["fat-two", "fat-many", "fat-exif", "fat-wrap", "ext2-1k", "ext4-order", "big"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("pattern", choices=PATTERNS)
    parser.add_argument("folder")
    parser.add_argument("--scale", type=int, default=1)
    args = parser.parse_args()
    shutil.rmtree(args.folder, ignore_errors=True)
    os.makedirs(args.folder)
    rng = random.Random("%s %d" % (args.pattern, args.scale))
    if args.pattern.startswith("fat") or args.pattern == "big":
        block = pattern_fat(rng, args.folder, args.scale, args.pattern)
    elif args.pattern == "ext2-1k":
        block = pattern_ext2(rng, args.folder, args.scale)
    else:
        block = pattern_ext4_order(rng, args.folder, args.scale)
    write_truth(args.folder, block)


if __name__ == "__main__":
    main()
