#!/usr/bin/env python3
"""The least a host can do to fetch a band's stored data: the yardstick for
wrendesk-cli's download time.

It finds the band's device file, opens the pseudo-terminal it names, and sends
the requests the download sends, one at a time, each after the previous reply:
the connection check 0x0C, the storage information 0x23, for each kind the
content requests 0x24 (as many as the band's chunk count says) and the end
0x25. It checks each reply's checksum and code, keeps nothing and writes no
file.

usage: minimal_host.py DEVICE_DIR   (prints "<seconds> <bytes>")
"""
import glob
import os
import struct
import sys
import termios
import time
import tty

HOST_ID = b"WrenDkPC"
KIND_CODES = (0, 1, 2, 4)


def frame(code, payload):
    body = bytes([code]) + payload
    return b"\x7e" + struct.pack("<H", len(body)) + body + struct.pack("<H", sum(body) & 0xFFFF)


class Band:
    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        termios.tcflush(self.fd, termios.TCIOFLUSH)
        self.buf = bytearray()

    def ask(self, code, payload=HOST_ID):
        os.write(self.fd, frame(code, payload))
        while True:
            start = self.buf.find(b"\x7d")
            if start >= 0 and len(self.buf) - start >= 3:
                length = struct.unpack_from("<H", self.buf, start + 1)[0]
                end = start + 3 + length + 2
                if len(self.buf) >= end:
                    body = bytes(self.buf[start + 3:start + 3 + length])
                    (checksum,) = struct.unpack_from("<H", self.buf, start + 3 + length)
                    del self.buf[:end]
                    if checksum != sum(body) & 0xFFFF or body[0] != code + 0x40:
                        raise SystemExit("bad reply to 0x%02X" % code)
                    return body[1:]
            self.buf += os.read(self.fd, 65536)


def main():
    files = sorted(glob.glob(os.path.join(sys.argv[1], "*.device")))
    if not files:
        raise SystemExit("no band in " + sys.argv[1])
    fields = dict(line.split("=", 1) for line in open(files[0]).read().splitlines() if "=" in line)
    t0 = time.monotonic()
    band = Band(fields["path"])
    band.ask(0x0C, bytes([1, 0, 0]))
    info = band.ask(0x23)
    received = 0
    for index, kind in enumerate(KIND_CODES):
        length, _, chunks = struct.unpack_from("<IHH", info, 8 * index)
        if length:
            offset = 0
            for _ in range(max(chunks, 1)):
                data = band.ask(0x24, bytes([kind]) + struct.pack("<I", offset) + bytes(8))
                offset += len(data)
            received += offset
        band.ask(0x25, bytes([kind]) + bytes(11))
    print("%.3f %d" % (time.monotonic() - t0, received))


if __name__ == "__main__":
    main()
