"""Runs a relying server and one agent in a temporary folder of their own.

Each program gets fresh stores (its own home folders, a random project key
handed over in a file or the environment, never on a command line), the
server a free loopback port, and the agent's virtual scanner a spool folder
that the server may put synthetic fingers into. Used by scripts/demo.sh and
by the tests; Python's standard library only.
"""
import json
import os
import secrets
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.error
import urllib.request


class SandboxError(Exception):
    pass


class Sandbox:
    def __init__(self, native_bin, win32_bin=None, keep=False, port=0, fingers=4, impressions=6):
        self.native_bin = os.path.abspath(native_bin)
        self.win32_bin = os.path.abspath(win32_bin) if win32_bin else None
        self.keep = keep
        self.port = port
        self.fingers = fingers
        self.impressions = impressions
        self.root = tempfile.mkdtemp(prefix="kova-demo-")
        self.server = None
        self.agent = None
        self.url = None
        self.agent_project = "Agent-" + secrets.token_hex(4)

    # -- folders and keys -------------------------------------------------

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def _home(self, name):
        home = self.path(name)
        env = dict(os.environ)
        for variable in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"):
            folder = os.path.join(home, variable.lower())
            os.makedirs(folder, exist_ok=True)
            env[variable] = folder
        env.pop("KOVA_HOST_PROJECT_KEY", None)
        return env

    def _key_file(self, name):
        path = self.path(name + ".key")
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "w") as out:
            out.write(secrets.token_hex(16) + "\n")
        return path

    def make_fingers(self):
        fpgen = os.path.join(self.native_bin, "fpgen")
        subprocess.run([fpgen, self.path("fingers"), str(self.fingers), str(self.impressions), "1"],
                       check=True, stdout=subprocess.DEVNULL)
        os.makedirs(self.path("spool"), exist_ok=True)

    # -- processes ----------------------------------------------------------

    def start_server(self, challenge_seconds=None, with_fingers=True):
        """Starts the relying server; started again, it finds its stores,
        key and state file as they were, on the port it had."""
        env = self._home("server-home")
        port_file = self.path("server.port")
        key_file = self.path("server.key")
        if not os.path.exists(key_file):
            self._key_file("server")
        if self.url:
            self.port = int(self.url.rsplit(":", 1)[1])
        if os.path.exists(port_file):
            os.remove(port_file)
        command = [os.path.join(self.native_bin, "kova-relying-server"),
                   "--listen", "127.0.0.1:%d" % self.port, "--port-file", port_file,
                   "--project-key-file", key_file, "--state", self.path("server-state.json")]
        if with_fingers:
            command += ["--fingers", self.path("fingers"), "--spool", self.path("spool")]
        if challenge_seconds:
            command += ["--challenge-seconds", str(challenge_seconds)]
        self.server_log = open(self.path("server.log"), "a")
        self.server = subprocess.Popen(command, env=env, cwd=self.root, stdout=self.server_log,
                                       stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        while not os.path.exists(port_file):
            if self.server.poll() is not None:
                raise SandboxError("the relying server ended at once:\n" + self.log("server"))
            if time.monotonic() > deadline:
                raise SandboxError("the relying server did not start listening")
            time.sleep(0.05)
        with open(port_file) as f:
            self.url = "http://127.0.0.1:%d" % int(f.read())

    def start_agent(self):
        env = self._home("agent-home")
        key_file = self._key_file("agent")
        with open(key_file) as f:
            env["KOVA_HOST_PROJECT_KEY"] = f.read().strip()
        if self.win32_bin:
            # A Windows client: the spool folder as Wine sees it (drive Z: is /).
            env["FXISOSCAN_SOURCE"] = "spool:Z:" + self.path("spool").replace("/", "\\")
            env.setdefault("WINEDEBUG", "-all")
            command = ["wine", os.path.join(self.win32_bin, "kova-agent.exe")]
        else:
            env["FXISOSCAN_SOURCE"] = "spool:" + self.path("spool")
            command = [os.path.join(self.native_bin, "kova-agent")]
        command += ["--server", self.url, "--project", self.agent_project, "--name", "demo-agent",
                    "--display-suffix", "demo PC"]
        self.agent_log = open(self.path("agent.log"), "w")
        self.agent = subprocess.Popen(command, env=env, cwd=self.root, stdout=self.agent_log,
                                      stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)

    def log(self, name):
        try:
            with open(self.path(name + ".log")) as f:
                return f.read()
        except OSError:
            return ""

    def stop_server(self):
        """Stops the server alone; true when it ended cleanly."""
        process, self.server = self.server, None
        process.send_signal(signal.SIGTERM)
        return process.wait(timeout=15) == 0

    def stop_processes(self):
        """Stops both; the names of those that did not end cleanly (exit 0
        on SIGTERM, as both programs do; a sanitizer report makes it fail)."""
        unclean = []
        for name in ("agent", "server"):
            process = getattr(self, name)
            if process is None:
                continue
            setattr(self, name, None)
            if process.poll() is None:
                if name == "agent" and self.win32_bin:
                    # Wine ends the process at once, not through its stop
                    # handler: give it a moment to write its last lines.
                    time.sleep(0.5)
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=15)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            # Wine passes the Windows exit of a terminated process on as is.
            if process.returncode != 0 and not (name == "agent" and self.win32_bin):
                unclean.append("%s (exit %s)" % (name, process.returncode))
        for name in ("agent_log", "server_log"):
            if hasattr(self, name):
                getattr(self, name).close()
        return unclean

    def stop(self):
        self.stop_processes()
        if self.win32_bin:
            self._remove_wine_store()
        if not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)

    def _remove_wine_store(self):
        # The Windows agent's store lives in the Wine prefix, named after its
        # project, which is this run's own.
        prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
        users = os.path.join(prefix, "drive_c", "users")
        for user in os.listdir(users) if os.path.isdir(users) else []:
            folder = os.path.join(users, user, "AppData", "Roaming", "KOVA")
            if not os.path.isdir(folder):
                continue
            for entry in os.listdir(folder):
                if entry.startswith(self.agent_project + "."):
                    os.remove(os.path.join(folder, entry))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


# -- the HTTP API -------------------------------------------------------------

def call(url, method, path, body=None, timeout=90, headers=None):
    """(HTTP status, JSON body) of one call; the status of a refusal too.
    headers are added to (or replace) the JSON content type."""
    data = json.dumps(body).encode() if isinstance(body, (dict, list)) else body
    request = urllib.request.Request(url + path, data=data, method=method,
                                     headers={"Content-Type": "application/json", **(headers or {})})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as response:
            text = response.read()
            return response.status, json.loads(text) if text else None
    except urllib.error.HTTPError as error:
        text = error.read()
        try:
            return error.code, json.loads(text) if text else None
        except ValueError:
            return error.code, text.decode(errors="replace")
