#!/usr/bin/env python3
"""Scores what a carver made of a card of bench/make_density_card.py against
the card's manifest.

  score_card.py MANIFEST markcard DIR   markcard's DIR/report.xml
  score_card.py MANIFEST files DIR      every file under DIR, by its SHA-256
  score_card.py MANIFEST check CARD     that the card holds what MANIFEST says

Prints one line of seven fields:
  whole_recovered whole_planted whole_lost joined two_fragment_planted
  wrong_joins false_complete
whole_recovered: photos planted whole that came back with exactly their
bytes; joined: photos planted in two fragments that came back with exactly
theirs. For markcard: a wrong join is a piece marked reassembled whose bytes
are no planted photo's; a false complete is a piece not marked incomplete,
not reassembled, whose bytes are no planted photo's (a whole photo's, or the
joined bytes of one in two fragments). A piece that a reassembled one
replaces counts for nothing, since markcard removed it. Its report may end
early (a run stopped or timed out): the records up to there count. Peers
mark nothing, so every file they write is one they give as a photo: a file
whose bytes are no planted photo's is a false complete, and wrong joins
are "-". With --list, the photos lost and the false pieces follow, one a
line.
"""
import hashlib
import os
import re
import sys

# The report's own records, two spaces in: a record may hold the file
# system's record of the original file as a fileobject of its own, deeper in.
RECORD = re.compile(r"^  <fileobject>\n(.*?)^  </fileobject>\n", re.S | re.M)
FILENAME = re.compile(r"<filename[^>]*>(.*?)</filename>", re.S)
SHA256 = re.compile(r'<hashdigest type="sha256">([0-9a-f]{64})</hashdigest>')
REPLACES = re.compile(r'<markcard:reassembled replaces="([^"]*)"')
OFFSET = re.compile(r'img_offset="(\d+)"')


def read_manifest(path):
    photos = []
    with open(path) as manifest:
        for line in manifest:
            if line.startswith("#") or line.startswith("kind\t"):
                continue
            kind, length, sha256, runs = line.rstrip("\n").split("\t")[:4]
            photos.append({"kind": kind, "length": int(length), "sha256": sha256, "runs": runs})
    return photos


def file_sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def markcard_pieces(folder):
    """(name, sha256, reassembled, incomplete, first offset) of each piece
    that stands in DIR at the end of the run."""
    with open(os.path.join(folder, "report.xml"), encoding="utf-8", errors="replace") as report:
        text = report.read()
    records = []
    replaced = set()
    for match in RECORD.finditer(text):
        body = match.group(1)
        name = FILENAME.search(body).group(1)
        sha = SHA256.search(body)
        # A run with --no-hash names no digest: the piece's file tells it.
        digest = sha.group(1) if sha else file_sha256(os.path.join(folder, name))
        replaces = REPLACES.search(body)
        if replaces:
            replaced.add(replaces.group(1))
        offset = OFFSET.search(body)
        records.append((name, digest, replaces is not None, "<markcard:incomplete" in body,
                        int(offset.group(1)) if offset else -1))
    return [record for record in records if record[0] not in replaced]


def file_pieces(folder):
    pieces = []
    for place, _, names in os.walk(folder):
        for name in sorted(names):
            path = os.path.join(place, name)
            if os.path.isfile(path) and not os.path.islink(path):
                pieces.append((os.path.relpath(path, folder), file_sha256(path), False, False, -1))
    return pieces


def score(photos, pieces, marks):
    planted = {}
    for photo in photos:
        planted.setdefault(photo["sha256"], photo)
    found = set()
    wrong_joins, false_complete = [], []
    for name, digest, reassembled, incomplete, offset in pieces:
        photo = planted.get(digest)
        if photo is not None and photo["kind"] in ("whole", "two-fragment"):
            found.add(digest)
            continue
        if incomplete:
            continue
        (wrong_joins if reassembled else false_complete).append((name, offset))
    whole = [p for p in photos if p["kind"] == "whole"]
    two = [p for p in photos if p["kind"] == "two-fragment"]
    whole_back = sum(1 for p in whole if p["sha256"] in found)
    joined = sum(1 for p in two if p["sha256"] in found)
    fields = [whole_back, len(whole), len(whole) - whole_back, joined, len(two),
              len(wrong_joins) if marks else "-", len(false_complete)]
    lost = [p for p in whole + two if p["sha256"] not in found]
    return fields, lost, wrong_joins, false_complete


def check_card(photos, card_path):
    """The runs of each whole or two-fragment photo, read in order, hold
    its bytes; each run starts on a cluster; no two runs overlap."""
    faults = 0
    spans = []
    with open(card_path, "rb") as card:
        for photo in photos:
            runs = [tuple(int(n) for n in run.split("+")) for run in photo["runs"].split(",")]
            spans += runs
            if photo["kind"] not in ("whole", "two-fragment"):
                continue
            digest = hashlib.sha256()
            for offset, length in runs:
                card.seek(offset)
                digest.update(card.read(length))
            if digest.hexdigest() != photo["sha256"]:
                print("not on the card: %s %s" % (photo["kind"], photo["runs"]))
                faults += 1
    spans.sort()
    for (start, length), (next_start, _) in zip(spans, spans[1:]):
        if start + length > next_start:
            print("runs overlap at %d" % next_start)
            faults += 1
    print("%d photos, %d faults" % (len(photos), faults))
    return faults


def main():
    args = [a for a in sys.argv[1:] if a != "--list"]
    if len(args) != 3 or args[1] not in ("markcard", "files", "check"):
        sys.exit(__doc__)
    manifest, tool, folder = args
    photos = read_manifest(manifest)
    if tool == "check":
        sys.exit(1 if check_card(photos, folder) else 0)
    marks = tool == "markcard"
    pieces = markcard_pieces(folder) if marks else file_pieces(folder)
    fields, lost, wrong_joins, false_complete = score(photos, pieces, marks)
    print(" ".join(str(f) for f in fields))
    if "--list" in sys.argv:
        for photo in lost:
            print("lost %s %s %s" % (photo["kind"], photo["runs"], photo["sha256"]))
        for name, offset in wrong_joins:
            print("wrong join %s at %d" % (name, offset))
        for name, offset in false_complete:
            print("false complete %s at %d" % (name, offset))


if __name__ == "__main__":
    main()
