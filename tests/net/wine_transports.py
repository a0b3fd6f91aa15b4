#!/usr/bin/env python3
"""The two transports under Wine against real servers.

Runs inside scripts/testenv.sh (private loopback, content host -> 127.0.0.1,
WINE64, QLM_TESTENV_DIR). Each case runs net_probe.exe once and checks the
JSON line it prints. Groups:
  nginx     a real content host (nginx): both transports, small and large
            files; before it starts, an unreachable host and a refused
            connection
  scripted  the scripted server: statuses, Content-Length variants, chunking,
            the exact request bytes, a refused last chunk, a header that
            never ends, WinINet edge cases, the host written as digits
  slow      cases that spend the 10 s budget, run side by side
"""
import argparse
import concurrent.futures
import json
import os
import random
import subprocess
import sys
import time

HOST = os.environ.get("QLM_CONTENT_HOST", "content.quillworks.com")


def pattern(n):
    """Byte i is i % 251, the scripted server's body pattern."""
    return bytes(i % 251 for i in range(n))


class Runner:
    def __init__(self, args):
        self.args = args
        self.work = os.environ["QLM_TESTENV_DIR"]
        self.wine = os.environ.get("WINE64", "/usr/lib/wine/wine64")
        self.servers = os.path.join(args.repo, "tools", "servers")
        self.failures = []
        self.counter = 0

    def probe(self, mode, path, *flags, digits=False):
        self.counter += 1
        body_file = os.path.join(self.work, "body-%d.bin" % self.counter)
        exe = self.args.probe_digits if digits else self.args.probe
        out_file = body_file + ".out"
        cmd = [self.wine, exe, mode, path, "Z:" + body_file] + list(flags)
        # Output into a file rather than a pipe: Wine's helper processes may
        # inherit the handles and keep a pipe open after the probe is gone.
        with open(out_file, "wb") as out:
            try:
                rc = subprocess.run(cmd, stdout=out, stderr=subprocess.STDOUT, timeout=120).returncode
            except subprocess.TimeoutExpired:
                rc = "timeout"
        with open(out_file, "rb") as f:
            text = f.read().decode("latin-1")
        line = [l for l in text.splitlines() if l.startswith("{")]
        if rc != 0 or not line:
            raise AssertionError("probe failed (%s): %s" % (rc, text[-2000:]))
        res = json.loads(line[-1])
        with open(body_file, "rb") as f:
            res["body"] = f.read()
        return res

    def check(self, name, fn):
        try:
            fn()
            print("ok   %s" % name, flush=True)
        except Exception as e:  # noqa: BLE001 - every failure is reported
            print("FAIL %s: %s" % (name, e), flush=True)
            self.failures.append(name)

    def parallel(self, cases, workers=3):
        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            list(pool.map(lambda c: self.check(*c), cases))

    def start(self, what, *args):
        subprocess.run(["bash", os.path.join(self.servers, what)] + ["start"] + list(args), check=True)

    def stop(self, what):
        subprocess.run(["bash", os.path.join(self.servers, what), "stop"], check=False)


def expect(cond, what, res=None):
    if not cond:
        shown = dict(res or {})
        if "body" in shown:
            shown["body"] = "%d bytes" % len(shown["body"])
        raise AssertionError("%s; got %s" % (what, shown))


def expect_untouched_failure(res, code):
    expect(res["result"] == code, "result %d" % code, res)
    expect(res["texts"] == [], "no progress text", res)
    expect(res["ondata"] == [], "no sink call", res)
    expect(res["row1"] == "", "row keeps no text", res)


def winsock_whole(res, data, status_ok=True):
    expect(res["result"] == 0, "result 0", res)
    expect(res["size"] == len(data) and res["body"] == data, "body equals the file", res)
    calls = res["ondata"]
    expect(len(calls) == (len(data) + 8191) // 8192, "one OnData per 8,192-byte chunk", res)
    expect(all(c[2] == 8192 for c in calls[:-1]) and calls[-1][0] == len(data), "chunk sizes", res)
    expect(res["texts"][-1] == "100%" and all(t.endswith("%") for t in res["texts"]), "percent texts", res)
    expect(set(res["rows"]) == {1} and res["row0"] == "Success", "only the progress row changes", res)


def wininet_whole(res, data):
    expect(res["result"] == 1, "result 1", res)
    expect(res["size"] == len(data) and res["body"] == data, "body equals the file", res)
    expect(res["nul_after"] == 1, "NUL after the body", res)
    expect(set(res["rows"]) == {1} and res["row0"] == "Success", "only the progress row changes", res)


def group_nginx(r):
    # Nothing listens yet: unreachable for WinINet, refused for the socket.
    def unreachable():
        res = r.probe("wininet", "/small.bin")
        expect(res["result"] == 0 and res["untouched"] == 1, "0 with the out values untouched", res)
        expect(res["texts"] == [] and res["row1"] == "", "no progress text", res)
    def refused():
        expect_untouched_failure(r.probe("winsock", "/small.bin"), 5)
    r.check("wininet: unreachable host -> 0, no text, out values untouched", unreachable)
    r.check("winsock: refused connection -> 5, no sink call", refused)

    docroot = os.path.join(r.work, "docroot")
    os.makedirs(docroot)
    rng = random.Random(3)
    files = {"small.bin": rng.randbytes(3000), "large.bin": rng.randbytes(5 * 1024 * 1024 + 1234)}
    for name, data in files.items():
        with open(os.path.join(docroot, name), "wb") as f:
            f.write(data)
    r.start("content_host.sh", docroot, "80")
    try:
        def wininet(name):
            def run():
                res = r.probe("wininet", "/" + name)
                wininet_whole(res, files[name])
                expect(res["texts"][-1] == "100%" and res["texts"][-2] == "100%", "ends at 100% twice", res)
            return run
        def winsock(name):
            return lambda: winsock_whole(r.probe("winsock", "/" + name), files[name])
        r.parallel([("wininet: %s from nginx" % n, wininet(n)) for n in files] +
                   [("winsock: %s from nginx" % n, winsock(n)) for n in files], workers=2)

        def access_log():
            with open(os.path.join(r.work, "content_host", "access.log")) as f:
                log = f.read()
            for n in files:
                expect('"GET /%s HTTP/1.1" 200 %d range="-" agent="ZEV"' % (n, len(files[n])) in log,
                       "WinINet: HTTP/1.1, agent ZEV, 200 for " + n, {"log": log})
                expect('"GET /%s HTTP/1.0" 206 %d range="bytes=0-"' % (n, len(files[n])) in log,
                       "socket client: HTTP/1.0, Range bytes=0-, 206 for " + n, {"log": log})
        r.check("nginx saw the two kinds of request", access_log)
    finally:
        r.stop("content_host.sh")


def scripted_script():
    body404 = "<html><body>404 Not Found</body></html>"
    header_only = lambda text: [{"send": text}, {"hold": 5}]
    noend = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n" + "X-Filler: " + "a" * 9000
    return {"routes": {
        "/ws/404": [{"respond": {"status": 404, "body": body404}}],
        "/ws/nolen": [{"respond": {"status": 200, "headers": [], "body": "hello"}}],
        "/ws/lower": [{"respond": {"status": 200, "headers": ["content-length: {length}"], "body": "hello"}}],
        "/ws/zero": header_only("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"),
        "/ws/206": [{"respond": {"status": 206, "version": "HTTP/1.0", "body_pattern": 5000,
                                 "headers": ["Content-Range: bytes 0-4999/5000", "Content-Length: {length}"]}}],
        "/ws/20000": [{"respond": {"status": 200, "body_pattern": 20000}}],
        "/ws/refuse-last": [{"respond": {"status": 200, "body_pattern": 20000}}],
        "/ws/digits": [{"respond": {"status": 200, "body_pattern": 3000}}],
        "/ws/noend": [{"send": noend}, {"hold": 15}],
        "/wi/empty": [{"respond": {"status": 200, "body": ""}}],
        "/wi/nolen": [{"send": "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"},
                      {"send_pattern": 100000, "chunk": 30000, "interval": 0.05}],
        "/wi/404": [{"respond": {"status": 404, "body": body404, "headers": [
            "Content-Type: text/html", "Content-Length: {length}"]}}],
        "/wi/100000": [{"respond": {"status": 200, "body_pattern": 100000}}],
        "/wi/reset": [{"send": "HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n"},
                      {"send_pattern": 70000}, {"sleep": 0.3}, {"close": "reset"}],
    }}


def group_scripted(r):
    script = os.path.join(r.work, "script.json")
    with open(script, "w") as f:
        json.dump(scripted_script(), f)
    r.start("scripted_server.sh", script, "80")
    records = os.path.join(r.work, "scripted", "requests")

    def request_bytes(target):
        with open(os.path.join(records, "requests.log")) as f:
            numbers = [l.split()[0] for l in f if l.split()[1] == target]
        expect(len(numbers) == 1, "one request for " + target, {"numbers": numbers})
        with open(os.path.join(records, numbers[0] + ".req"), "rb") as f:
            return f.read()

    def ws_404():
        expect_untouched_failure(r.probe("winsock", "/ws/404"), 7)
    def ws_code(path, code):
        return lambda: expect_untouched_failure(r.probe("winsock", path), code)
    def ws_206():
        winsock_whole(r.probe("winsock", "/ws/206"), pattern(5000))
    def ws_20000():
        res = r.probe("winsock", "/ws/20000")
        winsock_whole(res, pattern(20000))
        expect(res["ondata"] == [[8192, 20000, 8192], [16384, 20000, 8192], [20000, 20000, 3616]], "chunks", res)
        expect(res["texts"] == ["41%", "82%", "100%"], "texts 41% 82% 100%", res)
        req = request_bytes("/ws/20000")
        want = ("GET /ws/20000 HTTP/1.0\r\nRange: bytes=0-\r\nHost: %s\r\n\r\n" % HOST).encode()
        expect(req == want, "request bytes %r" % want, {"request": req})
    def ws_refuse_last():
        res = r.probe("winsock", "/ws/refuse-last", "refuse-last")
        expect(res["result"] == 0, "a refused last chunk still ends with 0", res)
        expect(len(res["ondata"]) == 3 and res["texts"] == ["41%", "82%"], "no progress for it", res)
        expect(res["size"] == 16384 and res["body"] == pattern(20000)[:16384], "two chunks kept", res)
    def ws_noend():
        # 9 comes only from the limit (a time-out would be 2). Its time is
        # not checked: 8,192 receive calls take seconds under a loaded Wine.
        expect_untouched_failure(r.probe("winsock", "/ws/noend"), 9)
    def ws_digits():
        res = r.probe("winsock", "/ws/digits", digits=True)
        winsock_whole(res, pattern(3000))
        req = request_bytes("/ws/digits")
        expect(req == b"GET /ws/digits HTTP/1.0\r\nRange: bytes=0-\r\nHost: 127.0.0.1\r\n\r\n",
               "digits host in the request", {"request": req})
    def wi_empty():
        res = r.probe("wininet", "/wi/empty")
        expect(res["result"] == 1 and res["body_null"] == 1 and res["size"] == 0, "1, null, 0", res)
        expect(res["texts"] == ["0b received"], "0b received", res)
    def wi_nolen():
        res = r.probe("wininet", "/wi/nolen")
        wininet_whole(res, pattern(100000))
        expect(all(t.endswith("b received") for t in res["texts"]), "byte counts only", res)
        expect(res["texts"][-1] == "100000b received", "final count", res)
    def wi_404():
        body = b"<html><body>404 Not Found</body></html>"
        wininet_whole(r.probe("wininet", "/wi/404"), body)
    def wi_100000():
        res = r.probe("wininet", "/wi/100000?ec_rate=1024")
        wininet_whole(res, pattern(100000))
        texts = res["texts"]
        expect(all(t.endswith("%") for t in texts) and texts[-2:] == ["100%", "100%"], "percent, 100% twice", res)
        values = [int(t[:-1]) for t in texts]
        expect(values == sorted(values), "rising", res)
        req = request_bytes("/wi/100000?ec_rate=1024")
        expect(req.startswith(b"GET /wi/100000?ec_rate=1024 HTTP/1.1\r\n"), "GET, query, HTTP/1.1", {"r": req})
        expect(b"\r\nUser-Agent: ZEV\r\n" in req and ("\r\nHost: %s" % HOST).encode() in req, "agent, host",
               {"request": req})

    def wi_reset():
        res = r.probe("wininet", "/wi/reset")
        expect(res["result"] == 0 and res["untouched"] == 1, "0 with the out values untouched", res)
        expect(len(res["texts"]) >= 1 and res["row1"] == res["texts"][-1] and res["row1"].endswith("%"),
               "the row keeps the last progress text", res)

    try:
        r.check("winsock: 404 -> 7, no sink call", ws_404)
        r.parallel([
            ("winsock: 200 without Content-Length -> 6", ws_code("/ws/nolen", 6)),
            ("winsock: lower-case content-length -> 6", ws_code("/ws/lower", 6)),
            ("winsock: Content-Length 0 -> 6", ws_code("/ws/zero", 6)),
            ("winsock: 206 accepted", ws_206),
            ("winsock: 20,000 bytes in 8,192/8,192/3,616, exact request bytes", ws_20000),
            ("winsock: sink refuses the last chunk -> 0", ws_refuse_last),
            ("winsock: 8,192 header bytes without an empty line -> 9", ws_noend),
            ("winsock: host as digits goes by address", ws_digits),
            ("wininet: empty body -> 1, null, 0, 0b received", wi_empty),
            ("wininet: no Content-Length -> byte counts", wi_nolen),
            ("wininet: 404 with HTML body -> 1 with that body", wi_404),
            ("wininet: 100,000 bytes with Content-Length, request bytes", wi_100000),
            ("wininet: connection reset after some reads -> 0, out values untouched", wi_reset),
        ])
    finally:
        r.stop("scripted_server.sh")


def group_slow(r):
    script = os.path.join(r.work, "script.json")
    with open(script, "w") as f:
        json.dump({"routes": {
            "/short": [{"send": "HTTP/1.0 206 Partial Content\r\nContent-Length: 20000\r\n\r\n"},
                       {"send_pattern": 9000}, {"hold": 25}],
            "/short-exact": [{"send": "HTTP/1.0 206 Partial Content\r\nContent-Length: 20000\r\n\r\n"},
                             {"send_pattern": 8192}, {"hold": 25}],
            "/headclose": [{"send": "HTTP/1.1 200 OK\r\nContent-Le"}, {"close": "graceful"}],
            "/silent": [{"hold": 25}],
            "/negative": [{"send": "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n"},
                          {"send_pattern": 8192}, {"close": "graceful"}],
        }}, f)
    r.start("scripted_server.sh", script, "80")

    def timed_out(res, code):
        expect(res["result"] == code, "result %d" % code, res)
        expect(8000 <= res["elapsed_ms"] <= 25000, "after about 10 s", res)

    def short(path):
        def run():
            res = r.probe("winsock", path)
            timed_out(res, 8)
            expect(res["ondata"] == [[8192, 20000, 8192]] and res["size"] == 8192, "one chunk accepted", res)
            expect(res["body"] == pattern(8192) and res["texts"] == ["41%"], "its bytes and text", res)
        return run
    def headclose():
        res = r.probe("winsock", "/headclose")
        timed_out(res, 2)
        expect(res["ondata"] == [] and res["texts"] == [], "no sink call", res)
    def silent():
        res = r.probe("winsock", "/silent")
        timed_out(res, 2)
        expect(res["ondata"] == [] and res["texts"] == [], "no sink call", res)
    def negative():
        res = r.probe("winsock", "/negative")
        # Read as 4294967295. Where a block that large cannot be had (the
        # 32-bit build) the sink refuses the first chunk at once; where it
        # can (64-bit), the second chunk never comes.
        expect(res["result"] == 8, "result 8", res)
        expect(res["ondata"] == [[8192, 4294967295, 8192]], "one chunk offered", res)
        refused = res["size"] == 0 and res["texts"] == [] and res["body_null"] == 1
        accepted = res["size"] == 8192 and len(res["texts"]) == 1 and res["body"] == pattern(8192)
        expect(refused or accepted, "refused, or that one chunk kept", res)

    try:
        r.parallel([
            ("winsock: body short of Content-Length, connection open -> 8 after ~10 s", short("/short")),
            ("winsock: body stops at a chunk boundary, connection open -> 8 after ~10 s", short("/short-exact")),
            ("winsock: close in the middle of the header -> 2 after ~10 s", headclose),
            ("winsock: server that never answers -> 2 after ~10 s", silent),
            ("winsock: Content-Length -1 -> 8, no crash", negative),
        ], workers=5)
    finally:
        r.stop("scripted_server.sh")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--group", required=True, choices=["nginx", "scripted", "slow"])
    parser.add_argument("--probe", required=True)
    parser.add_argument("--probe-digits", required=True)
    parser.add_argument("--repo", required=True)
    args = parser.parse_args()
    r = Runner(args)
    started = time.monotonic()
    {"nginx": group_nginx, "scripted": group_scripted, "slow": group_slow}[args.group](r)
    print("%s: %d failed, %.1f s" % (args.group, len(r.failures), time.monotonic() - started))
    return 1 if r.failures else 0


if __name__ == "__main__":
    sys.exit(main())
