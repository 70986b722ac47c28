"""Checks the original names in a markcard report against what fls lists.

  original_names_check.py REPORT DIR BODY [ORIGINALS]

BODY is `fls -rp -m /` of the source (mactime's body format). Every named
photo must carry a path that fls lists, deleted as fls says, with fls's size
and modification time, and the photo's file in DIR must carry that path's
file name (with a copy number where two share it) and that modification time;
where ORIGINALS is given, a named photo's bytes must be those of the file at
that path under ORIGINALS. Prints the number of photos
named and the paths, one a line, then "ok" or what is wrong.
"""
import calendar
import os
import re
import sys
import time
import xml.etree.ElementTree as tree

DFXML = "{http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML}"
MARKCARD = "{urn:x-jpegcarve:markcard:1}"


def listed(body_path):
    entries = {}
    with open(body_path, encoding="utf-8", errors="surrogateescape") as body:
        for line in body:
            fields = line.rstrip("\n").split("|")
            if len(fields) != 11 or "($FILE_NAME)" in fields[1]:
                continue
            path, deleted = fields[1], False
            if path.endswith(" (deleted)"):
                path, deleted = path[: -len(" (deleted)")], True
            entries.setdefault(path.lstrip("/"), []).append(
                (deleted, int(fields[6]), int(fields[8])))
    return entries


def main():
    report, folder, body = sys.argv[1:4]
    originals = sys.argv[4] if len(sys.argv) > 4 else None
    entries = listed(body)
    wrong = []
    named = []
    for piece in tree.parse(report).getroot().iter(DFXML + "fileobject"):
        original = piece.find(MARKCARD + "original")
        if original is None:
            continue
        record = original.find(DFXML + "fileobject")
        path = record.findtext(DFXML + "filename")
        deleted = original.get("record") == "deleted"
        size = int(record.findtext(DFXML + "filesize"))
        named.append(path)
        fits = [e for e in entries.get(path, []) if e[0] == deleted and e[1] == size]
        if not fits:
            wrong.append("%s: fls lists no %s file of %d bytes there" %
                         (path, "deleted" if deleted else "live", size))
            continue
        piece_path = os.path.join(folder, piece.findtext(DFXML + "filename"))
        stem, extension = os.path.splitext(os.path.basename(path))
        copy = re.escape(stem) + r"( \([1-9][0-9]*\))?" + re.escape(extension)
        if not re.fullmatch(copy, os.path.basename(piece_path)):
            wrong.append("%s: its photo is named %s" % (path, piece_path))
        mtime = record.findtext(DFXML + "mtime")
        if mtime is not None:
            seconds = calendar.timegm(time.strptime(mtime, "%Y-%m-%dT%H:%M:%SZ"))
            if all(e[2] != seconds for e in fits):
                wrong.append("%s: modification time %s, fls says %s" %
                             (path, mtime, [e[2] for e in fits]))
            if int(os.stat(piece_path).st_mtime) != seconds:
                wrong.append("%s: its photo's file has another modification time" % path)
        if originals is not None:
            piece_bytes = open(piece_path, "rb").read()
            original_path = os.path.join(originals, path)
            if not os.path.exists(original_path) or open(original_path, "rb").read() != piece_bytes:
                wrong.append("%s: the photo's bytes are not that file's" % path)
    print(len(named))
    for path in sorted(named):
        print(path)
    print("ok" if not wrong else "\n".join(wrong))


main()
