#!/usr/bin/env python3
"""A small MMS-over-HTTP (MMSH) server for the stream reader's Windows Media tests.

Serves the ASF files of <dir>/www on 127.0.0.1 the way a Windows Media server streams them:
a request without "xPlayStrm=1" in its Pragma headers gets the ASF header (the header object and
the Data Object's head) as one $H chunk; a play request gets the $H chunk, then each data packet
of the file as one $D chunk, then $E.
A "stream-time=MS" Pragma of a play request starts at the first packet sent at or after MS.

  /NAME[?drop=N|stall=N]
                   NAME; with drop=N a play request is cut after N data packets (no $E), with
                   stall=N the server falls silent after N data packets (for 60 s)
  /refuse/...      403 Forbidden
  /stats           JSON: the path and Pragma lines of every request, in order

Requests that are not HTTP (the binary MMS protocol) are closed at once. Every answer closes the
connection. The server writes its port to --port-file and runs until it is killed.
"""

import argparse
import json
import os
import socket
import socketserver
import struct
import threading
import time
import urllib.parse

ROOT = "."
LOCK = threading.Lock()
REQUESTS = []

ASF_HEADER = bytes.fromhex("3026b2758e66cf11a6d900aa0062ce6c")
FILE_PROPERTIES = bytes.fromhex("a1dcab8c47a9cf118ee400c00c205365")
DATA_OBJECT = bytes.fromhex("3626b2758e66cf11a6d900aa0062ce6c")


def split_asf(blob):
    """(header bytes with the Data Object's head, packet size, [packets]) of an ASF file."""
    if blob[:16] != ASF_HEADER:
        raise ValueError("no ASF header")
    header_size = struct.unpack_from("<Q", blob, 16)[0]
    header = blob[:header_size]
    pos = header.find(FILE_PROPERTIES)
    if pos < 0:
        raise ValueError("no file properties")
    packet_size = struct.unpack_from("<I", header, pos + 92)[0]
    data = header_size
    if blob[data:data + 16] != DATA_OBJECT:
        raise ValueError("no data object")
    count = struct.unpack_from("<Q", blob, data + 40)[0]
    first = data + 50
    packets = [blob[first + i * packet_size:first + (i + 1) * packet_size] for i in range(count)]
    return blob[:first], packet_size, [p for p in packets if len(p) == packet_size]


def send_time(packet):
    """Send time (ms) of a data packet, from its payload parsing information."""
    pos = 0
    flags = packet[0]
    if flags & 0x80:
        pos += 1 + (flags & 0x0F)
        flags = packet[pos]
    pos += 2  # length type flags and property flags
    sizes = (0, 1, 2, 4)
    pos += sizes[(flags >> 5) & 3] + sizes[(flags >> 1) & 3] + sizes[(flags >> 3) & 3]
    return struct.unpack_from("<I", packet, pos)[0]


def chunk(kind, seq, body):
    length = len(body) + 8
    return kind + struct.pack("<HIBBH", length, seq, 0, 0x0C if kind == b"$H" else 0, length) + body


class Handler(socketserver.BaseRequestHandler):
    def read_head(self):
        data = b""
        while b"\r\n\r\n" not in data:
            piece = self.request.recv(4096)
            if not piece:
                return None
            data += piece
            if len(data) >= 3 and not data[:3].isalpha():
                return None  # the binary MMS protocol
            if len(data) > 65536:
                return None
        return data.split(b"\r\n\r\n", 1)[0].decode("latin-1")

    def send(self, data):
        self.request.sendall(data)

    def answer(self, status, reason, content_type, body=b""):
        head = (f"HTTP/1.0 {status} {reason}\r\nServer: Cougar/9.01.01.3814\r\n"
                f"Content-Type: {content_type}\r\nPragma: no-cache,client-id=3320437311\r\n"
                "Cache-Control: no-cache\r\nConnection: close\r\n\r\n")
        self.send(head.encode("latin-1") + body)

    def handle(self):
        head = self.read_head()
        if head is None or not head.startswith(("GET ", "POST ")):
            return
        lines = head.split("\r\n")
        target = lines[0].split(" ")[1]
        pragmas = [l.split(":", 1)[1].strip() for l in lines[1:] if l.lower().startswith("pragma:")]
        parsed = urllib.parse.urlsplit(target)
        if parsed.path == "/stats":
            with LOCK:
                body = json.dumps(REQUESTS).encode()
            self.answer(200, "OK", "application/json", body)
            return
        with LOCK:
            REQUESTS.append({"path": target, "pragma": pragmas})
        if parsed.path.startswith("/refuse/"):
            self.answer(403, "Forbidden", "text/html", b"<html>Forbidden</html>")
            return
        name = os.path.basename(urllib.parse.unquote(parsed.path))
        try:
            with open(os.path.join(ROOT, "www", name), "rb") as f:
                header, _, packets = split_asf(f.read())
        except (OSError, ValueError):
            self.answer(404, "Not Found", "text/html", b"<html>Not Found</html>")
            return
        playing = any("xPlayStrm=1" in p for p in pragmas)
        if not playing:
            self.answer(200, "OK", "application/vnd.ms.wms-hdr.asfv1", chunk(b"$H", 0, header))
            return
        query = urllib.parse.parse_qs(parsed.query)
        drop = int(query["drop"][0]) if "drop" in query else None
        stall = int(query["stall"][0]) if "stall" in query else None
        start_ms = 0
        for p in pragmas:
            for item in p.split(","):
                key, _, value = item.strip().partition("=")
                if key == "stream-time" and value.isdigit():
                    start_ms = int(value)
        self.answer(200, "OK", "application/x-mms-framed", chunk(b"$H", 0, header))
        seq = 1
        for packet in packets:
            if send_time(packet) < start_ms:
                continue
            if drop is not None and seq > drop:
                return
            if stall is not None and seq > stall:
                time.sleep(60)
                return
            self.send(chunk(b"$D", seq, packet))
            seq += 1
        self.send(b"$E" + struct.pack("<HI", 4, 0))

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
        f.write(str(port))
    os.replace(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
