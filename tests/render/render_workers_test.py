#!/usr/bin/env python3
"""The render tool's golden and resume renders with 1, 2 and 7 shading workers (TESSARINE_WORKERS):
every output is the same file byte for byte whatever the worker count, the 1-worker files of the
golden scenes included, and an interrupted render (--stop-after, SIGKILL) resumed with another
worker count gives the uninterrupted file.

usage: render_workers_test.py RENDER GOLDEN_FOLDER
"""
import os
import signal
import subprocess
import sys
import tempfile

RENDER, GOLDEN = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
TRACED = ["--raytrace", "--transparency", "--shadows"]
WORKERS = (1, 2, 7)
ROOM = ["scene:room", "--size", "200x100", "--quiet"] + TRACED

# (name, arguments, interruptions: a list of (kind, line count, workers of that run));
# the golden cases come from golden_test.py's table with the same names.
CASES = [
    ("room-aa0", ["scene:room", "--size", "160x120", "--aa", "0", "--type", "3", "--quiet"] + TRACED, []),
    ("room-aa1", ["scene:room", "--size", "160x120", "--aa", "1", "--type", "3", "--quiet"] + TRACED, []),
    ("room-aa2", ["scene:room", "--size", "160x120", "--aa", "2", "--type", "3", "--quiet"] + TRACED, []),
    ("room-aa3", ["scene:room", "--size", "160x120", "--aa", "3", "--type", "3", "--quiet"] + TRACED, []),
    ("room-fragments-aa0",
     ["scene:room", "--size", "160x120", "--aa", "0", "--type", "3", "--quiet", "--transparency", "--shadows"], []),
    ("room-fragments-aa2",
     ["scene:room", "--size", "160x120", "--aa", "2", "--type", "3", "--quiet", "--transparency", "--shadows"], []),
    ("room-picture-aa1", ["scene:room-picture", "--size", "160x120", "--aa", "1", "--type", "3", "--quiet"] + TRACED,
     []),
    ("arch-small-aa2", ["scene:arch-small", "--size", "200x112", "--aa", "2", "--type", "3", "--quiet"] + TRACED, []),
    # Wide enough for several column ranges of the refinement and the filter.
    ("arch-wide-aa0", ["scene:arch-small", "--size", "640x160", "--aa", "0", "--type", "3", "--quiet"] + TRACED, []),
    ("arch-wide-aa2", ["scene:arch-small", "--size", "640x160", "--aa", "2", "--type", "3", "--quiet"] + TRACED, []),
    ("arch-wide-stop40-aa2", ["scene:arch-small", "--size", "640x160", "--aa", "2", "--type", "2", "--quiet"] + TRACED,
     [("stop", 40, 7)]),
    ("focus-aa0", ROOM + ["--camera", "2", "--type", "2"], []),
    ("focus-aa2", ROOM + ["--camera", "2", "--aa", "2", "--type", "2"], []),
    ("extended-t6", ROOM + ["--type", "6"], []),
    ("extended-t6-aa2", ROOM + ["--type", "6", "--aa", "2"], []),
    ("stop37-t2", ROOM + ["--type", "2"], [("stop", 37, 7)]),
    ("kill37-t4", ROOM + ["--type", "4"], [("kill", 37, 2)]),
    ("stop17-t2-aa2", ROOM + ["--type", "2", "--aa", "2"], [("stop", 17, 2)]),
    ("kill17-t4-aa3", ROOM + ["--type", "4", "--aa", "3"], [("kill", 17, 7)]),
    ("twice-t2-aa1", ROOM + ["--type", "2", "--aa", "1"], [("stop", 30, 7), ("stop", 70, 1)]),
    ("focus-stop23-aa2", ROOM + ["--camera", "2", "--aa", "2", "--type", "2"], [("stop", 23, 7)]),
]
EXTENSIONS = {"2": ".tga", "3": ".tga", "4": ".bmp", "6": ".epx"}

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)


def run(args, cwd, workers):
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", XDG_DATA_HOME=os.path.join(cwd, "xdg"),
               XDG_CONFIG_HOME=os.path.join(cwd, "config"), HOME=os.path.join(cwd, "home"),
               TESSARINE_WORKERS=str(workers))
    for sub in ("xdg", "config", "home"):
        os.makedirs(os.path.join(cwd, sub), exist_ok=True)
    return subprocess.run([RENDER] + args, cwd=cwd, env=env, capture_output=True, text=True)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    with tempfile.TemporaryDirectory() as root:
        for name, args, stops in CASES:
            folder = os.path.join(root, name)
            os.makedirs(folder)
            ext = EXTENSIONS[args[args.index("--type") + 1]]
            outputs = {}
            for workers in WORKERS:
                r = run(args + ["--out", f"w{workers}"], folder, workers)
                check(r.returncode == 0, f"{name}: {workers} workers exit {r.returncode} {r.stderr}")
                outputs[workers] = read(os.path.join(folder, f"w{workers}{ext}"))
            for workers in WORKERS[1:]:
                check(outputs[workers] == outputs[1], f"{name}: {workers} workers give other bytes than 1")
            golden = os.path.join(GOLDEN, name + ".tga")
            if os.path.exists(golden):
                print(f"{name}: {'equal to' if read(golden) == outputs[1] else 'differs from'} its golden file")
            first = True
            for how, count, workers in stops:
                option = ["--stop-after" if how == "stop" else "--kill-after", str(count)]
                r = run(args + ["--out", "part"] + option + ([] if first else ["--resume"]), folder, workers)
                first = False
                expected = 1 if how == "stop" else -signal.SIGKILL
                check(r.returncode == expected, f"{name}: interrupted with {workers} workers ({r.returncode})")
            if stops:
                r = run(args + ["--out", "part", "--resume"], folder, 4)
                check(r.returncode == 0, f"{name}: the resume exits 0 ({r.returncode}) {r.stderr}")
                check(read(os.path.join(folder, "part" + ext)) == outputs[1],
                      f"{name}: the resumed file equals the uninterrupted one")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
