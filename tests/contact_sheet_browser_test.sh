#!/usr/bin/env bash
# The contact sheet in a real browser. A source holds JFIF images made by
# cjpeg, pieces that only start like one (FF D8 FF E0, then noise without any
# marker), and an image followed by 50 KB of noise: a thousand more pieces of
# both make three folders. markcard carves it, and headless Chromium opens
# each page from file:// and judges the pieces. Then:
#   - every piece file of the output folder is shown once on its folder's
#     page, and folder 0001's again on the first page, in the order of their
#     offsets, and the folder index and each page count what each folder
#     holds;
#   - each image is shown by a thumbnail in its folder's thumbs/, a JPEG
#     image far smaller than a large photo, which the browser shows;
#   - exactly the noise pieces carry data-decoded="no": the image followed by
#     noise decodes, as browsers ignore the bytes after the end of image;
#   - each page's count of pieces that cannot be shown matches;
#   - each piece carries its word: the images "whole", the noise
#     "incomplete", and the first page asked to show one word shows as many
#     pieces as carry it;
#   - photos that exiftool dated show "taken" and their date, where the
#     build reads Exif data (CARVE_EXIF_DATES=yes), and the pages asked by
#     their address to order by date (index.html#order=date) show them in
#     the order they were taken, then every other piece in the order of
#     the offsets, the word filter working beside the order;
#   - the policy in the page names the SHA-256 of its script;
#   - no request leaves the machine (Chromium's net log), a check shown to
#     see a request by a page that makes one.
# A screenshot of the first page stays in OUTPUT_DIR.
#   contact_sheet_browser_test.sh MARKCARD [OUTPUT_DIR]
# CARVE_EMULATOR, when set, is the command that runs the programs of a cross
# build; CARVE_EXIF_DATES=no, a build without libexif, shows no date taken.
set -euo pipefail
markcard=$1
outputs=${2:-}
read -ra emulator <<< "${CARVE_EMULATOR:-}"

chromium=$(command -v chromium || command -v chromium-browser || true)
missing=()
[ -n "$chromium" ] || missing+=(chromium)
for tool in cjpeg exiftool python3 openssl base64 timeout; do
  command -v "$tool" > /dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  # shellcheck source=tests/require_tools.sh
  source "$(dirname "${BASH_SOURCE[0]}")/require_tools.sh"
  lacking "${missing[*]} not installed (chromium, libjpeg-turbo-progs, libimage-exiftool-perl, python3, openssl)"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if [ -z "$outputs" ]; then outputs=$scratch/outputs; fi
mkdir -p "$outputs"

# The source and, in expected.txt, what starts at each piece offset; in
# dates.txt, the photos' dates taken by offset.
python3 - "$scratch" << 'EOF'
import random, subprocess, sys
scratch = sys.argv[1]
rng = random.Random(20261224)

def noise(length):
    # No FF byte, so no marker: nothing a decoder could take for an image,
    # and no piece start inside.
    return rng.randbytes(length).replace(b"\xFF", b"\xFE")

def picture(name, width, height, *options):
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            pixels += bytes(((x * 255) // width, (y * 255) // height, ((x ^ y) * 7) & 0xFF))
    ppm = f"{scratch}/{name}.ppm"
    with open(ppm, "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (width, height) + pixels)
    jpeg = subprocess.run(["cjpeg", *options, ppm], check=True, capture_output=True).stdout
    assert jpeg[:4] == b"\xFF\xD8\xFF\xE0", name
    return jpeg

# A photo with the date it was taken in its Exif data, after cjpeg's JFIF
# segment: exiftool keeps that first.
def dated(name, width, height, taken):
    path = f"{scratch}/{name}.jpg"
    with open(path, "wb") as out:
        out.write(picture(name, width, height))
    subprocess.run(["exiftool", "-q", "-overwrite_original", f"-DateTimeOriginal={taken}", path],
                   check=True)
    jpeg = open(path, "rb").read()
    assert jpeg[:4] == b"\xFF\xD8\xFF\xE0" and b"Exif" in jpeg[:200], name
    return ("dated", jpeg + noise(1024), taken.replace(":", "-", 2))

jfif_head = b"\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
# Taken in another order than they lie, two at one time.
layout = [
    ("zeros", bytes(4096)),
    dated("dated_late", 80, 60, "2021:03:04 05:06:07"),
    ("image", picture("baseline", 320, 240)),
    dated("dated_early", 60, 80, "2019:01:01 00:00:00"),
    ("noise", b"\xFF\xD8\xFF\xE0" + noise(2048)),
    dated("dated_middle", 70, 70, "2020:06:15 12:00:00"),
    dated("dated_early_too", 50, 50, "2019:01:01 00:00:00"),
    ("noise", b"\xFF\xD8\xFF\xE0" + noise(3000)),
    ("image", picture("progressive", 200, 150, "-progressive") + noise(50 * 1000)),
    ("noise", jfif_head + noise(2048)),
    ("image", picture("gray", 100, 100, "-grayscale", "-quality", "60") + noise(1024)),
    ("noise", b"\xFF\xD8\xFF\xE0" + noise(5000)),
    ("image", picture("small", 64, 48, "-optimize") + noise(1024)),
    ("noise", b"\xFF\xD8\xFF\xE0" + noise(2048)),
    ("large", picture("large", 1600, 1200, "-quality", "95")),
    ("noise", b"\xFF\xD8\xFF\xE0" + noise(2048)),
]
# Enough more pieces for three folders, so that the folder pages show theirs.
# A start within 1024 bytes of the one before begins no piece of its own:
# the tiny images carry noise after them, which a browser passes over.
tiny = picture("tiny", 16, 16)
for i in range(1000):
    layout.append(("image", tiny + noise(1024)) if i % 2 else ("noise", b"\xFF\xD8\xFF\xE0" + noise(2048)))
layout.append(("zeros", bytes(4096)))
offset = 0
with open(f"{scratch}/source.img", "wb") as source, open(f"{scratch}/expected.txt", "w") as expected, \
        open(f"{scratch}/dates.txt", "w") as dates:
    for kind, data, *taken in layout:
        if kind != "zeros":
            expected.write(f"{offset} {kind}\n")
        if taken:
            dates.write(f"{offset} {taken[0]}\n")
        source.write(data)
        offset += len(data)
EOF

out=$scratch/out
if ! timeout 60 "${emulator[@]}" "$markcard" --type=jfif -q "$scratch/source.img" "$out"; then
  echo "FAILED: markcard did not carve the source"
  exit 1
fi

browser_flags=(--headless --disable-gpu --disable-quic --no-first-run
  --disable-background-networking --disable-component-update --disable-sync
  --disable-dev-shm-usage --host-resolver-rules="MAP * ~NOTFOUND"
  --virtual-time-budget=10000)
if [ "$(id -u)" = 0 ]; then browser_flags+=(--no-sandbox); fi

# browse NAME URL [FLAG]...: the page's DOM once judged in NAME.dom.html, and
# Chromium's net log in NAME.netlog.json.
browse() {
  local name=$1 url=$2
  shift 2
  if ! timeout 40 "$chromium" "${browser_flags[@]}" --user-data-dir="$(mktemp -d -p "$scratch")" \
      --log-net-log="$scratch/$name.netlog.json" "$@" --dump-dom "$url" \
      > "$scratch/$name.dom.html" 2> "$scratch/$name.log"; then
    echo "FAILED: chromium on $url"
    tail -20 "$scratch/$name.log"
    exit 1
  fi
}

# page_requests NETLOG: the URL of every request a page made for something
# not on the disk. Chromium's own background requests (its clock, updates,
# accounts) are in the log too, and fail to resolve under the resolver rules
# above; they name no initiator, where anything a page starts names the
# page's origin ("null" for a file).
page_requests() {
  python3 - "$1" << 'NETLOG'
import json, sys
try:
    log = json.load(open(sys.argv[1]))
except ValueError as error:
    print(f"unreadable net log: {error}")
    sys.exit()
start_job = log["constants"]["logEventTypes"]["URL_REQUEST_START_JOB"]
for event in log["events"]:
    params = event.get("params", {})
    if event["type"] != start_job or "url" not in params:
        continue
    if params.get("initiator") == "not an origin":
        continue
    if not params["url"].startswith(("file:", "data:", "blob:")):
        print(params.get("url"), "from", params.get("initiator"))
NETLOG
}

# The check itself: a page that asks for a picture elsewhere shows in the log.
cat > "$scratch/leaks.html" << 'EOF'
<!DOCTYPE html><html><body><img src="http://contact-sheet-test.invalid/x.png"></body></html>
EOF
browse leaks "file://$scratch/leaks.html"
if [ -z "$(page_requests "$scratch/leaks.netlog.json")" ]; then
  echo "FAILED: the net log does not show the request of a page that makes one"
  exit 1
fi

pages=("$out/index.html")
for folder_page in "$out"/[0-9]*/index.html; do pages+=("$folder_page"); done
failed=0
for state in whole incomplete; do
  browse "show_$state" "file://$out/index.html#show=$state"
done
browse order_date "file://$out/index.html#order=date"
browse order_date_whole "file://$out/0001/index.html#show=whole&order=date"
for page in "${pages[@]}"; do
  name=$(realpath --relative-to="$out" "$page" | tr / _)
  browse "$name" "file://$page"
  requests=$(page_requests "$scratch/$name.netlog.json")
  if [ -n "$requests" ]; then
    echo "FAILED: $page made requests off the machine: $requests"
    failed=1
  fi
done
browse screenshot "file://$out/index.html" --screenshot="$outputs/index.png" --window-size=1200,900
[ -s "$outputs/index.png" ] || { echo "FAILED: no screenshot"; failed=1; }

# A build without libjpeg makes no thumbnails: each photo is shown by its
# own file.
thumbnails=no
if "${emulator[@]}" "$markcard" --version | grep -q '(libjpeg)'; then thumbnails=yes; fi
THUMBNAILS=$thumbnails EXIF_DATES=${CARVE_EXIF_DATES:-yes} python3 - "$out" "$scratch" << 'EOF' || failed=1
import base64, hashlib, html.parser, os, posixpath, re, sys, urllib.parse
out, scratch = sys.argv[1], sys.argv[2]
failures = []

expected = {}
for line in open(f"{scratch}/expected.txt"):
    offset, kind = line.split()
    expected[int(offset)] = kind
taken = {}
for line in open(f"{scratch}/dates.txt"):
    offset, date = line.split(" ", 1)
    taken[int(offset)] = date.strip()
exif_dates = os.environ["EXIF_DATES"] == "yes"

class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        # Each piece: offset, decoded, its picture's src, its link, its
        # state and the word its caption shows.
        self.pieces = []
        self.judged = None
        self.texts = {}  # the text of each element with an id, and the heading
        self.in_text = None
        self.folder_counts = {}
        self.in_folder_link = None
    def handle_starttag(self, tag, attributes):
        a = dict(attributes)
        if tag == "body":
            self.judged = a.get("data-judged")
        if tag == "figure" and "piece" in a.get("class", "").split():
            self.pieces.append({"offset": int(a["data-offset"]), "decoded": a.get("data-decoded"),
                                "state": a.get("data-state"), "word": "", "date": ""})
        if tag == "a" and self.pieces and "href" not in self.pieces[-1]:
            self.pieces[-1]["href"] = a["href"]
        if tag == "img" and self.pieces and "src" not in self.pieces[-1]:
            self.pieces[-1]["src"] = a["src"]
        if tag == "div" and a.get("class") == "state":
            self.in_text = "state"
        if tag == "div" and a.get("class") == "date":
            self.in_text = "date"
        if tag == "span" and a.get("id") in ("undecoded-count", "shown-count"):
            self.in_text = a["id"]
            self.texts[self.in_text] = ""
        if tag == "h2":
            self.in_text = "h2"
            self.texts["h2"] = ""
    def handle_data(self, data):
        if self.in_text == "state":
            self.pieces[-1]["word"] += data
        elif self.in_text == "date":
            self.pieces[-1]["date"] += data
        elif self.in_text:
            self.texts[self.in_text] += data
    def handle_endtag(self, tag):
        if tag in ("span", "div", "h2"):
            self.in_text = None

def folder_index(written):
    return {folder: int(count) for folder, count in
            re.findall(r'<li[^>]*><a href="[0-9]+/index.html">([0-9]+)</a> \(([0-9]+)\)</li>', written)}

piece_files = set()
folder_sizes = {}
for folder in os.listdir(out):
    if os.path.isdir(f"{out}/{folder}"):
        for name in os.listdir(f"{out}/{folder}"):
            if name != "index.html" and os.path.isfile(f"{out}/{folder}/{name}"):
                piece_files.add(f"{folder}/{name}")
                folder_sizes[folder] = folder_sizes.get(folder, 0) + 1
if folder_index(open(f"{out}/index.html", encoding="utf-8").read()) != folder_sizes:
    failures.append(f"the folder index counts {folder_index(open(f'{out}/index.html').read())}, "
                    f"the folders hold {folder_sizes}")
thumbnails = 0

shown_on_folder_pages = []
first_page = []
for page_path in sorted({"index.html"} | {f"{d}/index.html" for d in os.listdir(out)
                                          if os.path.isfile(f"{out}/{d}/index.html")}):
    name = page_path.replace("/", "_")
    page = Page()
    page.feed(open(f"{scratch}/{name}.dom.html", encoding="utf-8").read())
    if page.judged != "all":
        failures.append(f"{page_path}: not every piece judged (data-judged={page.judged})")
    undecoded = 0
    for piece in page.pieces:
        offset, decoded = piece["offset"], piece["decoded"]
        # The DOM holds the links as written: relative to the page.
        def from_page(url):
            return posixpath.normpath(posixpath.join(posixpath.dirname(page_path),
                                                     urllib.parse.unquote(url)))
        file, picture = from_page(piece["href"]), from_page(piece["src"])
        kind = expected.get(offset)
        if kind is None:
            failures.append(f"{page_path}: {file} at {offset} starts nothing the source holds")
            continue
        if decoded != {"image": "yes", "dated": "yes", "large": "yes", "noise": "no"}[kind]:
            failures.append(f"{page_path}: {file} at {offset} ({kind}) data-decoded={decoded}")
        state = {"image": "whole", "dated": "whole", "large": "whole", "noise": "incomplete"}[kind]
        # No file system names a piece here: the only dates are those taken.
        date = f"taken {taken[offset]}" if exif_dates and offset in taken else ""
        if piece["date"] != date:
            failures.append(f"{page_path}: {file} ({kind}) shows the date '{piece['date']}', not '{date}'")
        if piece["state"] != state or piece["word"] != state:
            failures.append(f"{page_path}: {file} ({kind}) carries {piece['state']}/{piece['word']}")
        if picture != file:
            thumbnails += 1
            folder, leaf = file.split("/")
            thumbnail = f"{out}/{picture}"
            if picture != f"{folder}/thumbs/{leaf}" or not os.path.isfile(thumbnail):
                failures.append(f"{page_path}: {file} shown by {picture}, no thumbnail of it")
            elif open(thumbnail, "rb").read(3) != b"\xFF\xD8\xFF":
                failures.append(f"{page_path}: the thumbnail {picture} is no JPEG image")
            elif kind == "large" and os.path.getsize(thumbnail) * 20 > os.path.getsize(f"{out}/{file}"):
                failures.append(f"{page_path}: the thumbnail {picture} of a large photo takes "
                                f"{os.path.getsize(thumbnail)} bytes of {os.path.getsize(f'{out}/{file}')}")
        elif kind != "noise" and os.environ["THUMBNAILS"] == "yes":
            failures.append(f"{page_path}: {file} ({kind}) has no thumbnail")
        undecoded += decoded == "no"
        (first_page if page_path == "index.html" else shown_on_folder_pages).append(file)
    offsets = [piece["offset"] for piece in page.pieces]
    if offsets != sorted(offsets):
        failures.append(f"{page_path}: the pieces are not in the order of their offsets")
    if page.texts.get("undecoded-count") != str(undecoded):
        failures.append(f"{page_path}: shows {page.texts.get('undecoded-count')} undecoded, holds {undecoded}")
    folder = "0001" if page_path == "index.html" else page_path.split("/")[0]
    heading = f"Folder {folder}: {folder_sizes.get(folder)} pieces"
    if page.texts.get("h2") != heading and not page.texts.get("h2", "").startswith("Folders"):
        failures.append(f"{page_path}: heads its pieces '{page.texts.get('h2')}', not '{heading}'")
    if page_path == "index.html":
        states_on_first_page = [piece["state"] for piece in page.pieces]
    # The page as written: its policy must allow its one script.
    written = open(f"{out}/{page_path}", encoding="utf-8").read()
    scripts = re.findall(r"<script>(.*?)</script>", written, re.S)
    policy = re.search(r"script-src '(sha256-[^']*)'", written)
    digest = "sha256-" + base64.b64encode(hashlib.sha256("".join(scripts).encode()).digest()).decode()
    if len(scripts) != 1 or not policy or policy.group(1) != digest:
        failures.append(f"{page_path}: the policy does not name its script's {digest}")

def compare(what, shown, files):
    missing = sorted(files - set(shown))
    extra = sorted(set(shown) - files)
    twice = sorted({f for f in shown if shown.count(f) > 1})
    for name, names in (("misses", missing), ("shows no such file", extra), ("repeats", twice)):
        if names:
            failures.append(f"{what} {name}: {' '.join(names[:10])}"
                            + (f" and {len(names) - 10} more" if len(names) > 10 else ""))

# The first page asked by its address to show one word.
for state in ("whole", "incomplete"):
    page = Page()
    page.feed(open(f"{scratch}/show_{state}.dom.html", encoding="utf-8").read())
    if page.texts.get("shown-count") != str(states_on_first_page.count(state)):
        failures.append(f"index.html#show={state} shows {page.texts.get('shown-count')} pieces, "
                        f"{states_on_first_page.count(state)} carry the word")
# Ordered by date: the dated photos in the order they were taken, those of
# one time by offset, then every other piece by offset; beside the filter,
# the same order of the pieces it shows.
def date_order(offsets):
    dated = sorted((o for o in offsets if exif_dates and o in taken), key=lambda o: (taken[o], o))
    return dated + sorted(o for o in offsets if o not in dated)

for name, state in (("order_date", None), ("order_date_whole", "whole")):
    page = Page()
    page.feed(open(f"{scratch}/{name}.dom.html", encoding="utf-8").read())
    offsets = [piece["offset"] for piece in page.pieces]
    if len(offsets) != len(states_on_first_page) or offsets != date_order(offsets):
        failures.append(f"{name}: the pieces stand at {offsets[:12]}..., "
                        f"not at {date_order(offsets)[:12]}...")
    dated_first = [piece["date"] for piece in page.pieces[:len(taken)]]
    if exif_dates and dated_first != sorted(dated_first):
        failures.append(f"{name}: the first pieces show {dated_first}, not in the order taken")
    if state and page.texts.get("shown-count") != str(states_on_first_page.count(state)):
        failures.append(f"{name} shows {page.texts.get('shown-count')} pieces, "
                        f"{states_on_first_page.count(state)} carry the word {state}")
if thumbnails == 0 and os.environ["THUMBNAILS"] == "yes":
    failures.append("no piece is shown by a thumbnail")
if thumbnails != 0 and os.environ["THUMBNAILS"] == "no":
    failures.append("a build without libjpeg shows a piece by a thumbnail")

compare("the folder pages", shown_on_folder_pages, piece_files)
compare("the first page", first_page, {f for f in piece_files if f.startswith("0001/")})
if len(piece_files) != len(expected):
    failures.append(f"{len(piece_files)} piece files for {len(expected)} piece starts")
for failure in failures[:30]:
    print("FAILED:", failure)
if len(failures) > 30:
    print(f"FAILED: and {len(failures) - 30} more")
sys.exit(1 if failures else 0)
EOF

if [ "$failed" != 0 ]; then
  cp "$scratch"/*.dom.html "$scratch"/*.log "$outputs/" 2> /dev/null || true
  echo "FAILED: the contact sheet (DOMs and logs in $outputs)"
  exit 1
fi
echo "PASSED: ${#pages[@]} pages, every piece judged as expected, no request off the machine"
