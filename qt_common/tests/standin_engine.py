#!/usr/bin/python3
"""A stand-in engine for the bridge's tests: a websocket server on 127.0.0.1
(Debian's python3-websockets) that speaks BackendMsg from the engine's own
schemas (python3-protobuf, modules generated into PYTHONPATH), records what
the bridge sends and replies as told.

    TAVREL_WS_TOKEN=TOKEN standin_engine.py

Reports on standard output, one a line: "listening PORT", "refused",
"open", "text PAYLOAD", "bin TYPE HEX" (the envelope's type and the inner
message in hex), "close". Commands on standard input, one a line:
"send HEX" (a frame to every connection), "drop" (closes every connection),
"answer TYPE STATUS" (from now on a request of TYPE is answered with the
request itself typed STATUS), "stall" / "go" (handshakes wait from now on /
go on), "quit".
"""
import asyncio
import os
import sys
import threading

import websockets

import backendmsg_pb2
import settingsdbctrlmsg_pb2
import linkcontrollerctrlmsg_pb2

# The inner message class of the request types the tests answer.
CLASSES = {t: settingsdbctrlmsg_pb2.SettingsDbCtrlMsg for t in (60, 61, 62, 63)}
CLASSES.update({t: linkcontrollerctrlmsg_pb2.LinkControllerCtrlMsg for t in range(800, 852)})

TOKEN = os.environ.get("TAVREL_WS_TOKEN", "")
connections = set()
answers = {}
handshakes_go = None  # an asyncio.Event, set while handshakes go on


def out(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


async def check_token(path, headers):
    out("handshake")
    await handshakes_go.wait()
    if headers.get("Authorization") != "Bearer " + TOKEN:
        out("refused")
        return (401, [], b"")
    return None


async def handler(ws, path=None):
    connections.add(ws)
    out("open")
    try:
        async for frame in ws:
            if isinstance(frame, str):
                out("text " + frame)
                continue
            env = backendmsg_pb2.BackendMsg()
            env.ParseFromString(frame)
            out("bin %d %s" % (env.type, env.data.hex()))
            if env.type in answers and env.type in CLASSES:
                inner = CLASSES[env.type]()
                inner.ParseFromString(env.data)
                inner.type = answers[env.type]
                env.data = inner.SerializeToString()
                await ws.send(env.SerializeToString())
    except websockets.ConnectionClosed:
        pass
    finally:
        connections.discard(ws)
        out("close")


def read_commands(loop, stop):
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "send":
            data = bytes.fromhex(words[1]) if len(words) > 1 else b""
            for ws in list(connections):
                asyncio.run_coroutine_threadsafe(ws.send(data), loop)
        elif words[0] == "drop":
            for ws in list(connections):
                asyncio.run_coroutine_threadsafe(ws.close(), loop)
        elif words[0] == "stall":
            loop.call_soon_threadsafe(handshakes_go.clear)
        elif words[0] == "go":
            loop.call_soon_threadsafe(handshakes_go.set)
        elif words[0] == "answer":
            answers[int(words[1])] = int(words[2])
        elif words[0] == "quit":
            break
    loop.call_soon_threadsafe(stop.set_result, None)


async def main():
    global handshakes_go
    handshakes_go = asyncio.Event()
    handshakes_go.set()
    loop = asyncio.get_running_loop()
    stop = loop.create_future()
    async with websockets.serve(handler, "127.0.0.1", 0, process_request=check_token) as server:
        port = next(iter(server.sockets)).getsockname()[1]
        out("listening %d" % port)
        threading.Thread(target=read_commands, args=(loop, stop), daemon=True).start()
        await stop


asyncio.run(main())
