#!/usr/bin/env python3
"""Golden images of the reference scenes: each is rendered through the render tool (the still
render driver) as an uncompressed Targa file and compared with its golden file. At most 0.1 % of
the pixels may differ by more than 2 in a channel, because the ray engine picks its vector
kernels by the CPU. With RENDER_UPDATE_GOLDEN=1 the renders are written over the golden files in
the source tree instead, so that an update is a reviewed commit.

usage: golden_test.py RENDER GOLDEN_FOLDER
"""
import os
import subprocess
import sys
import tempfile

RENDER, GOLDEN = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
TRACED = ["--raytrace", "--transparency", "--shadows"]

# (golden file name, source, size, level, switches)
CASES = [
    ("room-aa0", "scene:room", "160x120", 0, TRACED),
    ("room-aa1", "scene:room", "160x120", 1, TRACED),
    ("room-aa2", "scene:room", "160x120", 2, TRACED),
    ("room-aa3", "scene:room", "160x120", 3, TRACED),
    ("room-fragments-aa0", "scene:room", "160x120", 0, ["--transparency", "--shadows"]),
    ("room-fragments-aa2", "scene:room", "160x120", 2, ["--transparency", "--shadows"]),
    ("room-picture-aa1", "scene:room-picture", "160x120", 1, TRACED),
    ("arch-small-aa2", "scene:arch-small", "200x112", 2, TRACED),
]


def read_targa(path):
    """Width, height and the rows top first as lists of (r, g, b) of an uncompressed Targa."""
    with open(path, "rb") as f:
        data = f.read()
    id_length, map_type, kind = data[0], data[1], data[2]
    width = data[12] | data[13] << 8
    height = data[14] | data[15] << 8
    depth, descriptor = data[16], data[17]
    if kind != 2 or map_type != 0 or depth not in (24, 32):
        raise ValueError(f"{path}: not an uncompressed true-colour Targa file")
    step = depth // 8
    at = 18 + id_length
    rows = []
    for y in range(height):
        row = data[at + y * width * step: at + (y + 1) * width * step]
        rows.append([(row[i + 2], row[i + 1], row[i]) for i in range(0, len(row), step)])
    if not descriptor & 0x20:
        rows.reverse()
    return width, height, rows


def render(case, folder):
    name, source, size, level, switches = case
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", XDG_DATA_HOME=os.path.join(folder, "xdg"),
               XDG_CONFIG_HOME=os.path.join(folder, "config"), HOME=os.path.join(folder, "home"))
    for sub in ("xdg", "config", "home"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    args = [RENDER, source, "--size", size, "--aa", str(level), "--type", "3", "--quiet", "--out", name] + switches
    r = subprocess.run(args, cwd=folder, env=env, capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"{name}: the render exits {r.returncode}: {r.stderr}")
    return os.path.join(folder, name + ".tga")


def main():
    update = os.environ.get("RENDER_UPDATE_GOLDEN") == "1"
    failures = []
    with tempfile.TemporaryDirectory() as root:
        for case in CASES:
            name = case[0]
            made = render(case, root)
            golden = os.path.join(GOLDEN, name + ".tga")
            if update:
                with open(made, "rb") as f, open(golden, "wb") as g:
                    g.write(f.read())
                print("updated", golden)
                continue
            if not os.path.exists(golden):
                failures.append(f"{name}: no golden file {golden}")
                continue
            w, h, a = read_targa(made)
            gw, gh, b = read_targa(golden)
            if (w, h) != (gw, gh):
                failures.append(f"{name}: {w}x{h}, the golden file {gw}x{gh}")
                continue
            differing = sum(1 for y in range(h) for x in range(w)
                            if max(abs(p - q) for p, q in zip(a[y][x], b[y][x])) > 2)
            print(f"{name}: {differing} of {w * h} pixels differ by more than 2")
            if differing > 0.001 * w * h:
                failures.append(f"{name}: {differing} pixels differ by more than 2")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
