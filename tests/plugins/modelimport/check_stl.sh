#!/usr/bin/env bash
# Writes a z-up ASCII STL box of 10 x 20 x 30 mm (tallest along the file's z) into WORK and
# checks that it imports 3 cm high along the scene's y. Usage: check_stl.sh IMPORTINFO WORK
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$2"
stl="$2/zup_box.stl"
python_free_box() {
    local x=10 y=20 z=30
    # corners: index bits (x, y, z)
    local -a c
    for i in 0 1 2 3 4 5 6 7; do
        c[$i]="$(( (i & 1) * x )) $(( (i >> 1 & 1) * y )) $(( (i >> 2 & 1) * z ))"
    done
    echo "solid box"
    for t in "0 2 1" "1 2 3" "4 5 6" "5 7 6" "0 1 4" "1 5 4" "2 6 3" "3 6 7" "0 4 2" "2 4 6" "1 3 5" "3 7 5"; do
        set -- $t
        echo "facet normal 0 0 0"
        echo " outer loop"
        echo "  vertex ${c[$1]}"
        echo "  vertex ${c[$2]}"
        echo "  vertex ${c[$3]}"
        echo " endloop"
        echo "endfacet"
    done
    echo "endsolid box"
}
python_free_box > "$stl"
"$here/check_bounds.sh" "$1" "$stl" x:0:1 y:0:3 z:0:2
