#!/usr/bin/env python3
"""A writable FUSE file system in memory that, as FAT, has no hard links and
no rename that refuses an existing name: link() fails with EPERM, and the
kernel refuses renameat2() with RENAME_NOREPLACE (libfuse 2 has no such
rename), so a program falls back to looking at the name before it renames.

    linkless_fs.py MOUNTPOINT [--hard-links]

With --hard-links, link() makes a hard link (both names share the bytes),
and only the rename that refuses an existing name is missing.

The server runs in the foreground and single-threaded; stop it by unmounting.
"""

import errno
import stat
import sys
import time

try:
    import fuse
except ImportError:
    # Debian installs fusepy under its own name.
    import fusepy as fuse
FUSE, FuseOSError, Operations = fuse.FUSE, fuse.FuseOSError, fuse.Operations


class LinklessFolder(Operations):
    def __init__(self, hard_links=False):
        self.hard_links = hard_links
        now = time.time()
        self.times = {"st_atime": now, "st_mtime": now, "st_ctime": now}
        self.folders = {"/"}
        self.files = {}

    def _parent_exists(self, path):
        if (path.rsplit("/", 1)[0] or "/") not in self.folders:
            raise FuseOSError(errno.ENOENT)

    def getattr(self, path, fh=None):
        if path in self.folders:
            return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2, **self.times}
        if path in self.files:
            return {"st_mode": stat.S_IFREG | 0o644, "st_nlink": 1,
                    "st_size": len(self.files[path]), **self.times}
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        prefix = path.rstrip("/") + "/"
        names = [name[len(prefix):] for name in list(self.folders) + list(self.files)
                 if name != path and name.startswith(prefix) and "/" not in name[len(prefix):]]
        return [".", ".."] + names

    def mkdir(self, path, mode):
        if path in self.folders or path in self.files:
            raise FuseOSError(errno.EEXIST)
        self._parent_exists(path)
        self.folders.add(path)

    def create(self, path, mode, fi=None):
        self._parent_exists(path)
        self.files[path] = bytearray()
        return 0

    def open(self, path, flags):
        if path not in self.files:
            raise FuseOSError(errno.ENOENT)
        return 0

    def read(self, path, size, offset, fh):
        return bytes(self.files[path][offset:offset + size])

    def write(self, path, data, offset, fh):
        content = self.files[path]
        if len(content) < offset:
            content.extend(b"\0" * (offset - len(content)))
        content[offset:offset + len(data)] = data
        return len(data)

    def truncate(self, path, length, fh=None):
        content = self.files[path]
        del content[length:]
        content.extend(b"\0" * (length - len(content)))

    def unlink(self, path):
        if path not in self.files:
            raise FuseOSError(errno.ENOENT)
        del self.files[path]

    def rmdir(self, path):
        self.folders.discard(path)

    def link(self, target, source):
        if not self.hard_links:
            raise FuseOSError(errno.EPERM)
        if source not in self.files:
            raise FuseOSError(errno.ENOENT)
        self._parent_exists(target)
        self.files[target] = self.files[source]

    def rename(self, old, new):
        # As rename(2): an existing file under the new name is replaced.
        if old not in self.files:
            raise FuseOSError(errno.ENOENT)
        self._parent_exists(new)
        self.files[new] = self.files.pop(old)

    def chmod(self, path, mode):
        return 0

    def chown(self, path, uid, gid):
        return 0

    def utimens(self, path, times=None):
        return 0


def main():
    if len(sys.argv) not in (2, 3) or sys.argv[2:] not in ([], ["--hard-links"]):
        print(f"usage: {sys.argv[0]} MOUNTPOINT [--hard-links]", file=sys.stderr)
        return 2
    FUSE(LinklessFolder(hard_links=len(sys.argv) == 3), sys.argv[1], foreground=True, nothreads=True, fsname="linkless_fs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
