#!/bin/sh
# Gives the machine a locale with a decimal comma, so that the tests which check that numbers are
# read the "C" way under such a locale run instead of skipping. Needs root; does nothing otherwise.
set -eu

locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "no de_DE.UTF-8 locale: the locale tests will skip" >&2
    exit 0
fi
if [ ! -d /usr/share/i18n/locales ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >/dev/null
    apt-get install -y -q locales >/dev/null
fi
localedef -i de_DE -f UTF-8 de_DE.UTF-8
