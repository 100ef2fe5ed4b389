#!/bin/sh
# The still render benchmark: scene:arch (about 300,000 triangles: a mirror floor, two glass
# panes, shadows from an omni light and the sun) through the render tool at level 2 with ray
# tracing, transparency and shadows, with 1 shading worker and with one per available core,
# then at level 0 with 1 worker for comparison. Each run prints the tool's summary line (seconds,
# samples, secondary and shadow rays, rays per second) after its worker count; a last line gives
# the speed-up of the level-2 render, its target (0.7 x the workers, up to 8) and whether the
# two pictures are the same bytes. The first line gives the machine's load; run it on the
# Release build; the ctest runs it small only to keep it working.
#
# usage: bench/render_still.sh [RENDER_TOOL] [WxH] [WORKERS]
set -eu
render=$(realpath "${1:-build/tools/render}")
size=${2:-1280x720}
all=${3:-$(nproc)}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}
export HOME="$tmp" XDG_DATA_HOME="$tmp/xdg" XDG_CONFIG_HOME="$tmp/config"

# run WORKERS LEVEL: one render; prints its summary line after "workers=N ".
run() {
    line=$(cd "$tmp" && TESSARINE_WORKERS="$1" "$render" scene:arch --size "$size" --aa "$2" --type 2 --raytrace \
        --transparency --shadows --quiet --out "$tmp/arch-$2-$1.tga")
    echo "workers=$1 $line"
}
seconds() { echo "$1" | sed -n 's/.* seconds=\([0-9.]*\).*/\1/p'; }

# The machine's load when the runs start: the figures mean little beside a busy machine's.
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
one=$(run 1 2)
echo "$one"
many=$(run "$all" 2)
echo "$many"
run 1 0
same=different
cmp -s "$tmp/arch-2-1.tga" "$tmp/arch-2-$all.tga" && same=identical
awk -v a="$(seconds "$one")" -v b="$(seconds "$many")" -v n="$all" -v same="$same" 'BEGIN {
    target = 0.7 * (n < 8 ? n : 8);
    speedup = (b > 0) ? a / b : 0
    printf "speed-up with %d workers: %.2f (target %.1f), pictures %s\n", n, speedup, target, same
}'
