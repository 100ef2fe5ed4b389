#!/usr/bin/env bash
# Prints the face count that an import of FILE should give, from `assimp info FILE`: the sum,
# over the mesh references "(mesh a, b)" of its node hierarchy, of the face counts of the meshes
# whose primitive type in its "Meshes" table is "triangle".
set -euo pipefail
assimp info "$1" 2>/dev/null | awk '
    /^Meshes:  \(name\)/ { in_meshes = 1; next }
    in_meshes && /^ *[0-9]+ \(/ {
        # "    0 (name): [30 / 0 / 12 | triangle]"
        line = $0
        idx = line; sub(/^ */, "", idx); sub(/ .*/, "", idx)
        body = line; sub(/.*\[/, "", body); sub(/\].*/, "", body)
        split(body, parts, "|")
        split(parts[1], counts, "/")
        type = parts[2]; gsub(/ /, "", type)
        faces[idx] = counts[3] + 0
        triangle[idx] = (type == "triangle")
        next
    }
    in_meshes && /^$/ { in_meshes = 0 }
    /^Node hierarchy:/ { in_nodes = 1; next }
    in_nodes && /\(mesh / {
        refs = $0; sub(/.*\(mesh /, "", refs); sub(/\).*/, "", refs)
        n = split(refs, list, ",")
        for (i = 1; i <= n; ++i) {
            m = list[i]; gsub(/ /, "", m)
            if (triangle[m]) total += faces[m]
        }
    }
    END { print total + 0 }'
