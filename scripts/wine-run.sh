#!/bin/sh
# Runs a Windows program under Wine, headless: the emulator of the MinGW build (ctest and test
# discovery start every test program through it). Creates the 64-bit prefix on first use.
# Usage: scripts/wine-run.sh PROGRAM.exe [ARGS...]   (WINEPREFIX chooses the prefix)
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
exec "$wine" "$@"
