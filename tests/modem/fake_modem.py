#!/usr/bin/env python3
"""A Hayes modem with a TAP paging service behind it, on stdin/stdout (socat EXEC).

Every byte received is appended to the log file given as the first argument. Answers:
OK to AT commands, CONNECT to a dial, ID= to the first CR after it, [p to the log-on,
ACK to a block whose checksum is right (NAK otherwise), ESC EOT to EOT.
With a second argument the modem only repeats that line (and CR LF) as fast as the line
takes it, still logging what it receives.
"""
import os
import select
import sys

STX, ETX, EOT, ESC, ACK, NAK = 2, 3, 4, 27, 6, 21


def checksum(data):
    s = sum(b & 0x7F for b in data) & 0xFFF
    return bytes([0x30 + (s >> 8), 0x30 + ((s >> 4) & 15), 0x30 + (s & 15)])


def flood(log, line):
    burst = (line + "\r\n").encode() * 512
    while True:
        readable, writable, _ = select.select([0], [1], [])
        if readable:
            chunk = os.read(0, 4096)
            if not chunk:
                return
            log.write(chunk)
        if writable:
            os.write(1, burst)


def main():
    log = open(sys.argv[1], "ab", buffering=0)
    if len(sys.argv) > 2:
        flood(log, sys.argv[2])
        return
    out = sys.stdout.buffer
    unit = bytearray()
    block = None
    want_id = False
    while True:
        chunk = os.read(0, 256)
        if not chunk:
            return
        log.write(chunk)
        for b in chunk:
            unit.append(b)
            if block is not None:
                block.append(b)
            if b == STX:
                block = bytearray([b])
            if b == EOT and len(unit) == 1:
                out.write(b"\x1b\x04\r")
                out.flush()
                unit.clear()
                continue
            if b != 13:
                continue
            line = bytes(unit)
            unit.clear()
            reply = b""
            if block is not None and ETX in block and block.endswith(b"\r"):
                body = bytes(block[: block.index(ETX) + 1])
                given = bytes(block[block.index(ETX) + 1: -1])
                reply = bytes([ACK]) + b"\r" if checksum(body) == given else bytes([NAK]) + b"\r"
                block = None
            elif block is not None:
                reply = b""
            elif line.lower().startswith(b"atdt"):
                want_id = True
                reply = b"CONNECT 2400\r\n"
            elif line.lower().startswith(b"at"):
                reply = b"OK\r\n"
            elif line == b"\r" and want_id:
                want_id = False
                reply = b"ID=\r"
            elif line.startswith(bytes([ESC])):
                reply = b"110 1.8\r[p\r"
            if reply:
                out.write(reply)
                out.flush()


if __name__ == "__main__":
    main()
