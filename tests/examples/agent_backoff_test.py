#!/usr/bin/env python3
"""An agent whose relying server cannot be reached says so and retries with
a growing pause; once the server is up, it takes challenges as usual.

  agent_backoff_test.py NATIVE_BIN
"""
import os
import re
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "scenario"))

from check_report import report  # noqa: E402
from kova_sandbox import Sandbox, call  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return False


def main(native_bin):
    port = free_port()
    sandbox = Sandbox(native_bin, port=port, fingers=1, impressions=1)
    checks = []
    try:
        sandbox.make_fingers()
        sandbox.url = "http://127.0.0.1:%d" % port
        sandbox.start_agent()
        pauses = lambda: [int(p) for p in re.findall(r"server unreachable .*retrying in (\d+) s", sandbox.log("agent"))]  # noqa: E731
        checks.append(("says the server is unreachable, pausing 1 s then 2 s",
                       wait_for(lambda: pauses()[:2] == [1, 2], 10), pauses()))
        sandbox.start_server()
        call(sandbox.url, "POST", "/api/finger", {"finger": 1, "impression": 0})
        status, challenge = call(sandbox.url, "POST", "/api/challenges",
                                 {"op": "enrol", "account": "bank", "user": "erin"})
        if status == 201:
            status, challenge = call(sandbox.url, "GET", "/api/challenges/%d?wait=30" % challenge["id"])
        checks.append(("takes a challenge once the server is up", challenge.get("state") == "verified", challenge))
    finally:
        status = report(checks, sandbox)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
