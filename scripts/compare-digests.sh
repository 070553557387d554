#!/bin/sh
# Compares the digests that the builds wrote: every line (one per model or generated file) and the
# total must be the same bytes. A difference names the input and the build; it is a bug to find in
# the reader or kernel that computed it, never a tolerance.
# Usage: scripts/compare-digests.sh FIRST OTHER...   (FIRST is the reference, e.g. build/digest.txt)
set -eu

first=$1
shift
[ -s "$first" ] || { echo "no digest at $first" >&2; exit 1; }
status=0
for other in "$@"; do
    if [ ! -s "$other" ]; then
        echo "no digest at $other" >&2
        status=1
    elif cmp -s "$first" "$other"; then
        echo "same digest: $other"
    else
        echo "digest differs: $other (lines of $first, then of $other)" >&2
        diff "$first" "$other" >&2 || true
        status=1
    fi
done
echo "$first: $(wc -l <"$first") lines, $(tail -n 1 "$first")"
exit $status
