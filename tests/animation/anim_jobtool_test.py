#!/usr/bin/env python3
"""Queued animation renders as a user runs them: two ANIM working files in a fresh "Scripts"
folder, both naming a copy of the sample room at 64 x 48, frames 1 to 10 of the animation the
driver makes from the sample's camera, one a QuickTime movie (type 7), one an AVI (type 8).
`jobtool run` renders both; ffprobe counts the frames, ffmpeg decodes them whole, the first and
last frames differ (the camera moved), the "Scripts" folder is empty and no frames folder is left.
The frame rate and codec are the document's own (a working file of an animation carries neither).

usage: anim_jobtool_test.py JOBTOOL SAMPLE"""
import os
import shutil
import subprocess
import sys
import tempfile

JOB = """
#  Working File version 2.0 for Tessarine Render

-BEGIN ANIM
-Index {index}
-ToRender 1
-PercentDone 0
-File "room.qdl" "{docs}/"
-View ""
-OutFile "{name}" "{out}/"
-RenderType {type}
-AntiAliasing 0
-Reflections  1
-Refractions  1
-Size 64 48
-AviSettings 1986618483 1296715847 0 9500 0 8
-anim_start    1
-anim_end      10


-LastRendered 0
-LastToRender 10
-END
"""


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=nb_read_frames,width,height,codec_name", "-of", "default=nw=1", path],
                         capture_output=True, text=True).stdout
    return dict(line.split("=", 1) for line in out.split() if "=" in line)


def frame(path, n):
    return subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vf", "select=eq(n\\,%d)" % n, "-frames:v", "1",
                           "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True).stdout


def main():
    jobtool, sample = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as root:
        env = dict(os.environ, XDG_DATA_HOME=root + "/data", XDG_CONFIG_HOME=root + "/config", HOME=root + "/home",
                   SDL_VIDEODRIVER="dummy")
        scripts = root + "/data/tessarine/Scripts"
        docs, out = root + "/docs", root + "/out"
        for folder in (scripts, docs, out, root + "/config", root + "/home"):
            os.makedirs(folder, exist_ok=True)
        shutil.copy(sample, docs + "/room.qdl")
        movies = [("film.mov", 7, "mov.txt"), ("film.avi", 8, "avi.txt")]
        for index, (name, kind, job) in enumerate(movies):
            with open(os.path.join(scripts, job), "w") as f:
                f.write(JOB.format(index=index, docs=docs, name=name, out=out, type=kind))
        run = subprocess.run([jobtool, "run"], env=env, capture_output=True, text=True, timeout=600)
        if run.returncode != 0:
            failures.append("jobtool run exited %d: %s" % (run.returncode, run.stderr[-2000:]))
        for name, kind, _ in movies:
            path = os.path.join(out, name)
            if not os.path.exists(path):
                failures.append("%s was not written" % name)
                continue
            info = probe(path)
            want = {"nb_read_frames": "10", "width": "64", "height": "48", "codec_name": "mjpeg"}
            for key, value in want.items():
                if info.get(key) != value:
                    failures.append("%s: %s is %s, not %s" % (name, key, info.get(key), value))
            if subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"]).returncode != 0:
                failures.append("%s does not decode" % name)
            first, last = frame(path, 0), frame(path, 9)
            if not first or first == last:
                failures.append("%s: the first and last frames are the same" % name)
        if os.listdir(scripts):
            failures.append("Scripts still holds %s" % os.listdir(scripts))
        left = sorted(os.listdir(out))
        if left != ["film.avi", "film.mov"]:
            failures.append("the output folder holds %s" % left)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
