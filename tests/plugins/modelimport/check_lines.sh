#!/usr/bin/env bash
# Imports FILE with importinfo and checks its report: every PATTERN (an extended regular
# expression) must match some line, every !PATTERN none. Usage: check_lines.sh IMPORTINFO FILE PATTERN...
set -uo pipefail
importinfo=$1 file=$2
shift 2
out=$("$importinfo" "$file")
echo "$out"
status=0
for p in "$@"; do
    if [ "${p:0:1}" = "!" ]; then
        if echo "$out" | grep -Eq -- "${p:1}"; then echo "unexpected: ${p:1}"; status=1; fi
    elif ! echo "$out" | grep -Eq -- "$p"; then
        echo "missing: $p"
        status=1
    fi
done
exit $status
