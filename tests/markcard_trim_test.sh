#!/usr/bin/env bash
# markcard with and without --trim on JFIF images made by cjpeg here and now:
# baseline, progressive, restart markers every row and every block,
# grayscale, arithmetic coding, and one with a thumbnail (a whole JPEG, with
# its own FF D9) in a JFXX segment, each followed by slack without any FF
# byte; and pieces whose image end no walk can find: starts with noise
# behind them, a JFIF header with noise behind it, and an image cut off
# before its end. The source is carved into a/ and, with --trim, into b/.
# Then, matching the pieces of the two reports by img_offset:
#   - each image's trimmed piece is the image cjpeg made, byte for byte: a
#     prefix of the untrimmed piece, ending in FF D9, as long as the
#     image_length of both reports and the filesize of the trimmed one;
#   - djpeg decodes the trimmed piece and the untrimmed one (image and
#     slack) to the pixels of the image cjpeg made;
#   - a piece with no image end has no image_length and is copied whole
#     under --trim, the same bytes as without;
#   - each report's digests are those of its files;
#   - both summaries count the pieces, the bytes of images and the pieces
#     with no image end; the trimmed one says what it wrote, and that
#     those pieces were copied whole.
#   markcard_trim_test.sh MARKCARD
# CARVE_EMULATOR, when set, is the command that runs the programs of a cross
# build.
set -euo pipefail
markcard=$1
read -ra emulator <<< "${CARVE_EMULATOR:-}"
# shellcheck source=tests/markcard_digests.sh
source "$(dirname "${BASH_SOURCE[0]}")/markcard_digests.sh"
markcard_digests "$markcard"

# shellcheck source=tests/require_tools.sh
source "$(dirname "$0")/require_tools.sh"
require_tools "libjpeg-turbo-progs, python3, coreutils" cjpeg djpeg python3 timeout

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The source, the images cjpeg made in images/, and in expected.txt what
# starts at each piece offset: "image NAME" or "unknown WHY".
python3 - "$scratch" << 'EOF'
import os, random, struct, subprocess, sys
scratch = sys.argv[1]
rng = random.Random(20261224)
os.makedirs(f"{scratch}/images")

def noise(length):
    # No FF byte: no marker to end an image and no start of a piece inside.
    return rng.randbytes(length).replace(b"\xFF", b"\xFE")

def encode(width, height, *options):
    # Gradients under random blocks and grain: coded data with FF bytes to
    # stuff.
    pixels = bytearray()
    blocks = [rng.randbytes(3) for _ in range(64)]
    grain = rng.randbytes(width * height)
    for y in range(height):
        for x in range(width):
            r, g, b = blocks[(y // 8 % 8) * 8 + x // 8 % 8]
            n = grain[y * width + x] // 2
            pixels += bytes(((x * 255 // width + r) // 4 + n, (y * 255 // height + g) // 4 + n,
                             b // 2 + n))
    ppm = b"P6\n%d %d\n255\n" % (width, height) + bytes(pixels)
    return subprocess.run(["cjpeg", *options], input=ppm, check=True,
                          capture_output=True).stdout

def with_thumbnail(jpeg):
    # A JFXX segment (APP0, "JFXX\0", extension 10: a JPEG thumbnail) after
    # the JFIF one; the thumbnail is a whole image without a JFIF segment of
    # its own, so its FF D8 starts no piece and its FF D9 ends no image.
    thumbnail = encode(40, 30, "-quality", "50")
    jfif_length = struct.unpack(">H", thumbnail[4:6])[0]
    thumbnail = thumbnail[:2] + thumbnail[4 + jfif_length:]
    body = b"JFXX\x00\x10" + thumbnail
    segment = b"\xFF\xE0" + struct.pack(">H", len(body) + 2) + body
    jfif_end = 4 + struct.unpack(">H", jpeg[4:6])[0]
    return jpeg[:jfif_end] + segment + jpeg[jfif_end:]

images = [
    ("baseline", encode(160, 120)),
    ("progressive", encode(200, 150, "-progressive")),
    ("restart_rows", encode(120, 96, "-restart", "1")),
    ("restart_blocks", encode(64, 48, "-restart", "1B")),
    ("grayscale", encode(160, 160, "-grayscale", "-quality", "60")),
    ("grayscale_progressive", encode(160, 120, "-grayscale", "-progressive")),
    ("arithmetic", encode(96, 80, "-arithmetic")),
    ("thumbnail", with_thumbnail(encode(180, 120, "-optimize"))),
]
cut_off = encode(150, 110)
layout = [("zeros", "", bytes(4096))]
for name, jpeg in images:
    assert jpeg[:4] == b"\xFF\xD8\xFF\xE0" and jpeg[-2:] == b"\xFF\xD9", name
    assert jpeg.find(b"\xFF\xD8\xFF\xE0", 1024) == -1, name
    with open(f"{scratch}/images/{name}.jpg", "wb") as out:
        out.write(jpeg)
    layout.append(("image", name, jpeg + noise(rng.randrange(1024, 6000))))
    if name == "progressive":
        layout.append(("unknown", "noise", b"\xFF\xD8\xFF\xE0" + noise(3000)))
    if name == "grayscale":
        layout.append(("unknown", "jfif_header", cut_off[:20] + noise(2048)))
layout.append(("unknown", "cut_off", cut_off[:len(cut_off) // 2] + noise(1500)))
# The last image runs to the end of the source.
layout.append(("image", "baseline", images[0][1] + noise(2000)))
offset = 0
with open(f"{scratch}/source.img", "wb") as source, open(f"{scratch}/expected.txt", "w") as expected:
    for kind, name, data in layout:
        if kind != "zeros":
            expected.write(f"{offset} {kind} {name}\n")
        source.write(data)
        offset += len(data)
EOF

carve() {  # DIR [OPTION]...: the summary line in DIR.summary
  local dir=$1
  shift
  if ! timeout 60 "${emulator[@]}" "$markcard" --type=jfif "$@" "$scratch/source.img" "$scratch/$dir" \
      2> "$scratch/$dir.stderr"; then
    echo "FAILED: markcard $* did not carve the source"
    cat "$scratch/$dir.stderr"
    exit 1
  fi
  grep '^markcard: ' "$scratch/$dir.stderr" > "$scratch/$dir.summary" || true
}
carve a
carve b --trim

python3 - "$scratch" << 'EOF'
import hashlib, os, subprocess, sys
import xml.etree.ElementTree as ElementTree
scratch = sys.argv[1]
failures = []

expected = {}
for line in open(f"{scratch}/expected.txt"):
    offset, kind, name = line.split()
    expected[int(offset)] = (kind, name)

DFXML = "{http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML}"
MARKCARD = "{urn:x-jpegcarve:markcard:1}"
# A build without a digest library reports none.
DIGESTS = os.environ.get("MARKCARD_DIGESTS", "yes") == "yes"

def pieces_of(folder):
    """The pieces of a report by img_offset: file bytes, filesize, image_length, digest."""
    pieces = {}
    root = ElementTree.parse(f"{scratch}/{folder}/report.xml").getroot()
    for record in root.iter(f"{DFXML}fileobject"):
        offset = int(record.findtext(f"{MARKCARD}img_offset"))
        length = record.findtext(f"{MARKCARD}image_length")
        name = record.findtext(f"{DFXML}filename")
        with open(f"{scratch}/{folder}/{name}", "rb") as piece:
            data = piece.read()
        pieces[offset] = dict(name=name, data=data, size=int(record.findtext(f"{DFXML}filesize")),
                              image_length=None if length is None else int(length),
                              sha256=record.findtext(f"{DFXML}hashdigest"))
        if pieces[offset]["size"] != len(data):
            failures.append(f"{folder}/{name}: filesize {pieces[offset]['size']}, file {len(data)} bytes")
        expected_digest = hashlib.sha256(data).hexdigest() if DIGESTS else None
        if pieces[offset]["sha256"] != expected_digest:
            failures.append(f"{folder}/{name}: the report's digest is not that of the file")
    return pieces

def pixels(what, data):
    done = subprocess.run(["djpeg", "-pnm"], input=data, capture_output=True, timeout=30)
    if done.returncode != 0 or not done.stdout:
        failures.append(f"{what}: djpeg fails: {done.stderr.decode(errors='replace').strip()}")
        return None
    return done.stdout

whole = pieces_of("a")
trimmed = pieces_of("b")
for folder, pieces in (("a", whole), ("b", trimmed)):
    if set(pieces) != set(expected):
        failures.append(f"{folder}: pieces at {sorted(pieces)}, starts at {sorted(expected)}")

for offset, (kind, name) in sorted(expected.items()):
    if offset not in whole or offset not in trimmed:
        continue
    a, b = whole[offset], trimmed[offset]
    what = f"{name} at {offset}"
    if kind == "unknown":
        if a["image_length"] is not None or b["image_length"] is not None:
            failures.append(f"{what}: image_length {a['image_length']}/{b['image_length']} for no image")
        if b["data"] != a["data"]:
            failures.append(f"{what}: with no image end, {len(b['data'])} bytes trimmed of {len(a['data'])}")
        continue
    original = open(f"{scratch}/images/{name}.jpg", "rb").read()
    if not a["data"].startswith(b["data"]):
        failures.append(f"{what}: the trimmed piece is not a prefix of the whole one")
    if not b["data"].endswith(b"\xFF\xD9"):
        failures.append(f"{what}: the trimmed piece ends in {b['data'][-2:].hex()}, not ffd9")
    if a["image_length"] != len(original) or b["image_length"] != len(original):
        failures.append(f"{what}: image_length {a['image_length']}/{b['image_length']}, "
                        f"image {len(original)} bytes")
    if b["size"] != a["image_length"]:
        failures.append(f"{what}: trimmed to {b['size']} bytes, image_length {a['image_length']}")
    if b["data"] != original:
        failures.append(f"{what}: the trimmed piece is not the image cjpeg made")
    if len(a["data"]) <= len(original):
        failures.append(f"{what}: the whole piece holds no slack ({len(a['data'])} bytes)")
    expected_pixels = pixels(f"{what}, as cjpeg made it", original)
    for piece, form in ((b, "trimmed"), (a, "whole")):
        got = pixels(f"{what}, {form}", piece["data"])
        if expected_pixels is not None and got is not None and got != expected_pixels:
            failures.append(f"{what}: the {form} piece decodes to other pixels")

def human_bytes(count):  # as markcard writes them
    if count < 1000:
        return f"{count} B"
    value, units = float(count), ["B", "kB", "MB", "GB", "TB"]
    unit = 0
    while value >= 1000 and unit + 1 < len(units):
        value /= 1000
        unit += 1
    return "%.1f %s" % (value, units[unit])

images = sum(p["image_length"] or 0 for p in whole.values())
spans = sum(p["size"] for p in whole.values())
written = sum(p["size"] for p in trimmed.values())
unknown = sum(p["image_length"] is None for p in whole.values())
for folder, tail in (("a", ")"), ("b", ", copied whole)")):
    summary = open(f"{scratch}/{folder}.summary").read()
    head = f"markcard: {len(expected)} pieces, "
    if folder == "a":
        head += f"{human_bytes(images)} of images in {human_bytes(spans)} of pieces"
    else:
        head += f"{human_bytes(written)} written, {human_bytes(images)} of it images"
    counted = f" ({unknown} with no image end{tail}; "
    if not summary.startswith(head + counted):
        failures.append(f"{folder}: the summary is {summary.strip()!r}, not {head + counted!r}...")

for failure in failures:
    print("FAILED:", failure)
if failures:
    sys.exit(1)
print(f"PASSED: {len(expected)} pieces, {len(expected) - unknown} images trimmed to their end, "
      f"{unknown} with no image end copied whole")
EOF
