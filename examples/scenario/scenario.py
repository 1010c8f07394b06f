"""The demo's scenario, through the relying server's HTTP API only.

One account, two users with synthetic fingers 1 and 2: enrol both, verify
alice with another impression, verify alice with bob's finger, search the
account with alice's finger, re-key alice and verify her with the new key,
delete bob, re-key the account and verify alice under its new key. Each
step prints what was asked, what came back and how long it took; run() is true only when every step gave the expected outcome.
"""
import time

from kova_sandbox import call

ACCOUNT = "bank"

# Impression 1 of finger 1 is a poor one (image quality 78, below what the
# enrolment asks of later captures), so it is not used.
# (what, operation, user, finger and impression to present or None,
#  expected state, expected client status or None, users a search must name)
STEPS = [
    ("enrol alice with finger 1", "enrol", "alice", (1, 0), "verified", 0, None),
    ("enrol bob with finger 2", "enrol", "bob", (2, 0), "verified", 0, None),
    ("verify alice, another impression", "verify", "alice", (1, 2), "verified", 0, None),
    ("verify alice with bob's finger", "verify", "alice", (2, 1), "refused", 404, None),
    ("search the account with alice's finger", "search", None, (1, 3), "verified", 0, ["alice"]),
    ("re-key alice", "rekey-user", "alice", (1, 4), "verified", 0, None),
    ("verify alice with her new key", "verify", "alice", (1, 5), "verified", 0, None),
    ("delete bob", "delete", "bob", None, "done", 0, None),
    ("re-key the account", "rekey-account", None, None, "done", 0, None),
    ("verify alice under the new account key", "verify", "alice", (1, 2), "verified", 0, None),
]


def run_step(url, step):
    what, op, user, finger, want_state, want_status, want_found = step
    started = time.monotonic()
    if finger is not None:
        status, body = call(url, "POST", "/api/finger", {"finger": finger[0], "impression": finger[1]})
        if status != 200:
            return False, "cannot present the finger: %s %s" % (status, body), time.monotonic() - started
    request = {"op": op, "account": ACCOUNT}
    if user is not None:
        request["user"] = user
    status, challenge = call(url, "POST", "/api/challenges", request)
    if status != 201:
        return False, "not issued: %s %s" % (status, challenge), time.monotonic() - started
    deadline = time.monotonic() + 120
    while challenge["state"] in ("pending", "in progress") and time.monotonic() < deadline:
        status, challenge = call(url, "GET", "/api/challenges/%d?wait=30" % challenge["id"])
    elapsed = time.monotonic() - started
    got_status = challenge.get("status")
    text = challenge["state"]
    if got_status is not None and str(got_status) not in challenge.get("outcome", ""):
        text += " %d (%s)" % (got_status, challenge.get("meaning", ""))
    if challenge.get("outcome"):
        text += ": " + challenge["outcome"]
    ok = challenge["state"] == want_state and (want_status is None or got_status == want_status)
    if want_found is not None:
        ok = ok and challenge.get("found") == want_found
    return ok, text, elapsed


def run(url, out=print):
    passed = 0
    started = time.monotonic()
    for step in STEPS:
        ok, text, elapsed = run_step(url, step)
        passed += ok
        out("%-4s %-40s %-s  [%d ms]" % ("ok" if ok else "FAIL", step[0], text, elapsed * 1000))
    total = time.monotonic() - started
    out("%d passed, %d failed (scenario, %.1f s)" % (passed, len(STEPS) - passed, total))
    return passed == len(STEPS)
