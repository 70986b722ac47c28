#!/usr/bin/env python3
"""Tells how the file system laid each photo on a card, and what a carver
brought back whole, by class.

  count_fragments.py CARD CLUSTER PHOTOS_DIR [OUTPUT_DIR]

Each photo's clusters are found on the card by their bytes (a photo's
clusters are unique there); a photo lies in as many fragments as its runs of
consecutive clusters. With OUTPUT_DIR, counts the photos of each class that
some file under it (searched recursively) equals byte for byte.
"""
import collections
import hashlib
import os
import sys


def main():
    card_name, cluster, photos_dir = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(card_name, "rb") as card_file:
        card = card_file.read()
    where = {}
    for at in range(0, len(card) - cluster + 1, cluster):
        where.setdefault(card[at:at + cluster], at)
    classes = {}
    digests = {}
    for name in sorted(os.listdir(photos_dir)):
        with open(os.path.join(photos_dir, name), "rb") as photo_file:
            photo = photo_file.read()
        digests[hashlib.sha256(photo).hexdigest()] = name
        # The first cluster is found by a search, since a file system's data
        # area need not start on a multiple of the cluster size.
        first = card.find(photo[:cluster])
        phase = first % cluster
        runs, previous = 0, None
        for at in range(0, len(photo), cluster):
            piece = photo[at:at + cluster]
            found = card.find(piece, phase) if len(piece) < cluster else None
            if found is None:
                found = where.get(piece)
                if found is None:
                    found = card.find(piece)
            if previous is None or found != previous + cluster:
                runs += 1
            previous = found
        classes[name] = runs
    by_class = collections.Counter(min(runs, 3) for runs in classes.values())
    label = {1: "whole", 2: "in 2 fragments", 3: "in 3 or more"}
    found = collections.Counter()
    if len(sys.argv) > 4:
        for root, _, files in os.walk(sys.argv[4]):
            for file_name in files:
                with open(os.path.join(root, file_name), "rb") as out:
                    name = digests.get(hashlib.sha256(out.read()).hexdigest())
                if name is not None and name not in found:
                    found[name] = 1
    for runs in sorted(by_class):
        back = sum(1 for name in found if min(classes[name], 3) == runs)
        extra = f", {back} back whole" if len(sys.argv) > 4 else ""
        print(f"{label[runs]}: {by_class[runs]} photos{extra}")


if __name__ == "__main__":
    main()
