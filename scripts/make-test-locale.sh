#!/usr/bin/env bash
# The number tests need a locale whose decimal point is a comma. Makes
# de_DE.UTF-8 when the machine has none and we may (as root).
set -euo pipefail
if locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then exit 0; fi
if [ "$(id -u)" -ne 0 ]; then
  echo "note: no de_DE.UTF-8 locale; the comma-locale tests will be skipped" >&2
  exit 0
fi
localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || \
  echo "note: could not make de_DE.UTF-8; the comma-locale tests will be skipped" >&2
