#!/bin/sh
# The quick-view tool end to end: a usage error and a missing document give 2; the room in mode 1
# at 320 x 240 prints its line and writes a 320 x 240 Targa (read back by ImageMagick, which
# nobody here wrote) whose edges are not all the background; mode 4 is the background alone;
# arch-textured in mode 3 at 640 x 480 writes a 640 x 480 Targa with many colours; with --panel 36
# the safe frame lightens the margins of the room's picture and marks its centre.
set -eu
tool=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export SDL_VIDEODRIVER=dummy HOME="$tmp" XDG_DATA_HOME="$tmp/xdg" XDG_CONFIG_HOME="$tmp/config"
status=0
"$tool" scene:room --mode 7 >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || { echo "a bad mode gave $status"; exit 1; }
status=0
"$tool" "$tmp/none.qdl" >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || { echo "a missing document gave $status"; exit 1; }
line=$(cd "$tmp" && "$tool" scene:room --mode 1 --size 320x240 --out edges.tga --redraws 3)
echo "$line"
echo "$line" | grep -q "^mode=1 width=320 height=240 redraws=3 ms_per_redraw=[0-9.]* enter_ms=[0-9]* prepare_ms=[0-9]* faces=[1-9]" ||
    { echo "summary line"; exit 1; }
[ "$(identify -format %wx%h "$tmp/edges.tga")" = 320x240 ] || { echo "picture size"; exit 1; }
(cd "$tmp" && "$tool" scene:room --mode 4 --size 320x240 --out back.tga >/dev/null)
differing=$(compare -metric AE "$tmp/edges.tga" "$tmp/back.tga" null: 2>&1 || true)
[ "${differing%% *}" -gt 500 ] || { echo "the edges cover $differing pixels"; exit 1; }
line=$(cd "$tmp" && "$tool" scene:arch-textured --mode 3 --size 640x480 --out faces.tga --redraws 1)
echo "$line" | grep -q "^mode=3 width=640 height=480 redraws=1 ms_per_redraw=[0-9.]*" || { echo "mode 3 line"; exit 1; }
[ "$(identify -format %wx%h "$tmp/faces.tga")" = 640x480 ] || { echo "mode 3 picture size"; exit 1; }
colours=$(identify -format %k "$tmp/faces.tga")
[ "$colours" -gt 1000 ] || { echo "mode 3 shows $colours colours"; exit 1; }
(cd "$tmp" && "$tool" scene:room --mode 3 --size 320x240 --out plain.tga >/dev/null)
(cd "$tmp" && "$tool" scene:room --mode 3 --panel 36 --size 320x240 --out safe.tga >/dev/null)
[ "$(identify -format %wx%h "$tmp/safe.tga")" = 320x240 ] || { echo "safe frame picture size"; exit 1; }
# The top left corner lies in the margin: lighter by 44 in each component unless already bright.
plain=$(convert "$tmp/plain.tga" -crop 1x1+5+5 -format "%[fx:int(255*r)],%[fx:int(255*g)]" info:)
safe=$(convert "$tmp/safe.tga" -crop 1x1+5+5 -format "%[fx:int(255*r)],%[fx:int(255*g)]" info:)
[ "$plain" != "$safe" ] || { echo "the margin is not lighter: $plain"; exit 1; }
differing=$(compare -metric AE "$tmp/plain.tga" "$tmp/safe.tga" null: 2>&1 || true)
[ "${differing%% *}" -gt 20000 ] || { echo "the safe frame changes $differing pixels"; exit 1; }
echo ok
