#!/usr/bin/env bash
# The main job: builds the library and the example programs, starts a relying
# server and a client agent on loopback with fresh stores in a temporary
# folder, and runs the scenario through the server's HTTP API: enrol alice and
# bob, verify alice, verify alice with bob's finger (refused), search the
# account, re-key alice, delete bob, re-key the account. One line per step and
# a summary; exits 0 only when every step gave the expected outcome.
#
#   scripts/demo.sh            native server and agent
#   scripts/demo.sh --win32    the agent as kova-agent.exe under Wine (a Windows
#                              client, a Linux relying server)
#   scripts/demo.sh --serve    afterwards both keep running on port 8470, and
#                              the page's address is printed (Ctrl-C stops)
set -euo pipefail
cd "$(dirname "$0")/.."

win32=0
serve=()
for arg in "$@"; do
  case "$arg" in
    --win32) win32=1 ;;
    --serve) serve=(--serve) ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo.sh: unknown option $arg (--win32, --serve)" >&2; exit 2 ;;
  esac
done

scripts/setup.sh
agent=()
if [ $win32 -eq 1 ]; then
  scripts/build.sh native win32
  source scripts/wine_prefix.sh
  agent=(--win32-bin build/win32/bin)
else
  scripts/build.sh native
fi
exec python3 examples/scenario/run_demo.py --bin build/native/bin "${agent[@]}" "${serve[@]}"
