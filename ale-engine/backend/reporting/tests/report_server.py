#!/usr/bin/python3
# The outside services of the activity reports and the version check, on
# 127.0.0.1: every request is printed as one line,
#   REQ <tab> method <tab> path <tab> User-Agent <tab> Content-Type <tab> body
#       <tab> the form's fields as Python's own parser decodes them (JSON)
# (bodies of form posts hold no tab or line feed), and answered as scripted
# by its path:
#   /files/NAME     200 with the bytes of NAME in the folder given
#   /status/CODE    that status, with a short body
#   /redirect/NAME  302 to /files/NAME
#   /hang/...       never answered (the connection stays open)
#   anything else   200 "ok"
# The first line out is "listening PORT".
import http.server
import json
import urllib.parse
import os
import sys
import threading

folder = sys.argv[1]
hang = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, body):
        fields = [self.command, self.path, self.headers.get("User-Agent", ""),
                  self.headers.get("Content-Type", ""), body.decode("latin-1"),
                  json.dumps(urllib.parse.parse_qsl(body.decode("latin-1"),
                                                    keep_blank_values=True, encoding="latin-1"))]
        print("REQ\t" + "\t".join(fields), flush=True)

    def answer(self, code, body, extra=()):
        self.send_response(code)
        for k, v in extra:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def route(self, body):
        self.record(body)
        p = self.path
        if p.startswith("/hang/"):
            hang.wait()
            return
        if p.startswith("/files/"):
            name = os.path.basename(p[len("/files/"):])
            try:
                with open(os.path.join(folder, name), "rb") as f:
                    self.answer(200, f.read())
            except OSError:
                self.answer(404, b"no such file")
            return
        if p.startswith("/status/"):
            self.answer(int(p[len("/status/"):]), b"scripted status")
            return
        if p.startswith("/redirect/"):
            self.answer(302, b"", [("Location", "/files/" + p[len("/redirect/"):])])
            return
        self.answer(200, b"ok")

    def do_GET(self):
        self.route(b"")

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        self.route(self.rfile.read(n))


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print("listening %d" % server.server_address[1], flush=True)
server.serve_forever()
