#!/usr/bin/env python3
"""Starts a relying server and an agent with fresh stores and runs the
demo's scenario through the HTTP API; exits 0 only when every step gave
the expected outcome.

  run_demo.py --bin NATIVE_BIN [--win32-bin WIN32_BIN] [--serve] [--keep]

--win32-bin runs the agent as kova-agent.exe under Wine. --serve keeps both
running afterwards on port 8470 and prints the page's address.
"""
import argparse
import os
import shutil
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import scenario  # noqa: E402
from kova_sandbox import Sandbox, SandboxError  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="folder of the native build's programs")
    parser.add_argument("--win32-bin", help="folder of kova-agent.exe and kova.dll")
    parser.add_argument("--serve", action="store_true", help="keep both running afterwards")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--skip-without-win32", action="store_true",
                        help="exit 77 (skipped) when kova-agent.exe or Wine is missing")
    args = parser.parse_args()
    if args.win32_bin and args.skip_without_win32:
        if not os.path.exists(os.path.join(args.win32_bin, "kova-agent.exe")) or not shutil.which("wine"):
            print("no win32 build or no Wine: skipped")
            return 77

    sandbox = Sandbox(args.bin, args.win32_bin, keep=args.keep, port=8470 if args.serve else 0)
    ok = False
    try:
        sandbox.make_fingers()
        sandbox.start_server()
        sandbox.start_agent()
        kind = "kova-agent.exe under Wine" if args.win32_bin else "kova-agent"
        print("relying server at %s, agent: %s, folder %s" % (sandbox.url, kind, sandbox.root))
        ok = scenario.run(sandbox.url)
        if args.serve:
            print("\nThe page: %s/   (both keep running; Ctrl-C stops them)" % sandbox.url, flush=True)
            signal.signal(signal.SIGINT, signal.default_int_handler)
            signal.signal(signal.SIGTERM, signal.default_int_handler)
            try:
                while sandbox.server.poll() is None:
                    time.sleep(1)
            except KeyboardInterrupt:
                pass
    except SandboxError as error:
        print("demo: %s" % error)
    finally:
        unclean = sandbox.stop_processes()
        if unclean:
            print("demo: did not end cleanly: " + ", ".join(unclean))
            ok = False
        if not ok or os.environ.get("KOVA_DEMO_SHOW_LOGS"):
            for name in ("agent", "server"):
                print("---- %s log\n%s" % (name, sandbox.log(name)))
        else:
            print("\n---- what the agent printed\n" + sandbox.log("agent"))
        sandbox.stop()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
