#!/usr/bin/env python3
"""A scripted whois server: port, a directory of replies, a file that records each query.

Each connection's query line (its bytes up to and including the line feed) is appended to the
record file. The reply is the file <dir>/<query>.reply, else <dir>/default.reply. A query file
<query>.delay holds seconds to wait before replying; <query>.drip holds seconds between lines
(a line is sent, then the next after that pause, for ever, until the client goes).
"""
import os
import socket
import socketserver
import sys
import time

PORT = int(sys.argv[1])
DIR = sys.argv[2]
RECORD = sys.argv[3]


def read(name):
    path = os.path.join(DIR, name)
    if os.path.isfile(path):
        with open(path, "rb") as f:
            return f.read()
    return None


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        data = b""
        self.request.settimeout(30)
        try:
            while not data.endswith(b"\n") and len(data) < 4096:
                chunk = self.request.recv(1)
                if not chunk:
                    break
                data += chunk
        except OSError:
            return
        with open(RECORD, "ab") as f:
            f.write(data)
        query = data.strip().decode("latin-1")
        delay = read(query + ".delay")
        if delay:
            time.sleep(float(delay))
        drip = read(query + ".drip")
        try:
            if drip:
                n = 0
                while True:
                    self.request.sendall(b"line %d\r\n" % n)
                    n += 1
                    time.sleep(float(drip))
            reply = read(query + ".reply")
            if reply is None:
                reply = read("default.reply") or b""
            self.request.sendall(reply)
        except OSError:
            pass


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


with Server(("127.0.0.1", PORT), Handler) as server:
    print("listening", flush=True)
    server.serve_forever()
