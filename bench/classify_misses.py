#!/usr/bin/env python3
"""Tells, for each photo in two fragments on a card of
bench/make_density_card.py that markcard did not join, what markcard's
report says of it and where its rest lay.

  classify_misses.py MANIFEST DIR

DIR holds markcard's report.xml. One line per photo missed: its head's
offset, its rest's offset, the clusters between them (and whether a whole
photo lies there), the piece the head came out in and how the report tells
it (joined, incomplete with the reason markcard:not_joined gives,
ambiguous with its candidates, not fully searched, or no piece at all),
then a count of the lines by that telling.
"""
import collections
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from score_card import RECORD, FILENAME, SHA256, REPLACES, OFFSET, read_manifest  # noqa: E402

NOT_JOINED = re.compile(r'<markcard:not_joined piece="([^"]*)" why="([^"]*)"/>')
AMBIGUOUS = re.compile(r'<markcard:ambiguous_join piece="([^"]*)" candidates="([^"]*)"/>')
NOT_SEARCHED = re.compile(r'<markcard:not_searched piece="([^"]*)"/>')


def runs_of(photo):
    return [tuple(int(n) for n in run.split("+")) for run in photo["runs"].split(",")]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    photos = read_manifest(sys.argv[1])
    cluster = 4096
    with open(sys.argv[1]) as manifest:
        match = re.search(r" cluster (\d+)", manifest.readline())
        if match:
            cluster = int(match.group(1))
    with open(os.path.join(sys.argv[2], "report.xml"), encoding="utf-8", errors="replace") as f:
        text = f.read()
    pieces = {}
    by_offset = collections.defaultdict(list)
    for match in RECORD.finditer(text):
        body = match.group(1)
        name = FILENAME.search(body).group(1)
        sha = SHA256.search(body)
        offset = OFFSET.search(body)
        piece = {"name": name, "sha256": sha.group(1) if sha else "",
                 "reassembled": REPLACES.search(body) is not None,
                 "incomplete": "<markcard:incomplete" in body,
                 "offset": int(offset.group(1)) if offset else -1}
        pieces[name] = piece
        by_offset[piece["offset"]].append(piece)
    why = dict(NOT_JOINED.findall(text))
    ambiguous = dict(AMBIGUOUS.findall(text))
    not_searched = set(NOT_SEARCHED.findall(text))
    digests = {p["sha256"] for p in pieces.values()}
    starts = sorted((runs_of(p)[0][0], p) for p in photos)
    counts = collections.Counter()
    for photo in photos:
        if photo["kind"] != "two-fragment" or photo["sha256"] in digests:
            continue
        (head, head_length), (rest, rest_length) = runs_of(photo)[:2]
        gap = (rest - head - head_length) // cluster
        inside = [p["kind"] for at, p in starts if head < at < rest]
        head_pieces = [p for p in by_offset.get(head, []) if not p["reassembled"]]
        if not head_pieces:
            telling = "no-piece"
        else:
            name = head_pieces[0]["name"]
            if name in ambiguous:
                telling = "ambiguous"
            elif name in not_searched:
                telling = "not-searched"
            elif name in why:
                telling = why[name]
            elif not head_pieces[0]["incomplete"]:
                telling = "complete"
            else:
                telling = "incomplete, no reason"
        counts[telling] += 1
        extra = (" candidates " + ambiguous[head_pieces[0]["name"]]
                 if head_pieces and head_pieces[0]["name"] in ambiguous else "")
        print("head %d+%d rest %d+%d gap %d clusters (%s) length %d: %s%s" %
              (head, head_length, rest, rest_length, gap, ",".join(inside) or "filler",
               photo["length"], telling, extra))
    for telling, count in counts.most_common():
        print("%4d %s" % (count, telling))


if __name__ == "__main__":
    main()
