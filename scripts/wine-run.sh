#!/bin/sh
# Runs a Windows program under Wine, headless: the emulator of the MinGW build (ctest and test
# discovery start every test program through it). Creates the 64-bit prefix on first use.
# Usage: scripts/wine-run.sh PROGRAM.exe [ARGS...] | --start   (WINEPREFIX chooses the prefix)
set -eu

export WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/utilspolygon-wine-$(id -u)}"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko install dialogs, and no window: nothing here needs a display.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)

# Parallel test processes share one prefix: the first one creates it, the others wait.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        [ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot --init >/dev/null 2>&1 || true
    ) 9>"$WINEPREFIX.lock"
fi
# --start: the server (kept for a minute after its last program) and Wine's own services, started
# apart from any caller's output. Started by a test instead, the services would keep its standard
# error open, and ctest would wait for them after the last test.
if [ "${1:-}" = "--start" ]; then
    server=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
    "$server" -p60 </dev/null >/dev/null 2>&1 || true
    "$wine" wineboot </dev/null >/dev/null 2>&1 || true
    exit 0
fi
exec "$wine" "$@"
