#!/usr/bin/env python3
"""The render tool's room with its mapped spot: the shadow of the blue cube on the table top, drawn
through the spot's shadow map, is darker than the lit table top beside it, and ImageMagick's
identify accepts the file. The probe points are world points of the room (the table top at
y = 76 beside the cube, which spans x -100..-40, y 76..136, z -30..30; the spot stands at
(200, 240, -200)), projected through the room's first camera (eye (0, 160, -290), target
(0, 90, 0), field of view 60 degrees across the longer side).

usage: shadow_map_render_test.py RENDER
"""
import math
import os
import subprocess
import sys
import tempfile

RENDER = os.path.abspath(sys.argv[1])
WIDTH, HEIGHT = 320, 240
SHADOWED, LIT = (-112, 76, -20), (-112, 76, -55)


def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def dot(a, b):
    return sum(a[i] * b[i] for i in range(3))


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def unit(a):
    n = math.sqrt(dot(a, a))
    return [x / n for x in a]


def pixel(point):
    """Column and row (top first) of a world point in the camera's picture."""
    eye, target, up = (0, 160, -290), (0, 90, 0), (0, 1, 0)
    f = unit(sub(target, eye))
    s = unit(cross(up, f))
    u = cross(f, s)
    t = math.tan(math.radians(30))
    d = sub(point, eye)
    z = dot(f, d)
    x = dot(s, d) / (z * t)
    y = (WIDTH / HEIGHT) * dot(u, d) / (z * t)
    return int((x + 1) * WIDTH / 2), int((1 - y) * HEIGHT / 2)


def main():
    with tempfile.TemporaryDirectory() as root:
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", XDG_DATA_HOME=os.path.join(root, "xdg"),
                   XDG_CONFIG_HOME=os.path.join(root, "config"), HOME=os.path.join(root, "home"))
        for sub_folder in ("xdg", "config", "home", "out"):
            os.makedirs(os.path.join(root, sub_folder), exist_ok=True)
        r = subprocess.run([RENDER, "scene:room", "--size", f"{WIDTH}x{HEIGHT}", "--shadows", "--quiet",
                            "--out", "out/room_maps.tga"], cwd=root, env=env, capture_output=True, text=True)
        if r.returncode != 0:
            print("FAIL: the render exits", r.returncode, r.stderr)
            return 1
        path = os.path.join(root, "out", "room_maps.tga")
        size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True)
        if size.returncode != 0 or size.stdout.split() != [str(WIDTH), str(HEIGHT)]:
            print("FAIL: identify:", size.stdout, size.stderr)
            return 1
        raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True).stdout
        if len(raw) != 3 * WIDTH * HEIGHT:
            print("FAIL: convert gave", len(raw), "bytes")
            return 1

        def brightness(point):
            c, row = pixel(point)
            i = 3 * (row * WIDTH + c)
            return sum(raw[i:i + 3]), (c, row)

        dark, at_dark = brightness(SHADOWED)
        light, at_light = brightness(LIT)
        print(f"shadowed probe {at_dark}: {dark}; lit probe {at_light}: {light}")
        if not dark < light / 2:
            print("FAIL: the probe in the cube's shadow is not darker than the lit one")
            return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
