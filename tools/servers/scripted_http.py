#!/usr/bin/env python3
"""A scripted HTTP server for tests that need a misbehaving content host.

It listens on 127.0.0.1:PORT, reads each request header (up to the empty
line), records the exact request bytes and then plays the script's actions
for that request on the raw connection. See README.md beside it for the
script format.

    scripted_http.py --script FILE.json [--port 80] [--record-dir DIR]
                     [--ready-file FILE] [--pid-file FILE]

Records: DIR/NNN.req holds the raw request bytes of the NNN-th connection
(from 001), DIR/requests.log one line "NNN <target>" per request.
"""
import argparse
import json
import os
import signal
import socket
import struct
import sys
import threading
import time

REQUEST_LIMIT = 64 * 1024
REQUEST_IDLE = 5.0


def pattern_bytes(offset, count):
    """The deterministic body pattern: byte i of a body is i % 251."""
    return bytes((offset + i) % 251 for i in range(count))


class Connection:
    def __init__(self, sock, number, args):
        self.sock = sock
        self.number = number
        self.args = args

    def read_request(self):
        data = b""
        self.sock.settimeout(REQUEST_IDLE)
        try:
            while b"\r\n\r\n" not in data and len(data) < REQUEST_LIMIT:
                part = self.sock.recv(4096)
                if not part:
                    break
                data += part
        except (socket.timeout, OSError):
            pass
        self.sock.settimeout(None)
        return data

    def send_paced(self, data, action):
        chunk = int(action.get("chunk", 0)) or len(data) or 1
        interval = float(action.get("interval", 0))
        for pos in range(0, len(data), chunk):
            self.sock.sendall(data[pos:pos + chunk])
            if interval and pos + chunk < len(data):
                time.sleep(interval)

    def send_endless(self, action):
        """Sends body bytes until the client goes away or, as a safety stop,
        send_endless seconds have passed; records the count sent."""
        fill = action.get("fill_hex")
        # A whole number of pattern periods, so every block starts in phase.
        block = bytes.fromhex(fill) * 65536 if fill else pattern_bytes(0, 251 * 256)
        deadline = time.monotonic() + float(action["send_endless"])
        view = memoryview(block)
        sent = pos = 0
        # Short timeouts, so a client that stops reading but keeps the
        # connection open still ends the action at the deadline.
        self.sock.settimeout(0.5)
        while time.monotonic() < deadline:
            try:
                n = self.sock.send(view[pos:])
            except socket.timeout:
                continue
            except OSError:
                break
            sent += n
            pos = (pos + n) % len(block)
        self.sock.settimeout(None)
        if self.args.record_dir:
            with open(os.path.join(self.args.record_dir, "%03d.sent" % self.number), "w") as f:
                f.write("%d\n" % sent)

    def play(self, actions):
        close_mode = "graceful"
        for action in actions:
            if "respond" in action:
                self.send_paced(build_response(action["respond"]), action)
            elif "send" in action:
                self.send_paced(action["send"].encode("latin-1"), action)
            elif "send_hex" in action:
                self.send_paced(bytes.fromhex(action["send_hex"]), action)
            elif "send_file" in action:
                with open(action["send_file"], "rb") as f:
                    f.seek(int(action.get("offset", 0)))
                    count = action.get("count")
                    data = f.read() if count is None else f.read(int(count))
                self.send_paced(data, action)
            elif "send_pattern" in action:
                self.send_paced(pattern_bytes(int(action.get("offset", 0)),
                                              int(action["send_pattern"])), action)
            elif "send_endless" in action:
                self.send_endless(action)
            elif "sleep" in action:
                time.sleep(float(action["sleep"]))
            elif "hold" in action:
                # Keep the connection open, sending nothing, until the
                # time is up or the client goes away.
                deadline = time.monotonic() + float(action["hold"])
                while True:
                    left = deadline - time.monotonic()
                    if left <= 0:
                        break
                    self.sock.settimeout(min(left, 0.5))
                    try:
                        if self.sock.recv(4096) == b"":
                            break
                    except socket.timeout:
                        pass
                self.sock.settimeout(None)
            elif "close" in action:
                close_mode = action["close"]
                break
            else:
                raise ValueError("unknown action %r" % (action,))
        if close_mode == "reset":
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        else:
            try:
                self.sock.shutdown(socket.SHUT_WR)
                # Let the client read what is left before the close.
                self.sock.settimeout(2.0)
                while self.sock.recv(4096):
                    pass
            except OSError:
                pass

    def run(self, script):
        try:
            request = self.read_request()
            target = ""
            first = request.split(b"\r\n", 1)[0].split(b" ")
            if len(first) >= 2:
                target = first[1].decode("latin-1")
            record(self.args.record_dir, self.number, request, target)
            self.play(choose(script, target, self.number))
        except OSError:
            pass
        finally:
            self.sock.close()


def build_response(plan):
    """{"status", "reason", "headers": ["Name: value", ...], one of "body",
    "body_hex", "body_file", "body_pattern"}; "{length}" in a header is the
    body's length."""
    if "body_file" in plan:
        with open(plan["body_file"], "rb") as f:
            body = f.read()
    elif "body_pattern" in plan:
        body = pattern_bytes(0, int(plan["body_pattern"]))
    elif "body_hex" in plan:
        body = bytes.fromhex(plan["body_hex"])
    else:
        body = plan.get("body", "").encode("latin-1")
    status = int(plan.get("status", 200))
    reason = plan.get("reason", {200: "OK", 206: "Partial Content", 404: "Not Found"}.get(status, "Status"))
    head = "%s %d %s\r\n" % (plan.get("version", "HTTP/1.1"), status, reason)
    for header in plan.get("headers", ["Content-Length: {length}"]):
        head += header.replace("{length}", str(len(body))) + "\r\n"
    head += "\r\n"
    return head.encode("latin-1") + body


def choose(script, target, number):
    """Actions for a request: "connections" (by connection number, the last
    one repeating), else "routes" (exact target, then the path without its
    query), else "default"."""
    conns = script.get("connections")
    if conns:
        return conns[min(number, len(conns)) - 1]
    routes = script.get("routes", {})
    if target in routes:
        return routes[target]
    path = target.split("?", 1)[0]
    if path in routes:
        return routes[path]
    return script.get("default", [{"respond": {"status": 404, "body": "not found"}}])


record_lock = threading.Lock()


def record(folder, number, request, target):
    if not folder:
        return
    with record_lock:
        with open(os.path.join(folder, "%03d.req" % number), "wb") as f:
            f.write(request)
        with open(os.path.join(folder, "requests.log"), "a") as f:
            f.write("%03d %s\n" % (number, target))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--script", required=True)
    parser.add_argument("--port", type=int, default=80)
    parser.add_argument("--record-dir")
    parser.add_argument("--ready-file")
    parser.add_argument("--pid-file")
    args = parser.parse_args()
    with open(args.script) as f:
        script = json.load(f)
    if args.record_dir:
        os.makedirs(args.record_dir, exist_ok=True)

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    server.listen(64)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    if args.pid_file:
        with open(args.pid_file, "w") as f:
            f.write("%d\n" % os.getpid())
    if args.ready_file:
        with open(args.ready_file, "w") as f:
            f.write("ready\n")

    number = 0
    while True:
        sock, _ = server.accept()
        number += 1
        conn = Connection(sock, number, args)
        threading.Thread(target=conn.run, args=(script,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
