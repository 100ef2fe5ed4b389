#!/bin/sh
# The preview benchmark: scene:arch through the preview tool with ray tracing, transparency and
# shadows, the first refinement to idle and then an edit of the floor's colour refined again
# (the median of five). Each run prints the tool's summary line (open, rebuild, first pass and
# edit times, rays, the longest gap between event turns). Run it on the Release build; the ctest
# runs it small only to keep it working.
#
# usage: bench/preview.sh [PREVIEW_TOOL] [WxH]
set -eu
preview=$(realpath "${1:-build/tools/preview}")
size=${2:-640x480}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}
export HOME="$tmp" XDG_DATA_HOME="$tmp/xdg" XDG_CONFIG_HOME="$tmp/config"
(cd "$tmp" && "$preview" scene:arch --size "$size" --raytrace --transparency --shadows --quiet \
    --edit-material 1 --diffuse 90,90,120 --repeat 5)
