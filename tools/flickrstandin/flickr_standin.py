#!/usr/bin/env python3
"""A stand-in for the Flickr web API on 127.0.0.1, for the tests.

Answers flickr.auth.getFrob, flickr.auth.getToken, the photo upload,
flickr.photos.getSizes and flickr.photos.geo.setLocation. Every api_sig is
checked with its own MD5, the multipart body of an upload is parsed by its
own parser, and every request is written as one JSON line to the log.

Fault switches, set with GET /control?fault=<name>&on=<method|all>:
  compact   replies without white space between elements
  error     a failure reply (stat="fail")
  silent    the connection closes without a reply
  pieces    the reply is sent in small pieces with pauses
  nomedium  the size list lacks "Medium"
  many      the size list has twelve entries, "Medium" as the tenth
  huge      a good reply padded with a comment of 3 MiB
  endless   a reply without length that streams bytes until the client leaves
  trickle   a good reply sent one byte every 0.2 s
  hang      the connection stays open for 30 s without a byte of reply (or
            until the client leaves)
  redirect  a redirect to the same service under another host name
  sameredirect  a redirect to another path of the same host
  badid     frob, token and photo id with characters the service never uses
  none      (the default) indented replies as the service gives them
GET /control?user=<name>&nsid=<id>&fullname=<text> sets the account that the
next token belongs to; GET /control?reset=1 clears the switches.

A reply that endless, trickle or hang holds back is logged when it ends, as
{"held": <fault>, "on": <method>, "client_left": <bool>}: whether the
client hung up before the stand-in was done with it.
"""
import argparse
import hashlib
import json
import os
import select
import sys
import threading
import time
import urllib.parse
from xml.sax.saxutils import escape
from http.server import BaseHTTPRequestHandler

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pyshared"))
from loopback import serve  # noqa: E402

STATE = {
    "faults": {},  # method -> fault name
    "frobs": set(),
    "tokens": {},  # token -> user dict
    "photos": {},
    "next": 1,
    "user": {"nsid": "12037949754@N01", "username": "Bees", "fullname": "Cal Henderson"},
}
LOCK = threading.Lock()
ARGS = None

SHORT = {
    "flickr.auth.getFrob": "getFrob",
    "flickr.auth.getToken": "getToken",
    "flickr.photos.getSizes": "getSizes",
    "flickr.photos.geo.setLocation": "setLocation",
    "upload": "upload",
}


def signature_ok(params, skip=("api_sig",)):
    text = ARGS.secret + "".join(k + v for k, v in sorted(params.items()) if k not in skip)
    return hashlib.md5(text.encode("utf-8")).hexdigest() == params.get("api_sig", "")


def parse_multipart(content_type, body):
    """Parts of a multipart/form-data body, in order: (headers, value)."""
    boundary = None
    for piece in content_type.split(";")[1:]:
        key, _, value = piece.strip().partition("=")
        if key.lower() == "boundary":
            boundary = value.strip().strip('"')
    if not boundary:
        raise ValueError("no boundary")
    delim = b"--" + boundary.encode("ascii")
    if not body.startswith(delim):
        raise ValueError("body does not start with the boundary")
    parts = []
    rest = body[len(delim):]
    while True:
        if rest.startswith(b"--"):
            if rest[2:] not in (b"\r\n", b""):
                raise ValueError("bytes after the closing boundary")
            return parts
        if not rest.startswith(b"\r\n"):
            raise ValueError("boundary not followed by CR LF")
        rest = rest[2:]
        end = rest.find(b"\r\n" + delim)
        if end < 0:
            raise ValueError("part without end")
        part, rest = rest[:end], rest[end + 2 + len(delim):]
        head, sep, value = part.partition(b"\r\n\r\n")
        if not sep:
            raise ValueError("part without header end")
        headers = {}
        for line in head.split(b"\r\n"):
            name, _, val = line.decode("utf-8").partition(":")
            headers[name.strip().lower()] = val.strip()
        parts.append((headers, value))


def disposition(headers):
    out = {}
    for piece in headers.get("content-disposition", "").split(";")[1:]:
        key, _, value = piece.strip().partition("=")
        out[key] = value.strip('"')
    return out


def jpeg_size(data):
    """Width and height from a JPEG's start-of-frame marker, or None."""
    if not data.startswith(b"\xff\xd8"):
        return None
    i = 2
    while i + 9 < len(data):
        if data[i] != 0xFF:
            return None
        marker = data[i + 1]
        length = int.from_bytes(data[i + 2:i + 4], "big")
        if marker in (0xC0, 0xC1, 0xC2):
            return (int.from_bytes(data[i + 7:i + 9], "big"),
                    int.from_bytes(data[i + 5:i + 7], "big"))
        i += 2 + length
    return None


def rsp(inner):
    return '<?xml version="1.0" encoding="utf-8" ?>\n<rsp stat="ok">\n' + inner + "</rsp>\n"


def fail(code, msg):
    return ('<?xml version="1.0" encoding="utf-8" ?>\n<rsp stat="fail">\n'
            '\t<err code="%d" msg="%s" />\n</rsp>\n' % (code, msg))


def compact(xml):
    return "".join(line.strip() for line in xml.splitlines())


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):  # quiet
        pass

    def record(self, entry):
        with LOCK, open(ARGS.log, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def reply(self, method, xml):
        fault = STATE["faults"].get(method) or STATE["faults"].get("all")
        if fault == "silent":
            self.close_connection = True
            return
        if fault == "compact":
            xml = compact(xml)
        if fault == "endless":
            self.send_response(200)
            self.send_header("Content-Type", "text/xml; charset=utf-8")
            self.end_headers()
            chunk = b"<rsp>" + b" " * 65536
            left = False
            try:
                for _ in range(16384):  # 1 GiB at most
                    self.wfile.write(chunk)
            except OSError:
                left = True
            self.held(fault, method, left)
            self.close_connection = True
            return
        if fault == "huge":
            xml = xml.replace("<rsp", "<!--" + " " * (3 << 20) + "-->\n<rsp", 1)
        data = xml.encode("utf-8")
        if fault == "trickle":
            self.send_response(200)
            self.send_header("Content-Type", "text/xml; charset=utf-8")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            left = False
            try:
                for i in range(len(data)):
                    self.wfile.write(data[i:i + 1])
                    self.wfile.flush()
                    time.sleep(0.2)
            except OSError:
                left = True
            self.held(fault, method, left)
            self.close_connection = True
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/xml; charset=utf-8")
        if fault != "pieces":
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if fault == "pieces":
            self.wfile.flush()
            for i in range(0, len(data), 7):
                self.wfile.write(data[i:i + 7])
                self.wfile.flush()
                time.sleep(0.002)
        else:
            self.wfile.write(data)
        self.close_connection = True

    def redirected(self, method, url, to_path):
        """Answers with a redirect when that fault is on; the second path
        is served without one."""
        fault = STATE["faults"].get(method) or STATE["faults"].get("all")
        if fault not in ("redirect", "sameredirect"):
            return False
        target = to_path + ("?" + url.query if url.query else "")
        if fault == "redirect":
            target = "http://localhost:%d%s" % (self.server.server_address[1], target)
        self.record({"method": method, "redirect": target})
        self.send_response(302)
        self.send_header("Location", target)
        self.send_header("Content-Length", "0")
        self.end_headers()
        self.close_connection = True
        return True

    def held(self, fault, method, client_left):
        """Logs how a reply held back ended."""
        self.record({"held": fault, "on": method, "client_left": client_left})

    def hung(self, method):
        """With the hang fault on, holds the connection for 30 s without
        handling the request or sending a byte; a client that hangs up
        meanwhile ends it."""
        fault = STATE["faults"].get(method) or STATE["faults"].get("all")
        if fault != "hang":
            return False
        end = time.monotonic() + 30
        left = False
        while not left and time.monotonic() < end:
            wait = max(0.0, end - time.monotonic())
            ready, _, _ = select.select([self.connection], [], [], wait)
            if ready:
                try:
                    left = not self.connection.recv(65536)
                except OSError:
                    left = True
        self.held(fault, method, left)
        self.close_connection = True
        return True

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        params = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        if url.path == "/control":
            with LOCK:
                if "reset" in params:
                    STATE["faults"].clear()
                if "fault" in params:
                    STATE["faults"][params.get("on", "all")] = params["fault"]
                for key in ("user", "nsid", "fullname"):
                    if key in params:
                        STATE["user"]["username" if key == "user" else key] = params[key]
            data = b"ok"
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            return
        if url.path not in ("/services/rest/", "/services/rest2/"):
            self.send_error(404)
            return
        method = SHORT.get(params.get("method", ""), params.get("method", ""))
        if url.path == "/services/rest/" and self.redirected(method, url, "/services/rest2/"):
            return
        if self.hung(method):
            return
        sig_ok = signature_ok(params)
        self.record({"method": method, "params": params, "sig_ok": sig_ok, "query": url.query})
        fault = STATE["faults"].get(method) or STATE["faults"].get("all")
        if params.get("api_key") != ARGS.key:
            return self.reply(method, fail(100, "Invalid API Key"))
        if not sig_ok:
            return self.reply(method, fail(96, "Invalid signature"))
        if fault == "error":
            return self.reply(method, fail(99, "Insufficient permissions"))
        getattr(self, "rest_" + method, self.rest_unknown)(method, params, fault)

    def rest_unknown(self, method, params, fault):
        self.reply(method, fail(112, "Method not found"))

    def rest_getFrob(self, method, params, fault):
        with LOCK:
            frob = "7215760%04d-frob" % STATE["next"]
            if fault == "badid":
                frob += "&perms=delete"  # never a frob's character
            STATE["next"] += 1
            STATE["frobs"].add(frob)
        self.reply(method, rsp("\t<frob>%s</frob>\n" % escape(frob)))

    def rest_getToken(self, method, params, fault):
        with LOCK:
            if params.get("frob") not in STATE["frobs"]:
                return self.reply(method, fail(108, "Invalid frob"))
            STATE["frobs"].discard(params["frob"])
            token = "45-76598454353455-%04d" % STATE["next"]
            if fault == "badid":
                token += "&x=../"  # never a token's character
            STATE["next"] += 1
            user = dict(STATE["user"])
            STATE["tokens"][token] = user
        self.reply(method, rsp(
            '\t<auth>\n\t\t<token>%s</token>\n\t\t<perms>write</perms>\n'
            '\t\t<user nsid="%s" username="%s" fullname="%s" />\n\t</auth>\n'
            % (escape(token), user["nsid"], user["username"], user["fullname"])))

    def rest_getSizes(self, method, params, fault):
        if params.get("auth_token") not in STATE["tokens"]:
            return self.reply(method, fail(98, "Invalid auth token"))
        pid = params.get("photo_id", "")
        if pid not in STATE["photos"]:
            return self.reply(method, fail(1, "Photo not found"))
        labels = ["Square", "Thumbnail", "Small", "Medium", "Large", "Original"]
        if fault == "nomedium":
            labels.remove("Medium")
        if fault == "many":
            labels = ["Square", "Large Square", "Thumbnail", "Small", "Small 320", "Medium 640",
                      "Medium 800", "Large", "Large 1600", "Medium", "Large 2048", "Original"]
        rows = "".join(
            '\t\t<size label="%s" width="%d" height="%d" '
            'source="http://farm1.static.example/%s_%d.jpg" '
            'url="http://www.example/photos/bees/%s/sizes/%d/" media="photo" />\n'
            % (label, 100 * (i + 1), 75 * (i + 1), pid, i, pid, i)
            for i, label in enumerate(labels))
        self.reply(method, rsp('\t<sizes canblog="1" canprint="1" candownload="1">\n' + rows
                               + "\t</sizes>\n"))

    def rest_setLocation(self, method, params, fault):
        if params.get("auth_token") not in STATE["tokens"]:
            return self.reply(method, fail(98, "Invalid auth token"))
        if params.get("photo_id") not in STATE["photos"]:
            return self.reply(method, fail(1, "Photo not found"))
        self.reply(method, rsp(""))

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if url.path not in ("/services/upload/", "/services/upload2/"):
            self.send_error(404)
            return
        if url.path == "/services/upload/" and self.redirected("upload", url, "/services/upload2/"):
            return
        if self.hung("upload"):
            return
        entry = {"method": "upload", "content_type": self.headers.get("Content-Type", "")}
        try:
            parts = parse_multipart(entry["content_type"], body)
        except ValueError as e:
            entry["error"] = str(e)
            self.record(entry)
            return self.reply("upload", fail(5, "Filetype was not recognised"))
        fields, names = {}, []
        for headers, value in parts:
            d = disposition(headers)
            names.append(d.get("name", ""))
            if d.get("name") == "photo":
                entry["filename"] = d.get("filename")
                entry["photo_type"] = headers.get("content-type")
                entry["photo_size"] = len(value)
                entry["photo_md5"] = hashlib.md5(value).hexdigest()
                entry["photo_dims"] = jpeg_size(value)
            else:
                fields[d.get("name", "")] = value.decode("utf-8")
        entry["parts"] = names
        entry["params"] = fields
        entry["sig_ok"] = signature_ok(fields)
        self.record(entry)
        fault = STATE["faults"].get("upload") or STATE["faults"].get("all")
        if fields.get("api_key") != ARGS.key:
            return self.reply("upload", fail(100, "Invalid API Key"))
        if not entry["sig_ok"]:
            return self.reply("upload", fail(96, "Invalid signature"))
        if fields.get("auth_token") not in STATE["tokens"]:
            return self.reply("upload", fail(98, "Invalid auth token"))
        if "photo" not in names:
            return self.reply("upload", fail(2, "No photo specified"))
        if fault == "error":
            return self.reply("upload", fail(6, "User exceeded upload limit"))
        with LOCK:
            pid = "%d" % (2636 + STATE["next"])
            if fault == "badid":
                pid += "&photo_id=1"  # never a photo id's character
            STATE["next"] += 1
            STATE["photos"][pid] = entry.get("filename")
        self.reply("upload", rsp("\t<photoid>%s</photoid>\n" % escape(pid)))


def main():
    global ARGS
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--portfile", help="the port chosen is written here once listening")
    p.add_argument("--log", default=os.devnull)
    p.add_argument("--key", required=True)
    p.add_argument("--secret", required=True)
    ARGS = p.parse_args()
    serve(Handler, ARGS.port, ARGS.portfile, print_port=not ARGS.portfile)
    return 0


if __name__ == "__main__":
    sys.exit(main())
