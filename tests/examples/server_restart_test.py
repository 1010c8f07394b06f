#!/usr/bin/env python3
"""What the relying server acknowledged survives its restart: after alice
and bob are enrolled and bob deleted, a new server process on the same
stores lists alice alone and checks her signature; the agent meanwhile says
the server is unreachable and comes back by itself. Challenge ids go on
from where the first process stopped: an answer meant for a challenge of
the first process finds no challenge at all, never a new one of that id.

  server_restart_test.py NATIVE_BIN
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "scenario"))

import scenario  # noqa: E402
from check_report import report  # noqa: E402
from kova_sandbox import Sandbox, call  # noqa: E402

BEFORE = [
    ("enrol alice", "enrol", "alice", (1, 0), "verified", 0, None),
    ("enrol bob", "enrol", "bob", (2, 0), "verified", 0, None),
    ("delete bob", "delete", "bob", None, "done", 0, None),
]
AFTER = [
    ("verify alice after the restart", "verify", "alice", (1, 2), "verified", 0, None),
    ("search after the restart", "search", None, (1, 3), "verified", 0, ["alice"]),
]


def challenge_ids(url):
    _, state = call(url, "GET", "/api/state")
    return [c["id"] for c in state["challenges"]]


def main(native_bin):
    sandbox = Sandbox(native_bin, fingers=2, impressions=4)
    checks = []
    try:
        sandbox.make_fingers()
        sandbox.start_server()
        sandbox.start_agent()
        for step in BEFORE:
            checks.append((step[0],) + scenario.run_step(sandbox.url, step)[:2])
        before = challenge_ids(sandbox.url)
        checks.append(("the server stops cleanly", sandbox.stop_server(), ""))
        sandbox.start_server()
        _, state = call(sandbox.url, "GET", "/api/state")
        users = [u["name"] for a in state["accounts"] for u in a["users"]]
        checks.append(("the restarted server lists alice alone", users == ["alice"], users))
        for step in AFTER:
            checks.append((step[0],) + scenario.run_step(sandbox.url, step)[:2])
        after = challenge_ids(sandbox.url)
        checks.append(("challenge ids go on after the restart",
                       len(after) == len(AFTER) and min(after) > max(before), "%s then %s" % (before, after)))
        late = [call(sandbox.url, "POST", "/api/agent/challenges/%d/answer" % i, {"status": 0})[0] for i in before]
        checks.append(("answers to the first process's challenges find none", late == [404] * len(before), late))
        checks.append(("the agent said the server was unreachable",
                       "server unreachable" in sandbox.log("agent"), ""))
    finally:
        status = report(checks, sandbox)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
