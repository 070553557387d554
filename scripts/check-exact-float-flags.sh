#!/bin/sh
# Checks that every compile command of a build rounds each float operation on its own: each entry
# of BUILD/compile_commands.json carries -ffp-contract=off and none carries -ffast-math,
# -ffp-contract=fast or -march=native.
# Usage: scripts/check-exact-float-flags.sh BUILD/compile_commands.json
set -eu

commands=$(grep '"command"' "$1")
total=$(echo "$commands" | wc -l)
missing=$(echo "$commands" | grep -v -- '-ffp-contract=off' || true)
forbidden=$(echo "$commands" | grep -E -- '-ffast-math|-ffp-contract=fast|-march=native' || true)
if [ -n "$missing" ] || [ -n "$forbidden" ]; then
    [ -n "$missing" ] && { echo "compiled without -ffp-contract=off:"; echo "$missing"; } >&2
    [ -n "$forbidden" ] && { echo "compiled with a flag that lets floats round otherwise:"; echo "$forbidden"; } >&2
    exit 1
fi
echo "$1: all $total compile commands have -ffp-contract=off"
