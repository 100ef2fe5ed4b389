#!/bin/sh
# The preview tool end to end: a usage error gives 2; a built-in scene refined at a size beyond the
# preferences' box writes its picture (size and content read back by ImageMagick, which nobody
# here wrote) and, with an edit, a second picture where the edited material changed.
set -eu
tool=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export SDL_VIDEODRIVER=dummy HOME="$tmp" XDG_DATA_HOME="$tmp/xdg" XDG_CONFIG_HOME="$tmp/config"
status=0
"$tool" scene:room --size 100x80 >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || { echo "a width not a multiple of 32 gave $status"; exit 1; }
status=0
"$tool" "$tmp/none.qdl" >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || { echo "a missing document gave $status"; exit 1; }
line=$(cd "$tmp" && "$tool" scene:room --size 672x96 --out pic.tga --edit-material 0 --diffuse 255,0,0 --quiet)
echo "$line"
echo "$line" | grep -q "^size=672x96 faces=[1-9][0-9]* open_ms=" || { echo "summary line"; exit 1; }
echo "$line" | grep -q " edit_pixels=[1-9][0-9]* edit_mask=[1-9]" || { echo "edit counts"; exit 1; }
[ "$(identify -format %wx%h "$tmp/pic.tga")" = 672x96 ] || { echo "picture size"; exit 1; }
[ "$(identify -format %wx%h "$tmp/pic-edit.tga")" = 672x96 ] || { echo "edited picture size"; exit 1; }
# The pictures differ where the edited material shows, and the first is not the unrefined grey.
differing=$(compare -metric AE "$tmp/pic.tga" "$tmp/pic-edit.tga" null: 2>&1 || true)
[ "${differing%% *}" -gt 100 ] || { echo "the edit changed $differing pixels"; exit 1; }
grey=$(convert "$tmp/pic.tga" -fill black +opaque "rgb(204,204,204)" -fill white -opaque "rgb(204,204,204)" \
    -format "%[fx:int(mean*w*h)]" info:)
[ "$grey" -lt 100 ] || { echo "$grey grey pixels"; exit 1; }
echo ok
