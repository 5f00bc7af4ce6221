#!/usr/bin/python3
"""A UECP client for the tests: sends one frame with a PS element.

The frame is built as the protocol gives it, independently of the server's
code: address, sequence counter, message field length, the message, then
the CRC (crcmod's "crc-16-genibus", high byte first), byte-stuffed
(FD 00, FD 01, FD 02 for FD, FE, FF) between FE and FF.

  uecp_client.py --port N [--udp] [--source ADDRESS] [--bad-crc]
                 [--site S] [--encoder E] --ps TEXT

Exits 0 when the frame was sent (a refused connection counts as sent: the
server may close it at once).
"""

import argparse
import socket
import sys
import time

import crcmod.predefined


def frame(message, site=0, encoder=0, sequence=0, bad_crc=False):
    address = (site << 6) | encoder
    body = bytes([address >> 8, address & 0xFF, sequence, len(message)]) + message
    crc = crcmod.predefined.mkCrcFun("crc-16-genibus")(body)
    if bad_crc:
        crc ^= 0x0001
    body += bytes([crc >> 8, crc & 0xFF])
    stuffed = bytearray([0xFE])
    for b in body:
        if b >= 0xFD:
            stuffed += bytes([0xFD, b - 0xFD])
        else:
            stuffed.append(b)
    stuffed.append(0xFF)
    return bytes(stuffed)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--udp", action="store_true")
    parser.add_argument("--source", default="127.0.0.1")
    parser.add_argument("--bad-crc", action="store_true")
    parser.add_argument("--site", type=int, default=0)
    parser.add_argument("--encoder", type=int, default=0)
    parser.add_argument("--ps", required=True)
    args = parser.parse_args()
    ps = args.ps.encode("latin-1")[:8].ljust(8, b" ")
    data = frame(bytes([0x02, 0, 0]) + ps, args.site, args.encoder, 1, args.bad_crc)
    kind = socket.SOCK_DGRAM if args.udp else socket.SOCK_STREAM
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind((args.source, 0))
        try:
            if args.udp:
                s.sendto(data, ("127.0.0.1", args.port))
            else:
                s.connect(("127.0.0.1", args.port))
                s.sendall(data)
                time.sleep(0.3)
        except (ConnectionResetError, BrokenPipeError):
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
