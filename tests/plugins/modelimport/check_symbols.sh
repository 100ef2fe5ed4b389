#!/usr/bin/env bash
# Every symbol a plug leaves undefined must come from libc, libm, libstdc++, libgcc or libassimp
# (or the sanitizer runtime of a sanitized build), or be named in plug_abi.h: a plug calls nothing
# else of the program. Usage: check_symbols.sh PLUG_ABI_H PLUG...
set -euo pipefail
abi=$1
shift
libs=""
for lib in libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1 libassimp.so.5; do
    path=$(ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64/ && !done { print $NF; done = 1 }')
    [ -n "$path" ] && libs="$libs $path"
done
# The sanitizer runtimes a sanitized plug links.
for plug in "$@"; do
    for rt in $(ldd "$plug" | awk '/lib(asan|ubsan|lsan|tsan)/ { print $3 }'); do libs="$libs $rt"; done
done
defined=$(for l in $libs; do nm -D --defined-only "$l" | awk '{ print $NF }'; done | sed 's/@.*//' | sort -u)
status=0
for plug in "$@"; do
    while read -r sym; do
        name=${sym%%@*}
        if grep -qx -- "$name" <<<"$defined"; then continue; fi
        if grep -qw -- "$name" "$abi"; then continue; fi
        echo "$(basename "$plug"): $sym comes from nowhere allowed"
        status=1
    done < <(nm -D --undefined-only "$plug" | awk '$1 == "U" { print $NF }') # weak ones may stay unresolved
done
[ $status -eq 0 ] && echo "checked $# plugs"
exit $status
