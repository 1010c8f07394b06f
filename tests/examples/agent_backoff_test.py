#!/usr/bin/env python3
"""An agent whose relying server cannot be reached says so and retries with
a growing pause; a server that sends fields of the wrong type does not end
it; once the real server is up, it takes challenges as usual.

  agent_backoff_test.py NATIVE_BIN
"""
import http.server
import json
import os
import re
import socket
import sys
import threading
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


# What a broken or hostile server sends: a challenge whose op and names are
# not text, then one the agent runs (the library refuses its signature)
# whose answer gets a verdict that is not text.
HOSTILE_CHALLENGES = [
    {"id": 1, "op": 7, "request": {"userName": ["x"], "accountName": {"a": 1}}},
    {"id": 2, "op": "delete", "request": {"op": 6, "nonce": "b750e25bd045356ea54afbc3f41ae351",
                                          "timestamp": "2026-12-24T15:15:55.000Z", "accountName": "bank",
                                          "userName": "x\u001b[2J", "signature": "54" * 128}},
]


class HostileServer(http.server.BaseHTTPRequestHandler):
    # The agent closes each connection, so the port is free at once for the
    # real server afterwards.
    protocol_version = "HTTP/1.1"
    polls = 0
    answers = 0

    def log_message(self, *args):
        pass

    def reply(self, body):
        data = json.dumps(body).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        index = HostileServer.polls
        HostileServer.polls += 1
        if index < len(HOSTILE_CHALLENGES):
            self.reply(HOSTILE_CHALLENGES[index])
            return
        time.sleep(0.2)
        self.send_response(204)
        self.end_headers()

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        HostileServer.answers += 1
        self.reply({"outcome": 5, "message": None})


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
        hostile = http.server.ThreadingHTTPServer(("127.0.0.1", port), HostileServer)
        threading.Thread(target=hostile.serve_forever, daemon=True).start()
        try:
            checks.append(("survives challenge and verdict fields that are not text",
                           wait_for(lambda: HostileServer.answers == 1 and HostileServer.polls > 2, 15)
                           and sandbox.agent.poll() is None,
                           (HostileServer.polls, HostileServer.answers, sandbox.agent.poll())))
        finally:
            hostile.shutdown()
            hostile.server_close()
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
