"""The closing part of the end-to-end tests: one line per check, the
programs' logs when one failed, and the summary line ctest's log shows."""


def report(checks, sandbox):
    """checks: (what, ok, detail) tuples. Stops the sandbox; the exit code."""
    unclean = sandbox.stop_processes()
    checks.append(("both programs end cleanly", not unclean, unclean))
    failures = 0
    for what, ok, detail in checks:
        failures += not ok
        print("%-4s %s%s" % ("ok" if ok else "FAIL", what, "" if ok else ": %s" % (detail,)))
    if failures:
        print("---- agent log\n%s---- server log\n%s" % (sandbox.log("agent"), sandbox.log("server")))
    sandbox.stop()
    print("%d passed, %d failed" % (len(checks) - failures, failures))
    return 1 if failures else 0
