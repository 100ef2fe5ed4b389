#!/bin/sh
# The preview benchmark: scene:arch (about 300,000 triangles) through the preview tool with ray
# tracing, transparency and shadows, the first refinement to idle and then an edit of the floor's
# colour refined again (the median of five), once with 1 shading worker and once with one per
# available core. Each run prints the tool's summary line (open, rebuild, first pass and edit
# times, rays, the longest gap between event turns) after its worker count, and a last line says
# whether the two pictures are the same bytes. Run it on the Release build; the ctest runs it
# small only to keep it working.
#
# usage: bench/preview.sh [PREVIEW_TOOL] [WxH] [WORKERS]
set -eu
preview=$(realpath "${1:-build/tools/preview}")
size=${2:-640x480}
all=${3:-$(nproc)}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}
export HOME="$tmp" XDG_DATA_HOME="$tmp/xdg" XDG_CONFIG_HOME="$tmp/config"

# run WORKERS: one benchmark run; prints its summary line after "workers=N ".
run() {
    line=$(cd "$tmp" && TESSARINE_WORKERS="$1" "$preview" scene:arch --size "$size" --raytrace --transparency \
        --shadows --quiet --edit-material 1 --diffuse 90,90,120 --repeat 5 --out "$tmp/arch-$1.tga")
    echo "workers=$1 $line"
}
run 1
run "$all"
same=different
cmp -s "$tmp/arch-1.tga" "$tmp/arch-$all.tga" && same=identical
echo "pictures with 1 and $all workers: $same"
