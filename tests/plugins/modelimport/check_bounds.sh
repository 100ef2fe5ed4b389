#!/usr/bin/env bash
# Compares the scene bounds of an import with the points `assimp info` prints, axis by axis.
# Usage: check_bounds.sh IMPORTINFO FILE RULE...
# A rule AXIS=FACTOR*FILEAXIS (x=100*x, z=-1*z, y=100*y) says that the scene's range along AXIS
# is FACTOR times the file's range along FILEAXIS (a negative factor swaps the ends). A rule
# AXIS:LO:HI gives the range directly. Ranges agree to 0.1 % of their size plus 1e-3.
# With --pretransformed WORK first, the file's points are those of `assimp export -ptv` (every
# node transform applied, parents first) in place of those `assimp info` prints, which compose
# nested transforms child first.
set -euo pipefail
importinfo=$1 file=$2
shift 2
points=$file
if [ "${1:-}" = "--pretransformed" ]; then
    mkdir -p "$2"
    points="$2/$(basename "$file").ptv.obj"
    assimp export "$file" "$points" -ptv >/dev/null
    shift 2
fi
out=$("$importinfo" "$file")
echo "$out" | sed -n 1,2p
bounds=$(echo "$out" | sed -n 's/^bounds=//p')
info=$(assimp info "$points" 2>/dev/null | sed -n 's/^Minimum point *(\(.*\))/min \1/p; s/^Maximum point *(\(.*\))/max \1/p')
echo "assimp: $info"
status=0
for rule in "$@"; do
    if ! awk -v rule="$rule" -v bounds="$bounds" -v info="$info" 'BEGIN {
        split(bounds, b, " ")
        n = split(info, lines, "\n")
        for (i = 1; i <= n; ++i) { split(lines[i], f, " "); if (f[1] == "min") { fmin["x"] = f[2]; fmin["y"] = f[3]; fmin["z"] = f[4] } else { fmax["x"] = f[2]; fmax["y"] = f[3]; fmax["z"] = f[4] } }
        at["x"] = 1; at["y"] = 3; at["z"] = 5
        if (index(rule, "=")) {
            axis = substr(rule, 1, 1); rest = substr(rule, 3); split(rest, p, "*"); k = p[1] + 0; src = p[2]
            lo = k * fmin[src]; hi = k * fmax[src]
            if (lo > hi) { t = lo; lo = hi; hi = t }
        } else {
            split(rule, p, ":"); axis = p[1]; lo = p[2] + 0; hi = p[3] + 0
        }
        glo = b[at[axis]] + 0; ghi = b[at[axis] + 1] + 0
        tol = 0.001 * (hi - lo) + 0.001; if (tol < 0) tol = -tol
        ok = (glo - lo <= tol && lo - glo <= tol && ghi - hi <= tol && hi - ghi <= tol)
        printf "%s: scene %g..%g expected %g..%g %s\n", rule, glo, ghi, lo, hi, ok ? "ok" : "DIFFERENT"
        exit ok ? 0 : 1
    }'; then status=1; fi
done
exit $status
