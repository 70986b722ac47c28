"""Checks a markcard run of --layout=folders: where each photo lies, and the sheet.

  original_folders_check.py REPORT DIR [EXPECTED]

Every piece the report names must be a file in DIR holding the bytes its
digest gives. A photo that a record names lies at the record's path, or,
where EXPECTED (lines "record's path TAB name in DIR") gives one, at that
name; a photo of a file system's root folder, and one no record names, in a
numbered folder. DIR holds no other file but the report, the sheet's pages
and the thumbnails in the thumbs folders. Every link and picture on the pages
leads to a file in DIR, and each piece is linked from a page. Prints "ok", or
what is wrong, a line each.
"""
import hashlib
import os
import re
import sys
import urllib.parse
import xml.etree.ElementTree as tree

DFXML = "{http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML}"
MARKCARD = "{urn:x-jpegcarve:markcard:1}"
NUMBERED = re.compile(r"^[0-9]{4,}/[^/]+$")
SHEET_FILE = re.compile(r'(?:href|src)="([^"#]+)"')


def as_report_writes(path):
    """A record's path of any bytes as the report holds it: a byte that is
    not UTF-8, and a control character but tab and line ends, as \\xNN."""
    text = path.decode("utf-8", errors="surrogateescape")
    out = []
    for c in text:
        if 0xDC80 <= ord(c) <= 0xDCFF:
            out.append("\\x%02X" % (ord(c) - 0xDC00))
        elif (ord(c) < 0x20 and c not in "\t\n\r") or ord(c) == 0x7F:
            out.append("\\x%02X" % ord(c))
        else:
            out.append(c)
    return "".join(out)


def expected_names(path):
    names = {}
    if path:
        with open(path, "rb") as lines:
            for line in lines:
                original, _, name = line.rstrip(b"\n").partition(b"\t")
                names[as_report_writes(original)] = os.fsdecode(name)
    return names


def check_pieces(report, folder, expected, wrong):
    pieces = []
    for piece in tree.parse(report).getroot().iter(DFXML + "fileobject"):
        name = piece.findtext(DFXML + "filename")
        if name is None or piece.find(DFXML + "byte_runs") is None:
            continue
        pieces.append(name)
        on_disk = os.path.join(folder, name)
        if not os.path.isfile(on_disk) or os.path.islink(on_disk):
            wrong.append("%r: no such file" % name)
            continue
        digest = piece.findtext(DFXML + "hashdigest")
        with open(on_disk, "rb") as photo:
            if digest and hashlib.sha256(photo.read()).hexdigest() != digest:
                wrong.append("%r: other bytes than its digest" % name)
        original = piece.find(MARKCARD + "original")
        path = None if original is None else \
            original.find(DFXML + "fileobject").findtext(DFXML + "filename")
        if path is not None and path in expected:
            want = expected[path]
        elif path is not None and "/" in path.strip("/"):
            want = path
        else:
            want = None
        if want is None and not NUMBERED.match(name):
            wrong.append("%r (of %r): not in a numbered folder" % (name, path))
        elif want is not None and name != want:
            wrong.append("%r: lies at %r, not %r" % (path, name, want))
    return pieces


def check_files(folder, pieces, wrong):
    pages = []
    for root, _, files in os.walk(folder):
        for file in files:
            relative = os.path.relpath(os.path.join(root, file), folder).replace(os.sep, "/")
            if file == "index.html":
                pages.append(relative)
            elif relative != "report.xml" and "/thumbs/" not in "/" + relative and \
                    relative not in pieces:
                wrong.append("%r: a file no record names" % relative)
    return pages


def check_sheet(folder, pages, pieces, wrong):
    linked = set()
    if "index.html" not in pages:
        wrong.append("no index.html")
    for page in pages:
        page_folder = os.path.dirname(page)
        with open(os.path.join(folder, page), encoding="utf-8") as text:
            for url in SHEET_FILE.findall(text.read()):
                if ":" in url.split("/")[0]:
                    continue
                target = os.path.normpath(os.path.join(page_folder, urllib.parse.unquote(url)))
                if target.startswith(".."):
                    wrong.append("%s: %r leads out of DIR" % (page, url))
                elif not os.path.isfile(os.path.join(folder, target)):
                    wrong.append("%s: %r leads to no file" % (page, url))
                linked.add(target.replace(os.sep, "/"))
    for piece in pieces:
        if piece not in linked:
            wrong.append("%r: on no page" % piece)


def main():
    report, folder = sys.argv[1:3]
    expected = expected_names(sys.argv[3] if len(sys.argv) > 3 else None)
    wrong = []
    pieces = check_pieces(report, folder, expected, wrong)
    pages = check_files(folder, pieces, wrong)
    check_sheet(folder, pages, pieces, wrong)
    print("\n".join(wrong) if wrong else "ok")


if __name__ == "__main__":
    main()
