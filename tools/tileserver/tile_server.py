#!/usr/bin/env python3
"""A tile server on 127.0.0.1 that keeps to the rules OpenStreetMap's tile
servers enforce, for the web map tests and screenshots.

GET /<z>/<x>/<y>.png answers
  403  without a Referer, or with no User-Agent or a generic one (a browser's
       or an HTTP library's own, naming no program)
  429  when more than --rate tiles were asked for within one second
  200  a 256 x 256 PNG tile otherwise, light green in a checkerboard of two
       shades with a darker edge, cacheable for a week, with an ETag
  304  instead of the tile when the request names its ETag (If-None-Match)
GET /count answers the number of tile requests so far (all answers counted).
GET /repeats answers how many tile requests asked again for a tile this
server had already sent whole (a tile a cache should have kept).
GET /control?status=<code> answers every tile request with that status from
now on (0 goes back to the rules above); GET /control?reset=1 also sets the
count back to 0 and drops the switches below.
GET /control?redirect=<base> answers every tile request with 302 to
<base>/moved/<z>/<x>/<y>.png (empty: no more); /moved/... tiles are served
as the others and never sent on. With permanent=1 the answer is a 301,
cacheable for a week.
GET /control?etag=0 sends tiles without an ETag from now on (1: with it
again).
GET /control?size=<bytes> makes every tile that many bytes (a real tile with
a padding chunk, or a PNG signature and zeros when that is too small for
one; 0: the real tiles); with unsized=1 the answer names no length and ends
by closing the connection; with hold=1 the body is held back after the
headers until the client hangs up (or a minute has passed).
GET /body answers how many bytes of such tiles' bodies were sent so far.
GET /control?html=<content type> answers every tile with an HTML page
labelled with that type, cacheable for a year (empty: tiles again).
GET /control?gzip=<bytes> sends every tile gzip-encoded (Content-Encoding:
gzip), cacheable for a week, inflating to a tile of that many bytes (padded
as for size=); the body sent stays small (about a thousandth of a large
padding), so 512 MB inflated is about half a megabyte sent. 0: plain tiles
again.
GET /control?loop=1 answers every tile request with 302 to /again/<tile>,
and that with 302 back to the tile, for ever (0: no more).
GET /control?location=<value> answers every tile request but /moved/...
with 302 and that Location as it is, "{path}" standing for the tile's path
(relative ones too: "../../moved{path}"); with bare=1 the 302 names no
Location at all. An empty value and no bare: no more.
GET /control?deflate=1 sends the gzip= tiles zlib-wrapped with
Content-Encoding: deflate instead (each made whole in memory: sizes near
the tile cap, not the gzip's hundreds of megabytes).
GET /control?chunked=1 sends sized and encoded tiles in chunks
(Transfer-Encoding: chunked), naming no length (0: with their length again).
GET /control?trickle=<ms> sends every tile's body one byte every <ms>
milliseconds, until it is whole or the client hangs up (0: at once again).
The chosen port is printed on the first line of the output (and written to
--portfile when given).
"""
import argparse
import os
import re
import select
import socket
import struct
import sys
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pyshared"))
from loopback import serve  # noqa: E402

GENERIC_AGENTS = ("mozilla/", "python-", "python/", "curl/", "wget/", "java/", "go-http-client",
                  "okhttp", "libwww", "qt/", "qtwebengine/", "axios/", "node-fetch")
LOCK = threading.Lock()
FRESH = {"status": 0, "times": [], "redirect": "", "permanent": False, "size": 0,
         "unsized": False, "hold": False, "html": "", "etag": True, "gzip": 0, "loop": False,
         "location": "", "bare": False, "deflate": False, "chunked": False,
         "trickle": 0}
STATE = dict(FRESH, count=0, sent=set(), repeats=0, body=0)
WEEK = 7 * 86400
YEAR = 365 * 86400
# How long a held body waits for the client to hang up.
HOLD_SECONDS = 60
HTML_PAGE = (b"<!DOCTYPE html>\n<html><head><title>Maintenance</title></head>\n"
             b"<body><p>The tile service is down for maintenance.</p></body></html>\n")
ARGS = None
TILES = {}
GZIPPED = {}
DEFLATED = {}
# The zeros of a gzip-encoded padding are deflated a mebibyte at a time.
ZERO_BLOCK = 1 << 20


def png(width, height, rows):
    raw = b"".join(b"\0" + row for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 6)) +
            chunk(b"IEND", b""))


def tile(shade):
    if shade in TILES:
        return TILES[shade]
    fill = (196, 228, 186) if shade == 0 else (176, 214, 168)
    edge = (120, 160, 112)
    rows = []
    for y in range(256):
        row = bytearray()
        for x in range(256):
            row += bytes(edge if x == 0 or y == 0 else fill)
        rows.append(bytes(row))
    TILES[shade] = png(256, 256, rows)
    return TILES[shade]


def padded_tile(size):
    """A tile of exactly size bytes: the real tile with an ancillary chunk
    of padding before its end, which any PNG reader passes over; a PNG
    signature and zeros when size is too small for that."""
    whole = tile(0)
    pad = size - len(whole) - 12
    if pad < 0:
        return whole[:8] + b"\0" * max(0, size - 8)
    kind = b"paDd"
    body = kind + b"\0" * pad
    end = whole[-12:]  # the IEND chunk
    return (whole[:-12] + struct.pack(">I", pad) + body +
            struct.pack(">I", zlib.crc32(body)) + end)


def crc32_combine(crc1, crc2, len2):
    """The CRC-32 of A followed by B from crc1 = CRC(A), crc2 = CRC(B) and
    len2 = len(B), without reading either (zlib's crc32_combine)."""
    def times(mat, vec):
        out, i = 0, 0
        while vec:
            if vec & 1:
                out ^= mat[i]
            vec >>= 1
            i += 1
        return out

    def square(mat):
        return [times(mat, mat[n]) for n in range(32)]

    op = [0xEDB88320] + [1 << n for n in range(31)]  # one zero bit
    for _ in range(3):
        op = square(op)  # then two, four, eight: one zero byte
    while len2 > 0:
        if len2 & 1:
            crc1 = times(op, crc1)
        len2 >>= 1
        op = square(op)
    return crc1 ^ crc2


def zeros_crc(n):
    """The CRC-32 of n zero bytes, by doubling from a block's."""
    whole, rest = divmod(n, ZERO_BLOCK)
    crc = 0
    block, step = zlib.crc32(b"\0" * ZERO_BLOCK), ZERO_BLOCK
    while whole:
        if whole & 1:
            crc = crc32_combine(crc, block, step)
        block = crc32_combine(block, block, step)
        step *= 2
        whole >>= 1
    return crc32_combine(crc, zlib.crc32(b"\0" * rest), rest)


def gzipped_tile(size):
    """A gzip stream that inflates to the padded tile of size bytes. Its
    zeros are deflated once a block, each block ending in a full flush so
    that the same compressed block can stand for every one of them."""
    if size in GZIPPED:
        return GZIPPED[size]
    whole = tile(0)
    pad = size - len(whole) - 12
    if pad < ZERO_BLOCK:
        d = zlib.compressobj(9, zlib.DEFLATED, 31)
        GZIPPED[size] = d.compress(padded_tile(size)) + d.flush()
        return GZIPPED[size]
    kind = b"paDd"
    head = whole[:-12] + struct.pack(">I", pad) + kind
    blocks, rest = divmod(pad, ZERO_BLOCK)
    body_crc = crc32_combine(zlib.crc32(kind), zeros_crc(pad), pad)
    tail = b"\0" * rest + struct.pack(">I", body_crc) + whole[-12:]
    d = zlib.compressobj(9, zlib.DEFLATED, -15)
    first = d.compress(head) + d.flush(zlib.Z_FULL_FLUSH)
    block = d.compress(b"\0" * ZERO_BLOCK) + d.flush(zlib.Z_FULL_FLUSH)
    last = d.compress(tail) + d.flush()
    crc = crc32_combine(zlib.crc32(head), zeros_crc(blocks * ZERO_BLOCK), blocks * ZERO_BLOCK)
    crc = crc32_combine(crc, zlib.crc32(tail), len(tail))
    header = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff"
    trailer = struct.pack("<II", crc, size & 0xFFFFFFFF)
    GZIPPED[size] = header + first + block * blocks + last + trailer
    return GZIPPED[size]


def deflated_tile(size):
    """A zlib stream (Content-Encoding: deflate) that inflates to the padded
    tile of size bytes."""
    if size not in DEFLATED:
        DEFLATED[size] = zlib.compress(padded_tile(size), 9)
    return DEFLATED[size]


def generic(agent):
    a = agent.strip().lower()
    return not a or a.startswith(GENERIC_AGENTS)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle(self):
        # A client that hangs up (a fetch that stopped reading, a redirect
        # whose answer was not wanted) ends its connection, nothing more.
        try:
            super().handle()
        except (ConnectionResetError, BrokenPipeError):
            self.close_connection = True

    def send(self, status, body=b"", kind="text/plain", cache=0, headers=(), sized=True,
             counted=False, hold=False, chunked=False, trickle=0):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif sized:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        if cache:
            self.send_header("Cache-Control", "max-age=%d" % cache)
        for name, value in headers:
            self.send_header(name, value)
        if counted:
            # A small send buffer of our own: what the count says was sent
            # has gone to the client, not into this side's buffer.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 16384)
        self.end_headers()
        try:
            self.wfile.flush()
            if hold and self.client_gone():
                self.close_connection = True
                return False
            if trickle:
                for at in range(len(body)):
                    self.wfile.write(body[at:at + 1])
                    self.wfile.flush()
                    if self.client_gone(trickle / 1000.0):
                        self.close_connection = True
                        return False
                return True
            # In pieces, each counted once the system took it.
            for at in range(0, len(body), 65536):
                piece = body[at:at + 65536]
                if chunked:
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                else:
                    self.wfile.write(piece)
                if counted:
                    with LOCK:
                        STATE["body"] += len(piece)
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
            return False
        return True

    def client_gone(self, seconds=HOLD_SECONDS):
        """Waits until the client hangs up (true) or the seconds pass."""
        sock = self.connection
        ready, _, _ = select.select([sock], [], [], seconds)
        if not ready:
            return False
        try:
            return sock.recv(1, socket.MSG_PEEK) == b""
        except OSError:
            return True

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/count":
            with LOCK:
                n = STATE["count"]
            self.send(200, b"%d\n" % n)
            return
        if url.path == "/repeats":
            with LOCK:
                n = STATE["repeats"]
            self.send(200, b"%d\n" % n)
            return
        if url.path == "/body":
            with LOCK:
                n = STATE["body"]
            self.send(200, b"%d\n" % n)
            return
        if url.path == "/control":
            # An empty value is a value: "redirect=" stops redirecting.
            q = urllib.parse.parse_qs(url.query, keep_blank_values=True)

            def number(name):
                return int(q[name][0] or 0)

            def flag(name):
                return q.get(name, ["0"])[0] == "1"

            with LOCK:
                if "status" in q:
                    STATE["status"] = number("status")
                if "redirect" in q:
                    STATE["redirect"] = q["redirect"][0]
                    STATE["permanent"] = flag("permanent")
                if "etag" in q:
                    STATE["etag"] = q["etag"][0] != "0"
                if "size" in q:
                    STATE["size"] = number("size")
                    STATE["unsized"] = flag("unsized")
                    STATE["hold"] = flag("hold")
                if "html" in q:
                    STATE["html"] = q["html"][0]
                if "gzip" in q:
                    STATE["gzip"] = number("gzip")
                    if STATE["gzip"]:
                        gzipped_tile(STATE["gzip"])  # made now, not while a tile is asked for
                if "loop" in q:
                    STATE["loop"] = flag("loop")
                if "location" in q or "bare" in q:
                    STATE["location"] = q.get("location", [""])[0]
                    STATE["bare"] = flag("bare")
                if "deflate" in q:
                    STATE["deflate"] = flag("deflate")
                if "chunked" in q:
                    STATE["chunked"] = flag("chunked")
                if "trickle" in q:
                    STATE["trickle"] = number("trickle")
                if "reset" in q:
                    STATE.update(FRESH, count=0, sent=set(), repeats=0, body=0)
            self.send(200, b"ok\n")
            return
        m = re.fullmatch(r"(/moved|/again)?/(\d+)/(\d+)/(\d+)\.png", url.path)
        if not m:
            self.send(404, b"not found\n")
            return
        moved = m.group(1) == "/moved"
        again = m.group(1) == "/again"
        z, x, y = (int(v) for v in m.groups()[1:])
        now = time.monotonic()
        with LOCK:
            STATE["count"] += 1
            if url.path in STATE["sent"]:
                STATE["repeats"] += 1
            forced = STATE["status"]
            redirect, permanent = STATE["redirect"], STATE["permanent"]
            size, unsized, hold = STATE["size"], STATE["unsized"], STATE["hold"]
            etag, html = STATE["etag"], STATE["html"]
            gzipped, loop = STATE["gzip"], STATE["loop"]
            location, bare = STATE["location"], STATE["bare"]
            deflate, chunked = STATE["deflate"], STATE["chunked"]
            trickle = STATE["trickle"]
            STATE["times"] = [t for t in STATE["times"] if now - t < 1.0] + [now]
            too_fast = len(STATE["times"]) > ARGS.rate
        if forced:
            self.send(forced, b"status %d\n" % forced)
        elif loop:
            # Round between the tile's address and another, for ever.
            back = url.path[len("/again"):] if again else "/again" + url.path
            self.send(302, b"moved\n", headers=[("Location", back)])
        elif (location or bare) and not moved:
            self.send(302, b"moved\n",
                      headers=[] if bare else [("Location", location.replace("{path}", url.path))])
        elif redirect and not moved:
            self.send(301 if permanent else 302, b"moved\n", cache=WEEK if permanent else 0,
                      headers=[("Location", "%s/moved%s" % (redirect, url.path))])
        elif not self.headers.get("Referer", "").strip():
            self.send(403, b"Access blocked: Referer is required\n")
        elif generic(self.headers.get("User-Agent", "")):
            self.send(403, b"Access blocked: please name your application in the User-Agent\n")
        elif too_fast:
            self.send(429, b"Too many requests\n")
        elif z > 19 or x >= (1 << z) or y >= (1 << z):
            self.send(404, b"no such tile\n")
        elif html:
            self.send(200, HTML_PAGE, html, cache=YEAR)
        elif gzipped:
            self.send(200, deflated_tile(gzipped) if deflate else gzipped_tile(gzipped),
                      "image/png", cache=WEEK, counted=True, chunked=chunked,
                      headers=[("Content-Encoding", "deflate" if deflate else "gzip")])
        elif size:
            self.send(200, padded_tile(size), "image/png", sized=not unsized, counted=True,
                      hold=hold, chunked=chunked)
        else:
            shade = (x + y) % 2
            tag = '"tile-%d"' % shade
            if etag and self.headers.get("If-None-Match", "").strip() == tag:
                self.send(304, b"", "image/png", cache=WEEK, headers=[("ETag", tag)])
            else:
                if self.send(200, tile(shade), "image/png", cache=WEEK,
                             headers=[("ETag", tag)] if etag else [], trickle=trickle):
                    with LOCK:
                        STATE["sent"].add(url.path)


def main():
    global ARGS
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--rate", type=int, default=400, help="tiles per second before 429")
    p.add_argument("--portfile", help="the port chosen is written here once listening")
    ARGS = p.parse_args()
    serve(Handler, ARGS.port, ARGS.portfile, print_port=True)


if __name__ == "__main__":
    main()
