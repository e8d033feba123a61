#!/usr/bin/env python3
"""A small HTTP server for the cases real servers will not make.

Serves the files of <dir>/www on 127.0.0.1 and misbehaves on purpose, by path:

  /file/NAME[?cut=N&drops=K&resume=ignore]
        NAME with byte ranges. With cut=N the first K requests (default 1) of this path and
        query close the connection after N bytes of the body although the full length was
        announced. resume=ignore answers every range request with 200 and the whole file.
  /ignore-range/NAME          200 and the whole file, whatever Range says
  /drip/NAME?chunk=N&delay_ms=M
        NAME, N bytes every M milliseconds
  /endless-binary             binary bytes with no length, 1 KiB every 20 ms, until the client goes
  /hang                       reads the request and never answers
  /icy/NAME?metaint=N&name=S&type=T&chunk=K[&align=1][&delay_ms=M]
        "ICY 200 OK" with icy-metaint N and icy-name S, then the raw bytes of NAME (which
        carry their metadata blocks) in pieces of K bytes (M milliseconds apart, default 1), or
        with align=1 each audio run and each block on its own, 5 ms apart; the connection closes
        after the last byte; refused (400) without Icy-MetaData: 1
  /big/NAME?size=N[&cut=C]
        a resource of N bytes (any size, 4 GiB and more too) with byte ranges, made by a
        generator and never stored: byte i is GENERATOR_BLOCK[i % len(GENERATOR_BLOCK)]. With
        cut=C every answer ends (the connection closes) at byte C of the resource. The Range
        header of every request is kept for /stats ("ranges", by path)
  /redirect?n=K&to=PATH       a chain of K redirects, then one to PATH
  /redirect-to?location=URL   one redirect to URL (any scheme)
  /auth-redirect?to=URL
        401 (Basic, user "fakeuser", password "fakepass") until those credentials come, then a
        redirect to URL
  /echo-auth/NAME             NAME; counts requests that carried an Authorization header
  /relay?port=P&path=PATH&capture=FILE
        relays GET PATH to 127.0.0.1:P with the client's headers and writes the raw answer to
        <dir>/FILE as well
  /stats                      JSON: requests per path and query, Authorization headers seen
  GET http://HOST/PATH (a proxy request)
        407 (Basic, user "proxyuser", password "proxypass") until Proxy-Authorization is right,
        then /PATH as above

Every answer is HTTP/1.1 with "Connection: close". The server writes its port to --port-file and
runs until it is killed.
"""

import argparse
import base64
import json
import os
import socket
import socketserver
import threading
import time
import urllib.parse

STATS_LOCK = threading.Lock()
REQUESTS = {}
AUTH_SEEN = {}
RANGES = {}
# The generator of /big/: a block whose length (a prime) is not a power of two, so a piece put at a
# wrong offset does not match.
GENERATOR_BLOCK = bytes((i * 131 + (i >> 8) * 7 + 17) % 256 for i in range(65521))
ROOT = "."


def count(table, key):
    with STATS_LOCK:
        table[key] = table.get(key, 0) + 1
        return table[key]


def content_type_of(name):
    ext = name.rsplit(".", 1)[-1].lower() if "." in name else ""
    return {
        "mp3": "audio/mpeg",
        "asx": "video/x-ms-asf",
        "m3u": "audio/x-mpegurl",
        "pls": "audio/x-scpls",
        "html": "text/html",
        "txt": "text/plain",
    }.get(ext, "application/octet-stream")


def parse_range(value, size):
    """(first, last) of a single "bytes=a-b" / "bytes=a-" range, or None."""
    if not value or not value.startswith("bytes="):
        return None
    spec = value[6:].split(",")[0].strip()
    first, _, last = spec.partition("-")
    if first == "":
        return None
    first = int(first)
    last = int(last) if last else size - 1
    if first >= size:
        return None
    return first, min(last, size - 1)


class Handler(socketserver.BaseRequestHandler):
    def setup(self):
        self.request.settimeout(30)

    def read_head(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(4096)
            if not chunk:
                return None, None
            data += chunk
            if len(data) > 65536:
                return None, None
        head = data.split(b"\r\n\r\n", 1)[0].decode("latin-1")
        lines = head.split("\r\n")
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        return lines[0], headers

    def send(self, data):
        self.request.sendall(data)

    def answer(self, status, reason, headers=(), body=b""):
        head = "HTTP/1.1 %d %s\r\n" % (status, reason)
        for name, value in headers:
            head += "%s: %s\r\n" % (name, value)
        head += "Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body)
        self.send(head.encode("latin-1") + body)

    def handle(self):
        request_line, headers = self.read_head()
        if request_line is None:
            return
        parts = request_line.split(" ")
        if len(parts) < 2:
            return
        target = parts[1]
        if target.startswith("http://"):
            self.handle_proxy(target, headers)
            return
        self.dispatch(target, headers)

    def handle_proxy(self, target, headers):
        expected = "Basic " + base64.b64encode(b"proxyuser:proxypass").decode()
        count(REQUESTS, "proxy")
        if headers.get("proxy-authorization") != expected:
            self.answer(407, "Proxy Authentication Required",
                        [("Proxy-Authenticate", 'Basic realm="fake proxy"')])
            return
        url = urllib.parse.urlsplit(target)
        path = url.path + ("?" + url.query if url.query else "")
        self.dispatch(path, headers)

    def dispatch(self, target, headers):
        count(REQUESTS, target)
        url = urllib.parse.urlsplit(target)
        query = dict(urllib.parse.parse_qsl(url.query))
        path = urllib.parse.unquote(url.path)
        if "authorization" in headers:
            count(AUTH_SEEN, path)
        if path.startswith("/file/"):
            self.serve_file(path[6:], headers, query, target)
        elif path.startswith("/ignore-range/"):
            self.serve_file(path[14:], {}, {}, target)
        elif path.startswith("/drip/"):
            self.serve_drip(path[6:], query)
        elif path == "/endless-binary":
            self.serve_endless()
        elif path == "/hang":
            time.sleep(120)
        elif path.startswith("/icy/"):
            self.serve_icy(path[5:], headers, query)
        elif path.startswith("/big/"):
            self.serve_big(path, headers, query)
        elif path == "/redirect":
            n = int(query.get("n", "0"))
            to = query.get("to", "/")
            location = to if n <= 0 else "/redirect?" + urllib.parse.urlencode({"n": n - 1, "to": to})
            self.answer(302, "Found", [("Location", location)])
        elif path == "/redirect-to":
            self.answer(302, "Found", [("Location", query.get("location", "/"))])
        elif path == "/auth-redirect":
            expected = "Basic " + base64.b64encode(b"fakeuser:fakepass").decode()
            if headers.get("authorization") != expected:
                self.answer(401, "Unauthorized", [("WWW-Authenticate", 'Basic realm="fake"')])
            else:
                self.answer(302, "Found", [("Location", query.get("to", "/"))])
        elif path.startswith("/echo-auth/"):
            self.serve_file(path[11:], headers, {}, target)
        elif path == "/relay":
            self.relay(headers, query)
        elif path == "/stats":
            with STATS_LOCK:
                body = json.dumps({"requests": REQUESTS, "auth_seen": AUTH_SEEN, "ranges": RANGES}).encode()
            self.answer(200, "OK", [("Content-Type", "application/json")], body)
        else:
            self.answer(404, "Not Found")

    def load(self, name):
        path = os.path.join(ROOT, "www", os.path.basename(name))
        with open(path, "rb") as f:
            return f.read()

    def serve_file(self, name, headers, query, key):
        try:
            data = self.load(name)
        except OSError:
            self.answer(404, "Not Found")
            return
        size = len(data)
        rng = None if query.get("resume") == "ignore" else parse_range(headers.get("range"), size)
        if rng:
            first, last = rng
            body = data[first:last + 1]
            status = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes %d-%d/%d\r\n" % (first, last, size)
        else:
            body = data
            status = "HTTP/1.1 200 OK\r\n"
        head = status + "Content-Type: %s\r\nAccept-Ranges: bytes\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % (
            content_type_of(name), len(body))
        self.send(head.encode("latin-1"))
        cut = query.get("cut")
        if cut is not None:
            drops = int(query.get("drops", "1"))
            if count(REQUESTS, "drop:" + key) <= drops:
                self.send(body[:int(cut)])
                time.sleep(0.05)
                self.request.shutdown(socket.SHUT_RDWR)
                return
        self.send(body)

    def serve_drip(self, name, query):
        data = self.load(name)
        chunk = int(query.get("chunk", "100"))
        delay = int(query.get("delay_ms", "50")) / 1000.0
        head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(data)
        self.send(head.encode("latin-1"))
        for i in range(0, len(data), chunk):
            self.send(data[i:i + chunk])
            time.sleep(delay)

    def serve_endless(self):
        self.send(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n")
        block = bytes((i * 37 + 11) % 256 for i in range(1024))
        while True:
            self.send(block)
            time.sleep(0.02)

    def serve_icy(self, name, headers, query):
        if headers.get("icy-metadata") != "1":
            self.answer(400, "Bad Request")
            return
        data = self.load(name)
        head = "ICY 200 OK\r\nicy-name: %s\r\nicy-metaint: %s\r\nContent-Type: %s\r\n\r\n" % (
            query.get("name", "Fake Radio"), query.get("metaint", "8192"), query.get("type", "audio/mpeg"))
        self.send(head.encode("utf-8"))
        if query.get("align") == "1":
            metaint = int(query.get("metaint", "8192"))
            i = 0
            while i < len(data):
                self.send(data[i:i + metaint])
                i += metaint
                time.sleep(0.005)
                if i < len(data):
                    length = 1 + data[i] * 16
                    self.send(data[i:i + length])
                    i += length
                    time.sleep(0.005)
            return
        chunk = int(query.get("chunk", "1000"))
        delay = int(query.get("delay_ms", "1")) / 1000.0
        for i in range(0, len(data), chunk):
            self.send(data[i:i + chunk])
            time.sleep(delay)

    def serve_big(self, path, headers, query):
        size = int(query.get("size", "0"))
        with STATS_LOCK:
            RANGES.setdefault(path, []).append(headers.get("range", ""))
        rng = parse_range(headers.get("range"), size)
        if rng:
            first, last = rng
            status = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes %d-%d/%d\r\n" % (first, last, size)
        else:
            first, last = 0, size - 1
            status = "HTTP/1.1 200 OK\r\n"
        head = status + "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % (
            last + 1 - first)
        self.send(head.encode("latin-1"))
        end = last + 1
        if "cut" in query:
            end = min(end, int(query["cut"]))
        n = len(GENERATOR_BLOCK)
        doubled = GENERATOR_BLOCK + GENERATOR_BLOCK
        at = first
        while at < end:
            piece = min(end - at, n)
            offset = at % n
            try:
                self.send(doubled[offset:offset + piece])
            except OSError:
                return
            at += piece
        if end < last + 1:
            time.sleep(0.05)
            self.request.shutdown(socket.SHUT_RDWR)

    def relay(self, headers, query):
        upstream = socket.create_connection(("127.0.0.1", int(query["port"])), timeout=30)
        head = "GET %s HTTP/1.0\r\n" % query.get("path", "/")
        for name, value in headers.items():
            if name in ("host", "connection", "range"):
                continue
            head += "%s: %s\r\n" % (name, value)
        head += "Host: 127.0.0.1:%s\r\nConnection: close\r\n\r\n" % query["port"]
        upstream.sendall(head.encode("latin-1"))
        capture = os.path.join(ROOT, os.path.basename(query.get("capture", "capture.bin")))
        with open(capture, "wb") as out:
            while True:
                try:
                    chunk = upstream.recv(4096)
                except OSError:
                    break
                if not chunk:
                    break
                out.write(chunk)
                out.flush()
                try:
                    self.send(chunk)
                except OSError:
                    break
        upstream.close()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global ROOT
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    ROOT = args.dir
    server = Server(("127.0.0.1", 0), Handler)
    port = server.server_address[1]
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.rename(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
