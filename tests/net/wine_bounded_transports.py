#!/usr/bin/env python3
"""The maximum body size of both transports under Wine.

Runs inside scripts/testenv.sh like wine_transports.py (same net_probe.exe,
same Runner), against the scripted server. What is checked, per transport:
  WinINet  reading stops at the maximum with the first bytes, a NUL after
           them and result 1, with or without a Content-Length, for endless
           and huge answers; a body within the maximum is whole.
  socket   above the maximum, the refusing sink fails the fetch (8) with no
           block; the keeping sink holds exactly the maximum; within the
           maximum, both hold the whole body.
Every case ends within 60 s.

Seen under Wine: after a huge Content-Length, closing the request handle
reads out the rest of the body until the server stops; see /huge below.
"""
import argparse
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_transports import Runner, expect, pattern  # noqa: E402

CASE_SECONDS = 60


def bounded_script():
    endless = {"send_endless": 120}
    return {"routes": {
        "/endless": [{"send": "HTTP/1.1 200 OK\r\n\r\n"}, endless],
        # Wine's InternetCloseHandle reads out the rest of a body whose
        # Content-Length is still far from reached: the close of this
        # request returns only when the server stops sending, so the body
        # stops after 20 s here and the case keeps its 60 s bound.
        "/huge": [{"send": "HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\n\r\n"},
                  {"send_endless": 20}],
        "/p20000": [{"respond": {"body_pattern": 20000}}],
        "/ws/huge": [{"send": "HTTP/1.0 200 OK\r\nContent-Length: 2000000000\r\n\r\n"}, endless],
        "/ws/p20000": [{"respond": {"version": "HTTP/1.0", "body_pattern": 20000}}],
    }}


def timed(r, mode, path, *flags):
    started = time.monotonic()
    res = r.probe(mode, path, *flags)
    elapsed = time.monotonic() - started
    expect(elapsed < CASE_SECONDS, "ended within %d s (took %.1f s)" % (CASE_SECONDS, elapsed), res)
    return res


def wininet_first(r, path, max_body):
    res = timed(r, "wininet", path, "max=%d" % max_body)
    expect(res["result"] == 1, "result 1", res)
    expect(res["size"] == max_body and res["body"] == pattern(max_body),
           "the first %d bytes" % max_body, res)
    expect(res["nul_after"] == 1, "NUL after the body", res)


def group_bounded(r):
    script = os.path.join(r.work, "script.json")
    with open(script, "w") as f:
        json.dump(bounded_script(), f)
    r.start("scripted_server.sh", script, "80")
    try:
        def ws_refused(path, max_body):
            def run():
                res = timed(r, "winsock", path, "max=%d" % max_body, "refuse-over-max")
                expect(res["result"] == 8, "result 8", res)
                expect(res["body_null"] == 1 and res["size"] == 0, "no block", res)
                expect(len(res["ondata"]) == 1, "the first chunk refused", res)
            return run

        def ws_kept(path, max_body, total):
            def run():
                res = timed(r, "winsock", path, "max=%d" % max_body)
                expect(res["result"] == (8 if total > max_body else 0), "result", res)
                kept = min(total, max_body)
                expect(res["size"] == kept and res["body"] == pattern(kept),
                       "the first %d bytes" % kept, res)
            return run

        def ws_within(flag):
            def run():
                res = timed(r, "winsock", "/ws/p20000", "max=20000", *flag)
                expect(res["result"] == 0, "result 0", res)
                expect(res["size"] == 20000 and res["body"] == pattern(20000), "whole body", res)
            return run

        r.parallel([
            ("wininet: endless, no Content-Length, max 1 MiB -> first 1 MiB",
             lambda: wininet_first(r, "/endless", 1024 * 1024)),
            ("wininet: endless, no Content-Length, max 8,193 -> first 8,193",
             lambda: wininet_first(r, "/endless", 8193)),
            ("wininet: Content-Length 2,000,000,000, max 40,001 -> first 40,001",
             lambda: wininet_first(r, "/huge", 40001)),
            ("wininet: 20,000 bytes, max 20,001 -> whole body",
             lambda: whole_wininet(r, 20001)),
            ("wininet: 20,000 bytes, max 20,000 -> whole body",
             lambda: whole_wininet(r, 20000)),
            ("wininet: 20,000 bytes, max 19,999 -> first 19,999",
             lambda: wininet_first(r, "/p20000", 19999)),
            ("winsock: Content-Length 2,000,000,000, refusing sink -> 8, no block",
             ws_refused("/ws/huge", 1024 * 1024)),
            ("winsock: 20,000 bytes, refusing sink, max 19,999 -> 8, no block",
             ws_refused("/ws/p20000", 19999)),
            ("winsock: Content-Length 2,000,000,000, keeping sink, max 40,001 -> 40,001 bytes",
             ws_kept("/ws/huge", 40001, 2000000000)),
            ("winsock: 20,000 bytes, keeping sink, max 10,000 -> 10,000 bytes",
             ws_kept("/ws/p20000", 10000, 20000)),
            ("winsock: 20,000 bytes within max 20,000, refusing sink -> whole", ws_within(["refuse-over-max"])),
            ("winsock: 20,000 bytes within max 20,000, keeping sink -> whole", ws_within([])),
        ], workers=3)
    finally:
        r.stop("scripted_server.sh")


def whole_wininet(r, max_body):
    res = timed(r, "wininet", "/p20000", "max=%d" % max_body)
    expect(res["result"] == 1, "result 1", res)
    expect(res["size"] == 20000 and res["body"] == pattern(20000), "whole body", res)
    expect(res["nul_after"] == 1, "NUL after the body", res)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--probe-digits", required=True)
    parser.add_argument("--repo", required=True)
    args = parser.parse_args()
    r = Runner(args)
    started = time.monotonic()
    group_bounded(r)
    print("bounded: %d failed, %.1f s" % (len(r.failures), time.monotonic() - started))
    return 1 if r.failures else 0


if __name__ == "__main__":
    sys.exit(main())
