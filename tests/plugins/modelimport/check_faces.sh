#!/usr/bin/env bash
# Imports FILE with importinfo and compares its faces= with the count expected_faces.sh takes
# from `assimp info`. Usage: check_faces.sh IMPORTINFO FILE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
expected=$("$here/expected_faces.sh" "$2")
out=$("$1" "$2")
echo "$out" | head -2
got=$(echo "$out" | sed -n 's/.* faces=\([0-9]*\) .*/\1/p' | head -1)
echo "expected=$expected got=$got"
[ "$got" = "$expected" ] && [ "$expected" -gt 0 ]
