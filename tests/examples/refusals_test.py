#!/usr/bin/env python3
"""The relying server's refusals, as a table of requests.

The server runs alone; this test plays the agent itself, on an account with
shared-secret keys (whose signature is the secret itself), so every answer
can be forged exactly. Each refusal must be a clear 4xx JSON error, the
server must stay up, and no refused call may change a stored key.

  refusals_test.py NATIVE_BIN
"""
import json
import os
import secrets
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "scenario"))

from kova_sandbox import Sandbox, call  # noqa: E402

BIN = None
SECRET = secrets.token_hex(32)
OTHER = secrets.token_hex(32)
KEY = {"data": SECRET, "expiry": "2030-01-01T00:00:00.000Z"}
ANSWER_SECONDS = 3


class Refusals(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sandbox = Sandbox(BIN, fingers=1, impressions=1)
        cls.sandbox.make_fingers()
        cls.sandbox.start_server(challenge_seconds=ANSWER_SECONDS)
        cls.url = cls.sandbox.url
        # carol of "club" is enrolled with the key SECRET.
        challenge = cls.issue({"op": "enrol", "account": "club", "user": "carol", "keyKind": "shared-secret"})
        status, body = cls.answer(challenge, {"status": 0, "userKey": KEY, "signature": SECRET})
        assert status == 200 and body["state"] == "verified", body

    @classmethod
    def tearDownClass(cls):
        unclean = cls.sandbox.stop_processes()
        log = cls.sandbox.log("server")
        cls.sandbox.stop()
        assert not unclean, "did not end cleanly: %s\n%s" % (unclean, log)

    @classmethod
    def issue(cls, body):
        status, challenge = call(cls.url, "POST", "/api/challenges", body)
        assert status == 201, (status, challenge)
        return challenge["id"]

    @classmethod
    def answer(cls, challenge, body):
        return call(cls.url, "POST", "/api/agent/challenges/%d/answer" % challenge, body)

    def verify_challenge(self):
        return self.issue({"op": "verify", "account": "club", "user": "carol"})

    def assert_key_unchanged(self):
        challenge = self.verify_challenge()
        status, body = self.answer(challenge, {"status": 0, "signature": SECRET})
        self.assertEqual((status, body["state"]), (200, "verified"), body)

    def test_refusals(self):
        url = self.url
        answer_path = lambda c: "/api/agent/challenges/%d/answer" % c  # noqa: E731
        verify = self.verify_challenge
        # (what, method, path or a function making it, body, HTTP status, error code)
        cases = [
            ("malformed JSON", "POST", "/api/challenges", b"{op: enrol", 400, "bad-json"),
            ("not an object", "POST", "/api/challenges", b"[1, 2]", 400, "bad-json"),
            ("unknown operation", "POST", "/api/challenges", {"op": "fly", "account": "club"}, 400, "bad-field"),
            ("no account", "POST", "/api/challenges", {"op": "search"}, 400, "bad-field"),
            ("account name of 256 characters", "POST", "/api/challenges",
             {"op": "enrol", "account": "a" * 256, "user": "x"}, 400, "bad-field"),
            ("user name of 64 characters", "POST", "/api/challenges",
             {"op": "enrol", "account": "club", "user": "u" * 64}, 400, "bad-field"),
            ("control character in a name", "POST", "/api/challenges",
             {"op": "enrol", "account": "cl\tub", "user": "x"}, 400, "bad-field"),
            ("name that is not text", "POST", "/api/challenges", {"op": "verify", "account": 7, "user": "x"},
             400, "bad-field"),
            ("unknown key kind", "POST", "/api/challenges",
             {"op": "enrol", "account": "new", "user": "x", "keyKind": "dsa"}, 400, "bad-field"),
            ("body over 64 KiB", "POST", "/api/challenges", b"{\"op\": \"" + b"x" * 70000 + b"\"}", 413,
             "too-large"),
            ("unknown account", "POST", "/api/challenges", {"op": "verify", "account": "nobody", "user": "carol"},
             404, "unknown-account"),
            ("unknown user", "POST", "/api/challenges", {"op": "verify", "account": "club", "user": "dave"},
             404, "unknown-user"),
            ("enrol a user twice", "POST", "/api/challenges", {"op": "enrol", "account": "club", "user": "carol"},
             409, "user-exists"),
            ("unknown challenge", "GET", "/api/challenges/999999", None, 404, "unknown-challenge"),
            ("bad wait", "GET", "/api/challenges/1?wait=soon", None, 400, "bad-field"),
            ("answer to an unknown challenge", "POST", answer_path(999999), {"status": 0}, 404,
             "unknown-challenge"),
            ("answer without status", "POST", lambda: answer_path(verify()), {"signature": SECRET}, 400,
             "bad-field"),
            ("status as text", "POST", lambda: answer_path(verify()), {"status": "0"}, 400, "bad-field"),
            ("signature of 129 bytes", "POST", lambda: answer_path(verify()),
             {"status": 0, "signature": "ab" * 129}, 400, "bad-field"),
            ("signature not hexadecimal", "POST", lambda: answer_path(verify()),
             {"status": 0, "signature": "zz" * 32}, 400, "bad-field"),
            ("signature that does not verify", "POST", lambda: answer_path(verify()),
             {"status": 0, "signature": OTHER}, 403, "signature-refused"),
            ("enrolment key of 257 bytes", "POST",
             lambda: answer_path(self.issue({"op": "enrol", "account": "club", "user": "erin"})),
             {"status": 0, "userKey": {"data": "ab" * 257, "expiry": "x"}, "signature": SECRET}, 400, "bad-field"),
            ("re-key whose signature does not verify", "POST",
             lambda: answer_path(self.issue({"op": "rekey-user", "account": "club", "user": "carol"})),
             {"status": 0, "userKey": {"data": OTHER, "expiry": "2031-01-01T00:00:00.000Z"}, "signature": SECRET},
             403, "signature-refused"),
            ("search naming a user the account lacks", "POST",
             lambda: answer_path(self.issue({"op": "search", "account": "club"})),
             {"status": 0, "matches": [{"userName": "mallory", "signature": SECRET}]}, 404, "unknown-user"),
            ("search whose signature does not verify", "POST",
             lambda: answer_path(self.issue({"op": "search", "account": "club"})),
             {"status": 0, "matches": [{"userName": "carol", "signature": OTHER}]}, 403, "signature-refused"),
            ("agent name with a control character", "GET", "/api/agent/next?agent=a%01b", None, 400, "bad-field"),
            ("unknown finger", "POST", "/api/finger", {"finger": 77, "impression": 0}, 404, "unknown-finger"),
            ("negative impression", "POST", "/api/finger", {"finger": 1, "impression": -1}, 400, "bad-field"),
            ("unknown path", "GET", "/api/nothing", None, 404, "not-found"),
            # What a page of another site in the operator's browser can send.
            ("form post from another site", "POST", "/api/challenges",
             b'{"op": "rekey-account", "account": "club"}', 415, "not-json",
             {"Content-Type": "text/plain"}),
            ("delete answered by a form of another site", "POST",
             lambda: answer_path(self.issue({"op": "delete", "account": "club", "user": "carol"})),
             b'{"status": 0}', 415, "not-json", {"Content-Type": "application/x-www-form-urlencoded"}),
            ("request a browser marks as cross-site", "GET", "/api/agent/next?wait=0", None, 403, "cross-site",
             {"Sec-Fetch-Site": "cross-site"}),
            ("Host of another site (DNS rebinding)", "GET", "/api/state", None, 403, "foreign-host",
             {"Host": "attacker.example:8470"}),
            ("Host name that only starts like loopback", "POST", "/api/challenges",
             {"op": "rekey-account", "account": "club"}, 403, "foreign-host", {"Host": "127.attacker.example"}),
        ]
        for what, method, path, body, want_status, want_code, *headers in cases:
            with self.subTest(what):
                status, reply = call(url, method, path() if callable(path) else path, body,
                                     headers=headers[0] if headers else None)
                self.assertEqual(status, want_status, reply)
                self.assertIsInstance(reply, dict, reply)
                self.assertEqual(reply.get("error"), want_code, reply)
                self.assertTrue(reply.get("message"), reply)
        self.assert_key_unchanged()

    def test_malformed_answer_leaves_the_challenge_open(self):
        challenge = self.verify_challenge()
        status, _ = self.answer(challenge, {"status": 0, "signature": "no"})
        self.assertEqual(status, 400)
        status, body = self.answer(challenge, {"status": 0, "signature": SECRET})
        self.assertEqual((status, body["state"]), (200, "verified"), body)

    def test_replayed_answer(self):
        challenge = self.verify_challenge()
        first = self.answer(challenge, {"status": 0, "signature": SECRET})
        self.assertEqual(first[0], 200)
        status, body = self.answer(challenge, {"status": 0, "signature": SECRET})
        self.assertEqual((status, body["error"]), (409, "already-answered"), body)
        status, body = call(self.url, "GET", "/api/challenges/%d" % challenge)
        self.assertEqual(body["state"], "verified")

    def test_late_answer_and_expired_challenge(self):
        taken = self.verify_challenge()
        status, offered = call(self.url, "GET", "/api/agent/next?wait=0&agent=slow")
        self.assertEqual(status, 200)
        self.assertEqual(offered["id"], taken)
        untaken = self.verify_challenge()
        time.sleep(ANSWER_SECONDS + 1.5)
        status, body = self.answer(taken, {"status": 0, "signature": SECRET})
        self.assertEqual((status, body["error"]), (410, "late"), body)
        for challenge, why in ((taken, "in time"), (untaken, "fresh")):
            status, body = call(self.url, "GET", "/api/challenges/%d" % challenge)
            self.assertEqual(body["state"], "expired", body)
            self.assertIn(why, body["outcome"])

    def test_key_left_in_the_library_by_an_earlier_run(self):
        # The server ended after the library saved gina's key and before its
        # own state file listed him: the file is edited to that state.
        first, second = secrets.token_hex(32), secrets.token_hex(32)
        challenge = self.issue({"op": "enrol", "account": "club", "user": "gina"})
        status, body = self.answer(challenge, {"status": 0, "userKey": dict(KEY, data=first), "signature": first})
        self.assertEqual((status, body["state"]), (200, "verified"), body)
        self.assertTrue(self.sandbox.stop_server())
        state_file = self.sandbox.path("server-state.json")
        with open(state_file) as f:
            state = json.load(f)
        del state["accounts"]["club"]["users"]["gina"]
        with open(state_file, "w") as f:
            json.dump(state, f)
        self.sandbox.start_server(challenge_seconds=ANSWER_SECONDS)
        # Enrolled again with a new key, gina is checked with that key alone.
        challenge = self.issue({"op": "enrol", "account": "club", "user": "gina"})
        status, body = self.answer(challenge, {"status": 0, "userKey": dict(KEY, data=second), "signature": second})
        self.assertEqual((status, body.get("state")), (200, "verified"), body)
        for signature, want in ((second, (200, "verified")), (first, (403, "signature-refused"))):
            status, body = self.answer(self.issue({"op": "verify", "account": "club", "user": "gina"}),
                                       {"status": 0, "signature": signature})
            self.assertEqual((status, body.get("state") or body.get("error")), want, body)

    def test_refused_client_status_changes_nothing(self):
        challenge = self.issue({"op": "delete", "account": "club", "user": "carol"})
        status, body = self.answer(challenge, {"status": 403})
        self.assertEqual((status, body["state"], body["status"]), (200, "refused", 403), body)
        self.assert_key_unchanged()


if __name__ == "__main__":
    BIN = sys.argv.pop(1)
    unittest.main(verbosity=2)
