# Sourced by test.sh and demo.sh: Wine without its debug noise, in a prefix of
# our own, made once, so the programs see a fresh Windows user (real DPAPI,
# application-data folder) and the first one does not pay for making it.
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$PWD/build/wine}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
fi
