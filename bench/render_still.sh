#!/bin/sh
# The still render benchmark: scene:arch through the render tool at level 2 with ray tracing,
# transparency and shadows, then the same at level 0 for comparison. Each run prints the tool's
# summary line (seconds, samples, secondary and shadow rays, rays per second). Run it on the
# Release build; the ctest runs it small only to keep it working.
#
# usage: bench/render_still.sh [RENDER_TOOL] [WxH]
set -eu
render=$(realpath "${1:-build/tools/render}")
size=${2:-1280x720}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}
export HOME="$tmp" XDG_DATA_HOME="$tmp/xdg" XDG_CONFIG_HOME="$tmp/config"
for aa in 2 0; do
    (cd "$tmp" && "$render" scene:arch --size "$size" --aa "$aa" --type 2 --raytrace --transparency --shadows \
        --quiet --out "$tmp/arch-$aa.tga")
done
