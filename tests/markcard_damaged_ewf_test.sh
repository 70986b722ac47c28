#!/usr/bin/env bash
# markcard on EWF images damaged one way at a time, as a copy made from
# failing media or a careless hand may be: each header of each section of
# each segment with a byte of its type, of its next offset, of its size
# and of its checksum changed; with a type that is none and a next offset
# that goes back, each sealed with a checksum made anew; a table's entry
# changed, and its count halved and sealed; the volume's
# media size made 0 and smaller; segments cut at many places, and cut with
# a closing section made up after the cut. Whatever the damage, a run that
# ends with status 0 has carved every piece of the whole image: no damage
# may pass for an image that holds less.
#   markcard_damaged_ewf_test.sh MARKCARD
# CARVE_EMULATOR, when set, is the command that runs the programs of a cross
# build.
set -euo pipefail
markcard=$1

# shellcheck source=tests/require_tools.sh
source "$(dirname "$0")/require_tools.sh"
require_tools "ewf-tools, python3, coreutils" ewfacquirestream python3 timeout

if ! ${CARVE_EMULATOR:-} "$markcard" --version | grep -q '^EWF images: yes'; then
  echo "SKIPPED: this build of markcard reads no EWF images"
  exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

# 2.5 MiB of noise with JFIF starts every 60 to 120 KiB, in whole sectors.
python3 - << 'EOF_PY'
import random
rng = random.Random(34)
data = bytearray(rng.randbytes(5 * 512 * 1024))
at = 700
while at < len(data) - 4:
    data[at:at + 4] = b"\xFF\xD8\xFF\xE0"
    at += rng.randrange(60_000, 120_000)
open("source.raw", "wb").write(data)
EOF_PY
ewfacquirestream -q -c none -S 1048576 -t stored < source.raw > /dev/null 2>&1
ewfacquirestream -q -c deflate:fast -t deflated < source.raw > /dev/null 2>&1
[ -e stored.E03 ] && [ -e deflated.E01 ] || { echo "FAILED: ewfacquirestream made no image"; exit 1; }

python3 - "$markcard" << 'EOF_PY'
import os, re, shlex, shutil, struct, subprocess, sys, zlib

markcard = sys.argv[1]
emulator = shlex.split(os.environ.get("CARVE_EMULATOR", ""))
runs = 0

def carve(first, out):
    """Status and pieces (offset, size) of markcard run on `first` into `out`."""
    global runs
    runs += 1
    shutil.rmtree(out, ignore_errors=True)
    done = subprocess.run(emulator + [markcard, "-q", "--type=jfif", first, out],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
    pieces = []
    if os.path.exists(f"{out}/report.xml"):
        report = open(f"{out}/report.xml").read()
        for record in re.findall(r"<fileobject>(.*?)</fileobject>", report, re.S):
            offset = int(re.search(r"<markcard:img_offset>(\d+)<", record).group(1))
            size = int(re.search(r"<filesize>(\d+)<", record).group(1))
            pieces.append((offset, size))
    return done.returncode, pieces, done.stderr.decode(errors="replace")

def sections(segment):
    """(offset, type) of each section header, walked as the writer chained them."""
    at, found = 13, []
    while True:
        header = segment[at:at + 76]
        found.append((at, header[:16].rstrip(b"\0").decode()))
        following = struct.unpack_from("<Q", header, 16)[0]
        if following == at:
            return found
        at = following

def seal(segment, at):
    segment[at + 72:at + 76] = struct.pack("<I", zlib.adler32(bytes(segment[at:at + 72])))

def with_sectors(segment, sectors):
    """`segment` with the number of sectors in its volume and data sections
    changed. Their data: 4 bytes of media type, the chunks, sectors per
    chunk, bytes per sector, then the number of sectors; an Adler-32 of
    their first 1048 bytes follows."""
    changed = bytearray(segment)
    for at, kind in sections(segment):
        if kind in ("volume", "data"):
            data = at + 76
            struct.pack_into("<Q", changed, data + 16, sectors)
            struct.pack_into("<I", changed, data + 1048, zlib.adler32(bytes(changed[data:data + 1048])))
    return changed

def mutations(segment):
    """(what, changed bytes) for one segment, alone."""
    for at, kind in sections(segment):
        for field, offset in (("type", 0), ("next offset", 17), ("size", 25), ("checksum", 73)):
            changed = bytearray(segment)
            changed[at + offset] ^= 0x41
            yield f"{kind} at {at}: a byte of its {field}", changed
        changed = bytearray(segment)
        changed[at:at + 16] = b"sections".ljust(16, b"\0")
        seal(changed, at)
        yield f"{kind} at {at}: an unknown type, sealed", changed
        if kind == "table":
            # Its data: the number of entries, padding, its base offset,
            # padding and an Adler-32 of those 20 bytes; then the entries,
            # each the offset of a chunk.
            data = at + 76
            changed = bytearray(segment)
            changed[data + 24 + 1] ^= 0x41
            yield f"table at {at}: a byte of its first entry", changed
            changed = bytearray(segment)
            struct.pack_into("<I", changed, data, struct.unpack_from("<I", segment, data)[0] // 2)
            struct.pack_into("<I", changed, data + 20, zlib.adler32(bytes(changed[data:data + 20])))
            yield f"table at {at}: half its entries, sealed", changed
        if kind not in ("next", "done"):
            changed = bytearray(segment)
            struct.pack_into("<Q", changed, at + 16, max(13, at - 76))
            seal(changed, at)
            yield f"{kind} at {at}: its next offset back, sealed", changed
    for cut in (13, 200, 1000, 5000, len(segment) // 2, len(segment) - 300, len(segment) - 76,
                len(segment) - 1):
        yield f"cut to {cut} bytes", bytearray(segment[:cut])
        changed = bytearray(segment[:cut]) + bytearray(76)
        changed[cut:cut + 16] = b"done".ljust(16, b"\0")
        struct.pack_into("<Q", changed, cut + 16, cut)
        seal(changed, cut)
        yield f"cut to {cut} bytes, a done section after the cut", changed

def damaged_sets(names, original):
    """(what, the segments' bytes) for each damage to the set."""
    for name in names:
        for what, changed in mutations(original[name]):
            yield f"{name}, {what}", {other: changed if other == name else original[other]
                                      for other in names}
    # The media size made 0, a sector, fewer sectors than the chunks hold
    # and more, in every segment alike, as a writer that means it would.
    sectors = len(open("source.raw", "rb").read()) // 512
    for changedSectors in (0, 1, sectors // 3, sectors + 80):
        yield f"media of {changedSectors} sectors", {
            name: with_sectors(original[name], changedSectors) for name in names}

failures = 0
for image, count in (("stored", 3), ("deflated", 1)):
    names = [f"{image}.E0{i}" for i in range(1, count + 1)]
    status, whole, errors = carve(names[0], f"out-{image}")
    if status != 0 or len(whole) < 15:
        print(f"FAILED: {image}: status {status}, {len(whole)} pieces: {errors}")
        failures += 1
        continue
    original = {name: open(name, "rb").read() for name in names}
    os.makedirs(f"damaged-{image}", exist_ok=True)
    for what, damaged in damaged_sets(names, original):
        for name, bytes_ in damaged.items():
            open(f"damaged-{image}/{name}", "wb").write(bytes_)
        status, pieces, errors = carve(f"damaged-{image}/{names[0]}", f"out-damaged-{image}")
        if status == 0 and pieces != whole:
            print(f"FAILED: {what}: status 0 with {len(pieces)} pieces of {len(whole)}")
            failures += 1
        if status == 1 and not any(f"'damaged-{image}/{name}'" in errors for name in names):
            print(f"FAILED: {what}: refused without naming a segment: {errors}")
            failures += 1
print(f"{runs} runs of markcard, {failures} failed")
sys.exit(1 if failures else 0)
EOF_PY
