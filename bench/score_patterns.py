#!/usr/bin/env python3
"""Scores what a carver made of a card of bench/make_pattern_card.py.

  score_patterns.py DIR markcard OUT   markcard's OUT/report.xml
  score_patterns.py DIR files OUT      every .jpg file under OUT

Prints one line of nine fields:
  whole photos joined fragmented same_picture wrong broken thumbnails backwards
whole: photos that came back byte for byte, of photos on the card; joined:
those of them the file system fragmented, of fragmented. Every other piece
that claims to be a photo (for markcard, one its report does not mark
incomplete; for a peer, every file it writes) is decoded by djpeg and its
pixels compared with the photos': same_picture, the pixels of a photo in
other bytes; wrong, a piece djpeg decodes without a complaint to pixels that
are no photo's, a photo that is not one (a wrong join); broken, a piece
djpeg complains of. A piece that is a photo's Exif thumbnail byte for byte
counts as a thumbnail only. backwards: the photos with a fragment that lies
before the one it follows.
"""
import hashlib
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from score_card import file_sha256, markcard_pieces  # noqa: E402


def decode(path):
    """The SHA-256 of the pixels djpeg decodes, and whether it decoded them
    without a warning or an error."""
    result = subprocess.run(["djpeg", "-ppm", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    clean = result.returncode == 0 and not result.stderr
    return hashlib.sha256(result.stdout).hexdigest(), clean


def read_truth(folder):
    photos = []
    with open(os.path.join(folder, "photos.tsv")) as truth:
        next(truth)
        for line in truth:
            name, _, sha256, thumbnail, fragments, backwards = line.rstrip("\n").split("\t")
            photos.append({"name": name, "sha256": sha256, "thumbnail": thumbnail,
                           "fragments": int(fragments), "backwards": backwards == "yes"})
    return photos


def claimed_pieces(tool, out):
    """(path, sha256, claims) of each piece the tool left."""
    if tool == "markcard":
        return [(os.path.join(out, name), digest, not incomplete)
                for name, digest, _, incomplete, _ in markcard_pieces(out)]
    pieces = []
    for place, _, names in os.walk(out):
        for name in sorted(names):
            path = os.path.join(place, name)
            if name.lower().endswith(".jpg") and os.path.isfile(path):
                pieces.append((path, file_sha256(path), True))
    return pieces


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in ("markcard", "files"):
        sys.exit(__doc__)
    folder, tool, out = sys.argv[1:]
    photos = read_truth(folder)
    by_sha = {photo["sha256"]: photo for photo in photos}
    thumbnails = {photo["thumbnail"] for photo in photos if photo["thumbnail"] != "-"}
    pixels = {decode(os.path.join(folder, "photos", photo["name"]))[0] for photo in photos}
    found = set()
    same_picture = wrong = broken = thumbnail_count = 0
    for path, digest, claims in claimed_pieces(tool, out):
        if digest in by_sha:
            found.add(digest)
            continue
        if digest in thumbnails:
            thumbnail_count += 1
            continue
        if not claims:
            continue
        picture, clean = decode(path)
        if picture in pixels and clean:
            same_picture += 1
        elif clean:
            wrong += 1
        else:
            broken += 1
    fragmented = [photo for photo in photos if photo["fragments"] > 1]
    print(len(found), len(photos), sum(1 for photo in fragmented if photo["sha256"] in found),
          len(fragmented), same_picture, wrong, broken, thumbnail_count,
          sum(1 for photo in photos if photo["backwards"]))


if __name__ == "__main__":
    main()
