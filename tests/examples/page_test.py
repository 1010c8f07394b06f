#!/usr/bin/env python3
"""The relying server's page in headless Chromium, driven over WebDriver
(chromedriver): present a finger, click enrol, then verify, and read each
outcome from the page. A real agent on this machine answers. The user's
name is markup, which the page must show as text.

  page_test.py NATIVE_BIN

Chromium and chromedriver are Debian's packages (scripts/setup.sh).
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "scenario"))

from check_report import report  # noqa: E402
from kova_sandbox import Sandbox  # noqa: E402

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
# A user name in markup: the page must show it as text, never build the
# element it describes.
USER = '<b id="planted">dora</b>'


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Browser:
    """The few WebDriver commands the test needs."""

    def __init__(self, driver_url, chromium):
        self.base = driver_url
        options = {"binary": chromium,
                   "args": ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                            "--no-first-run", "--disable-extensions", "--window-size=1280,1000"]}
        session = self.send("POST", "/session",
                            {"capabilities": {"alwaysMatch": {"browserName": "chrome", "goog:chromeOptions": options}}})
        self.session = "/session/" + session["sessionId"]

    def send(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=60) as response:
            return json.loads(response.read())["value"]

    def open(self, url):
        self.send("POST", self.session + "/url", {"url": url})

    def find(self, css):
        found = self.send("POST", self.session + "/element", {"using": "css selector", "value": css})
        if not isinstance(found, dict) or ELEMENT not in found:
            raise AssertionError("no element %s: %s" % (css, found))
        return found[ELEMENT]

    def click(self, css):
        self.send("POST", self.session + "/element/%s/click" % self.find(css), {})

    def type(self, css, text):
        element = self.find(css)
        self.send("POST", self.session + "/element/%s/clear" % element, {})
        self.send("POST", self.session + "/element/%s/value" % element, {"text": text})

    def run(self, script, *args):
        return self.send("POST", self.session + "/execute/sync", {"script": script, "args": list(args)})

    def wait_for(self, script, *args, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = self.run(script, *args)
            if value:
                return value
            time.sleep(0.2)
        raise AssertionError("the page never showed: " + script)

    def close(self):
        try:
            self.send("DELETE", self.session)
        except OSError:
            pass


# The newest challenge row of an operation, once it is settled: [state, outcome].
SETTLED_ROW = """
const row = document.querySelector('#challenges tr[data-op="' + arguments[0] + '"]');
if (!row || row.dataset.state === 'pending' || row.dataset.state === 'in progress') return null;
return [row.dataset.state, row.querySelector('.outcome').textContent];
"""


def select(browser, css, value):
    browser.run("const s = document.querySelector(arguments[0]); s.value = arguments[1];"
                "s.dispatchEvent(new Event('change'));", css, str(value))


def present(browser, finger, impression):
    select(browser, "#finger", finger)
    select(browser, "#impression", impression)
    browser.click("#present")
    browser.wait_for("return document.getElementById('message').textContent.includes('is on the scanner');")


def main(native_bin):
    chromium = shutil.which("chromium")
    chromedriver = shutil.which("chromedriver")
    if not chromium or not chromedriver:
        print("FAIL chromium or chromedriver is not installed (scripts/setup.sh installs them)")
        return 1
    checks = []
    port = free_port()
    driver = subprocess.Popen([chromedriver, "--port=%d" % port], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    sandbox = Sandbox(native_bin, fingers=1, impressions=3)
    browser = None
    try:
        sandbox.make_fingers()
        sandbox.start_server()
        sandbox.start_agent()
        deadline = time.monotonic() + 30
        while True:
            try:
                urllib.request.urlopen("http://127.0.0.1:%d/status" % port, timeout=5).read()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.2)
        browser = Browser("http://127.0.0.1:%d" % port, chromium)
        browser.open(sandbox.url + "/")
        browser.wait_for("return !document.getElementById('finger-panel').hidden &&"
                         " document.querySelectorAll('#finger option').length > 0;")
        browser.type("#account", "bank")
        browser.type("#user", USER)

        present(browser, 1, 0)
        browser.click("#enrol")
        state, outcome = browser.wait_for(SETTLED_ROW, "enrol")
        checks.append(("enrol dora: " + outcome, state == "verified" and "signature checked out" in outcome, state))
        listed = browser.wait_for("return Array.from(document.querySelectorAll('#accounts .user'))"
                                  ".map(e => e.textContent).join(',');")
        checks.append(("dora listed under the account, her name as text", listed == USER, listed))
        planted = browser.run("return document.querySelectorAll('#planted, #challenges b, #accounts b').length;")
        checks.append(("no element made of a name", planted == 0, planted))

        present(browser, 1, 2)
        browser.click("#verify")
        state, outcome = browser.wait_for(SETTLED_ROW, "verify")
        checks.append(("verify dora: " + outcome, state == "verified" and "signature checked out" in outcome, state))
    finally:
        if browser:
            browser.close()
        driver.terminate()
        driver.wait()
        status = report(checks, sandbox)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
