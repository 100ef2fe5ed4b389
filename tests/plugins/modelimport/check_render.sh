#!/bin/bash
# The render tool renders models through the program's import plug-ins: each model given renders
# at 64x48 to a BMP file, which ImageMagick must read at that size and find not uniform (the
# model is in the picture).
# Usage: check_render.sh RENDER WORK MODEL [RENDER-OPTION...]
set -u
render=$1 work=$2 model=$3
shift 3
rm -rf "$work" && mkdir -p "$work" || exit 1
out="$work/out.bmp"
if ! (cd "$work" && "$render" "$model" --size 64x48 --type 4 --out "$out" --quiet "$@"); then
    echo "render failed on $model"
    exit 1
fi
size=$(identify -format "%w %h" "$out") || exit 1
[ "$size" = "64 48" ] || { echo "ImageMagick reads $size, not 64 48"; exit 1; }
spread=$(convert "$out" -format "%[fx:standard_deviation > 0.01 ? 1 : 0]" info:) || exit 1
[ "$spread" = 1 ] || { echo "the picture of $model is uniform"; exit 1; }
echo "rendered $model"
