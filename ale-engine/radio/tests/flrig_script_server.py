#!/usr/bin/python3
"""A scripted XML-RPC server on 127.0.0.1 that answers like an FlRig server,
or in the broken ways a test asks for.

Prints "port N" once it listens. Every request is read by its header and
Content-length and printed as "call METHOD PARAMS" (PARAMS the raw text of
the <params> element, "-" when none); every accepted connection prints
"connection N". Lines on standard input change how the next replies go,
each answered by "ok LINE":

  normal            well-formed replies (the default)
  split             the next reply in pieces: inside the header, just after
                    "<methodResponse>", inside the body
  fault             the next reply is an XML-RPC fault with status 200
  status 500        the next reply has that status and a body
  silent            the next request gets no reply; the connection is held
  late              the held connections get their (late) replies now
  close             the next request's connection is closed unanswered
  modes A,B,...     the mode list (names as they go on the wire)
  ptt 0|1           what rig.get_ptt reports
  quit
"""
import socket
import sys
import threading
import time

lock = threading.Lock()
state = {"next": "normal", "modes": ["USB", "LSB", "USB-D", "LSB-D", "AM"], "ptt": "0"}
held = []  # (connection, reply bytes) of silenced requests
connections = 0


def say(text):
    with lock:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


def body_for(method):
    if method == "main.get_version":
        value = "<value>1.4.7-script</value>"
    elif method == "rig.get_modes":
        items = "".join("<value>%s</value>" % m for m in state["modes"])
        value = "<value><array><data>%s</data></array></value>" % items
    elif method == "rig.get_ptt":
        value = "<value><i4>%s</i4></value>" % state["ptt"]
    else:
        value = "<value></value>"
    return ('<?xml version="1.0"?>\r\n<methodResponse><params><param>\r\n\t%s\r\n'
            '</param></params></methodResponse>\r\n' % value)


def reply(status, body):
    data = body.encode()
    head = "HTTP/1.1 %s\r\nServer: script\r\nContent-Type: text/xml\r\nContent-length: %d\r\n\r\n" % (
        status, len(data))
    return head.encode() + data


FAULT = ('<?xml version="1.0"?>\r\n<methodResponse><fault>\r\n\t<value><struct>'
         '<member><name>faultCode</name><value><i4>-1</i4></value></member>'
         '<member><name>faultString</name><value>unknown method name</value></member>'
         '</struct></value>\r\n</fault></methodResponse>\r\n')


def read_request(conn, buf):
    while b"\n\n" not in buf and b"\r\n\r\n" not in buf:
        chunk = conn.recv(4096)
        if not chunk:
            return None, b""
        buf += chunk
    cut = min(i for i in (buf.find(b"\r\n\r\n"), buf.find(b"\n\n")) if i >= 0)
    sep = 4 if buf[cut:cut + 4] == b"\r\n\r\n" else 2
    head = buf[:cut].decode()
    length = None
    for line in head.splitlines()[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value.strip())
    if length is None:
        say("error no Content-length")
        return None, b""
    rest = buf[cut + sep:]
    while len(rest) < length:
        chunk = conn.recv(4096)
        if not chunk:
            return None, b""
        rest += chunk
    return rest[:length].decode(), rest[length:]


def serve(conn):
    buf = b""
    while True:
        body, buf = read_request(conn, buf)
        if body is None:
            conn.close()
            return
        method = body.split("<methodName>")[1].split("</methodName>")[0]
        params = "-"
        if "<params>" in body:
            params = body.split("<params>")[1].split("</params>")[0]
        say("call %s %s" % (method, params))
        with lock:
            how = state["next"]
            state["next"] = "normal"
        if how == "fault":
            conn.sendall(reply("200 OK", FAULT))
        elif how == "status 500":
            conn.sendall(reply("500 Internal Server Error", body_for(method)))
        elif how == "silent":
            with lock:
                held.append((conn, reply("200 OK", body_for(method))))
        elif how == "close":
            conn.close()
            return
        elif how == "split":
            data = reply("200 OK", body_for(method))
            marker = data.find(b"<methodResponse>") + len(b"<methodResponse>")
            for piece in (data[:20], data[20:marker], data[marker:-10], data[-10:]):
                conn.sendall(piece)
                time.sleep(0.05)
        else:
            conn.sendall(reply("200 OK", body_for(method)))


def accept(server):
    global connections
    while True:
        conn, _ = server.accept()
        connections += 1
        say("connection %d" % connections)
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    threading.Thread(target=accept, args=(server,), daemon=True).start()
    say("port %d" % server.getsockname()[1])
    for line in sys.stdin:
        line = line.rstrip("\r\n")
        if line == "quit":
            break
        with lock:
            if line.startswith("modes "):
                state["modes"] = [m for m in line[6:].split(",") if m]
            elif line.startswith("ptt "):
                state["ptt"] = line[4:]
            elif line == "late":
                for conn, data in held:
                    try:
                        conn.sendall(data)
                    except OSError:
                        pass
                held.clear()
            else:
                state["next"] = line
        say("ok " + line)


if __name__ == "__main__":
    main()
