#!/usr/bin/env bash
# Imports FILE with importinfo and compares its faces= with the count expected_faces.sh takes
# from `assimp info`, or with the count given as EXPECTED. Usage: check_faces.sh IMPORTINFO FILE [EXPECTED]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
expected=${3:-$("$here/expected_faces.sh" "$2")}
out=$("$1" "$2" || true) # no faces exits 1
echo "$out" | sed -n 1,2p
got=$(echo "$out" | sed -n 's/.* faces=\([0-9]*\) .*/\1/p' | sed -n 1p)
echo "expected=$expected got=$got"
[ "$got" = "$expected" ] && { [ "$expected" -gt 0 ] || [ -n "${3:-}" ]; }
