#!/usr/bin/env python3
"""A read-only FUSE file system of one file, backed by an image on disk,
whose chosen byte ranges cannot be read: the reader's read() fails with a
real kernel EIO, as on a card or disk with bad sectors.

    unreadable_fs.py IMAGE MOUNTPOINT [--name NAME] [--unreadable START-END]...
                     [--rate BYTES_PER_SECOND] [--stats FILE]

A read behaves as a disk's does: a request that starts before the first bad
byte it touches delivers the good bytes before it (a short read); a request
that starts inside a bad range fails with EIO. With direct I/O the kernel
hands a short reply on to the reader as a short read(), so a reader sees
every good byte before a bad range, then EIO on its next read() there.

The file is opened with direct I/O: no page cache and no read-ahead lie
between the reader and this server, so each read() of the reader becomes
requests here (of 128 KiB each with libfuse 2 and pages of 4 KiB), and the
bytes counted here are the bytes the reader asked for and got.

--rate holds the delivered rate at or below the given bytes per second, as a
slow card reader would. --stats names a file that receives lines
"delivered_bytes N", "read_requests N" and "failed_requests N"; it is
rewritten at most every half second while reads go on, and once more when the
file system is unmounted.

The server runs in the foreground and single-threaded; stop it by unmounting.
"""

import argparse
import ctypes
import errno
import os
import stat
import sys
import time

try:
    import fuse
except ImportError:
    # Debian installs fusepy under its own name.
    import fusepy as fuse
FUSE, FuseOSError, Operations = fuse.FUSE, fuse.FuseOSError, fuse.Operations

STATS_INTERVAL_SECONDS = 0.5


def parse_range(text):
    """START-END, END exclusive; each in any base int() reads (0x10000)."""
    try:
        start_text, end_text = text.split("-", 1)
        start, end = int(start_text, 0), int(end_text, 0)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not START-END: {text!r}")
    if not 0 <= start < end:
        raise argparse.ArgumentTypeError(f"empty or negative range: {text!r}")
    return (start, end)


class RateLimit:
    """Gives each delivery the time it takes at the rate: a delivery waits
    until the bytes before it have had their time. The time the reader and
    the kernel take between requests counts towards that wait, else the
    rate would fall short of the limit by their share; but an idle pause
    earns at most CATCH_UP_SECONDS of burst, and the first delivery none, so
    over a run and over any stretch of some seconds the rate stays at the
    limit or below it."""

    CATCH_UP_SECONDS = 0.005

    def __init__(self, bytes_per_second):
        self.bytes_per_second = bytes_per_second
        self.ready_at = None

    def wait_for(self, byte_count):
        if not self.bytes_per_second:
            return
        now = time.monotonic()
        if self.ready_at is None:
            self.ready_at = now
        self.ready_at = (max(self.ready_at, now - self.CATCH_UP_SECONDS) +
                         byte_count / self.bytes_per_second)
        if self.ready_at > now:
            time.sleep(self.ready_at - now)


class Stats:
    def __init__(self, path):
        self.path = path
        self.delivered_bytes = 0
        self.read_requests = 0
        self.failed_requests = 0
        self.written_at = 0.0

    def write(self):
        if not self.path:
            return
        text = (f"delivered_bytes {self.delivered_bytes}\n"
                f"read_requests {self.read_requests}\n"
                f"failed_requests {self.failed_requests}\n")
        # Whole or not at all: a reader never sees half a file.
        partial = self.path + ".partial"
        with open(partial, "w") as out:
            out.write(text)
        os.replace(partial, self.path)
        self.written_at = time.monotonic()

    def write_now_and_then(self):
        if time.monotonic() - self.written_at >= STATS_INTERVAL_SECONDS:
            self.write()


class UnreadableImage(Operations):
    # Times in nanoseconds, the form fusepy asks for (none is set here).
    use_ns = True

    def __init__(self, image, name, unreadable, rate, stats):
        self.image_fd = os.open(image, os.O_RDONLY)
        self.size = os.fstat(self.image_fd).st_size
        self.file_path = "/" + name
        self.unreadable = sorted(unreadable)
        self.rate_limit = RateLimit(rate)
        self.stats = stats
        self.mounted_at = time.time_ns()

    def first_bad_byte(self, start, end):
        """The first unreadable byte in [start, end), or None."""
        for bad_start, bad_end in self.unreadable:
            if bad_start < end and start < bad_end:
                return max(bad_start, start)
        return None

    def getattr(self, path, fi=None):
        times = {"st_atime": self.mounted_at, "st_mtime": self.mounted_at,
                 "st_ctime": self.mounted_at}
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o555, "st_nlink": 2, **times}
        if path == self.file_path:
            return {"st_mode": stat.S_IFREG | 0o444, "st_nlink": 1,
                    "st_size": self.size, **times}
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", self.file_path[1:]]

    def open(self, path, fi):
        if path != self.file_path:
            raise FuseOSError(errno.ENOENT)
        if fi.flags & os.O_ACCMODE != os.O_RDONLY:
            raise FuseOSError(errno.EROFS)
        fi.direct_io = 1
        fi.keep_cache = 0
        return 0

    def read(self, path, size, offset, fi):
        self.stats.read_requests += 1
        end = min(offset + size, self.size)
        if offset >= end:
            return b""
        bad = self.first_bad_byte(offset, end)
        if bad == offset:
            self.stats.failed_requests += 1
            self.stats.write_now_and_then()
            raise FuseOSError(errno.EIO)
        if bad is not None:
            end = bad
        self.rate_limit.wait_for(end - offset)
        data = os.pread(self.image_fd, end - offset, offset)
        self.stats.delivered_bytes += len(data)
        self.stats.write_now_and_then()
        return data

    def destroy(self, path):
        self.stats.write()


class fuse_conn_info(ctypes.Structure):
    """The head of libfuse 2's connection record, up to the wanted
    capabilities."""
    _fields_ = [("proto_major", ctypes.c_uint), ("proto_minor", ctypes.c_uint),
                ("async_read", ctypes.c_uint), ("max_write", ctypes.c_uint),
                ("max_readahead", ctypes.c_uint), ("capable", ctypes.c_uint),
                ("want", ctypes.c_uint)]


FUSE_CAP_ASYNC_DIO = 1 << 15


class SynchronousDirectIo(FUSE):
    """With asynchronous direct I/O the kernel sends the requests of one
    read() at once and fails the whole read() when any of them fails, which
    would hide the good bytes before a bad range. libfuse 2 asks for it
    nowhere; this keeps it off should the library offer it."""

    def init(self, conn):
        if conn and fuse._libfuse.fuse_version() < 30:
            info = ctypes.cast(conn, ctypes.POINTER(fuse_conn_info)).contents
            info.want &= ~FUSE_CAP_ASYNC_DIO
        return super().init(conn)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("image")
    parser.add_argument("mountpoint")
    parser.add_argument("--name", default="source.img")
    parser.add_argument("--unreadable", type=parse_range, action="append", default=[],
                        metavar="START-END")
    parser.add_argument("--rate", type=int, default=0, metavar="BYTES_PER_SECOND")
    parser.add_argument("--stats", default="")
    args = parser.parse_args()

    stats = Stats(os.path.abspath(args.stats) if args.stats else "")
    stats.write()
    image = UnreadableImage(args.image, args.name, args.unreadable, args.rate, stats)
    try:
        SynchronousDirectIo(image, args.mountpoint, raw_fi=True, foreground=True,
                            nothreads=True, ro=True, fsname="unreadable_fs")
    finally:
        stats.write()
    return 0


if __name__ == "__main__":
    sys.exit(main())
