#!/usr/bin/python3
"""A local HTTP(S) server for the download tests, on 127.0.0.1 and a free
port, which it prints as its first line. It serves the files of --dir by
name, answers 404 for others, never answers /stall, and sends --big bytes
for /big. With --cert and --key it speaks TLS. Each requested path is
appended to --log."""
import argparse
import http.server
import os
import ssl
import sys
import threading

ap = argparse.ArgumentParser()
ap.add_argument("--dir", required=True)
ap.add_argument("--log", required=True)
ap.add_argument("--big", type=int, default=1 << 20)
ap.add_argument("--cert")
ap.add_argument("--key")
args = ap.parse_args()
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a):
        pass

    def do_GET(self):
        with log_lock, open(args.log, "a") as f:
            f.write(self.path + "\n")
        if self.path == "/stall":
            threading.Event().wait()
        if self.path == "/big":
            self.send_response(200)
            self.end_headers()
            chunk = b"x" * 65536
            sent = 0
            try:
                while sent < args.big:
                    self.wfile.write(chunk)
                    sent += len(chunk)
            except OSError:
                pass
            return
        name = os.path.join(args.dir, os.path.basename(self.path))
        if not os.path.isfile(name):
            self.send_error(404)
            return
        with open(name, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
srv.daemon_threads = True
if args.cert:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
print(srv.server_address[1], flush=True)
srv.serve_forever()
