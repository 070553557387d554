#!/bin/sh
# Prints why each skipped test of the last ctest run in BUILD_DIR skipped: ctest itself shows only
# "(Skipped)". GoogleTest writes the reason on the lines between "Skipped" and "[  SKIPPED ]".
set -eu
log="${1:-build}/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $3 }
    / Skipped$/ { reason = ""; inReason = 1; next }
    inReason && /^\[  SKIPPED \]/ { printf "skipped %s: %s\n", name, reason; inReason = 0; next }
    inReason { reason = reason (reason == "" ? "" : " ") $0 }
' "$log"
