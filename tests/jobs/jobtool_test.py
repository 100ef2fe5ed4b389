#!/usr/bin/env python3
"""tools/jobtool from the outside: a queued job run from a fresh Scripts folder, damaged files
beside good ones, a document that does not open, an abort and a kill in the middle of a job with
their resumes, and a full disk (a file size limit, and a free-space figure below what a render
needs). Pictures are checked with ImageMagick and compared with cmp
against uninterrupted renders of the same jobs.
    jobtool_test.py BUILD_DIR SOURCE_DIR"""
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

BUILD, SOURCE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
JOBTOOL = os.path.join(BUILD, "tools", "jobtool")
SAMPLES = os.path.join(BUILD, "data", "samples")
GOLDEN = open(os.path.join(SOURCE, "tests", "data", "jobs", "image.txt")).read()
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def job(out_folder, out_name, index=0, document="room.qdl", size=(64, 48), type_=3, aa=0, folder=SAMPLES,
        shadows=False):
    t = GOLDEN.replace('"room.qdl" "/tmp/docs/"', '"%s" "%s/"' % (document, folder))
    t = t.replace('"room.tga" "/tmp/out/"', '"%s" "%s/"' % (out_name, out_folder))
    t = t.replace("-Index 0", "-Index %d" % index).replace("-Size 64 48", "-Size %d %d" % size)
    t = t.replace("-RenderType 3", "-RenderType %d" % type_).replace("-AntiAliasing 1", "-AntiAliasing %d" % aa)
    t = t.replace('-View "Camera 1"', '-View ""')
    return t if shadows else t.replace("-Shadows\n", "")


class Run:
    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="jobtool-")
        self.scripts = os.path.join(self.home, "data", "tessarine", "Scripts")
        self.out = os.path.join(self.home, "out")
        os.makedirs(self.scripts)
        os.makedirs(self.out)

    def put(self, name, text):
        with open(os.path.join(self.scripts, name), "w") as f:
            f.write(text)

    def held(self, name):
        p = os.path.join(self.scripts, name)
        return open(p).read() if os.path.exists(p) else None

    def tool(self, *args, limit=None):
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(self.home, "data"),
                   XDG_CONFIG_HOME=os.path.join(self.home, "config"), HOME=self.home, SDL_VIDEODRIVER="dummy")

        def pre():
            if limit:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))
        p = subprocess.run([JOBTOOL] + list(args), env=env, capture_output=True, text=True, preexec_fn=pre)
        return p.returncode, p.stdout

    def names(self):
        return sorted(os.listdir(self.scripts))

    def log(self):
        p = os.path.join(self.home, "data", "tessarine")
        text = ""
        for root, _, files in os.walk(p):
            for f in files:
                if f == "-Tes-Errors.txt":
                    text += open(os.path.join(root, f), errors="replace").read()
        return text


def same(a, b):
    return subprocess.run(["cmp", a, b], capture_output=True).returncode == 0


def size_of(path):
    r = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True)
    return r.stdout.strip()


def reference(name, **kw):
    """The picture an uninterrupted run of the job gives."""
    r = Run()
    r.put("ref.txt", job(r.out, name, **kw))
    rc, _ = r.tool("run")
    return os.path.join(r.out, name)


# A fresh Scripts folder with one job: list, run, the output's size.
r = Run()
r.put("image.txt", job(r.out, "room.tga"))
rc, out = r.tool("list")
check(rc == 0 and len([l for l in out.splitlines() if l[:1].isdigit()]) == 1, "list prints one slot: %r" % out)
rc, out = r.tool("run")
check(rc == 0 and out.strip().endswith("done") and len(out.splitlines()) == 1, "run prints one done line: %r" % out)
check(r.names() == [], "the folder is empty afterwards: %r" % r.names())
check(size_of(os.path.join(r.out, "room.tga")) == "64 48", "identify reads the job's size")

# Two jobs beside a damaged file.
r = Run()
damaged = job(r.out, "x.tga").replace("-Size 64 48", "-Size 0 1")
r.put("a.txt", job(r.out, "a.tga"))
r.put("b.txt", job(r.out, "b.tga", index=1))
r.put("broken.txt", damaged)
rc, out = r.tool("list")
check("damaged: 1" in out, "list reports the damaged file: %r" % out)
rc, out = r.tool("run")
check(rc == 0 and out.count("done") == 2, "both good jobs run: %r" % out)
check(r.held("broken.txt") == damaged and r.names() == ["broken.txt"], "the damaged file stays byte for byte")
rc, out = r.tool("dump", os.path.join(r.scripts, "broken.txt"))
check(rc == 1 and out.startswith("damaged: line "), "dump exits 1 on it: %r" % out)

# Three jobs, the second naming a document that does not open.
r = Run()
r.put("1.txt", job(r.out, "one.tga", index=0))
r.put("2.txt", job(r.out, "two.tga", index=1, document="missing.qdl"))
r.put("3.txt", job(r.out, "three.tga", index=2))
rc, _ = r.tool("list")
second = r.held("2.txt")
rc, out = r.tool("run")
check(rc == 1 and "2.txt IMAGE skipped" in out, "the missing document is skipped: %r" % out)
# The queue renumbers the job that is left (each index follows its slot); nothing else changes.
second = second.replace("-Index 1\n", "-Index 0\n")
check(r.names() == ["2.txt"] and r.held("2.txt") == second, "job 2 unchanged, jobs 1 and 3 gone")
check(os.path.exists(os.path.join(r.out, "one.tga")) and os.path.exists(os.path.join(r.out, "three.tga")),
      "jobs 1 and 3 rendered")
check(r.log().count("missing.qdl") == 1, "error text 10 once")
rc, _ = r.tool("list")
check(r.held("2.txt") == second, "also after the queue is saved again")

# The second of three aborted after a few lines, then resumed.
r = Run()
r.put("1.txt", job(r.out, "one.tga", index=0, size=(96, 72)))
r.put("2.txt", job(r.out, "two.tga", index=1, size=(96, 72)))
r.put("3.txt", job(r.out, "three.tga", index=2, size=(96, 72)))
rc, out = r.tool("run", "--stop-after", "100")
check(rc == 1 and r.names() == ["2.txt", "3.txt"], "jobs 2 and 3 stay: %r %r" % (out, r.names()))
check("-PercentDone 50\n" in (r.held("2.txt") or ""), "job 2 has PercentDone 50")
rc, out = r.tool("run")
check(rc == 0 and r.names() == [], "the second run completes: %r" % out)
check(same(os.path.join(r.out, "two.tga"), reference("two.tga", size=(96, 72))), "the resumed picture equals an uninterrupted one")

# Killed mid-render: three 320 x 240 jobs, killed at line 40 of job 2.
r = Run()
r.put("1.txt", job(r.out, "one.tga", index=0, size=(320, 240), type_=2, aa=0))
r.put("2.txt", job(r.out, "two.tga", index=1, size=(320, 240), type_=4 - 1, aa=2))
r.put("3.txt", job(r.out, "three.jpg", index=2, size=(320, 240), type_=5, aa=0))
rc, out = r.tool("run", "--kill-after", "280")
check(rc == -signal.SIGKILL, "the tool dies with SIGKILL: %r" % rc)
rc, out = r.tool("list")
check(r.names() == ["2.txt", "3.txt"], "Scripts holds jobs 2 and 3: %r" % r.names())
check("-PercentDone 50\n" in (r.held("2.txt") or "") and (r.held("2.txt") or "").endswith("-END\n\n"),
      "job 2 reads back whole")
rc, out = r.tool("run")
check(rc == 0 and r.names() == [], "the next run completes both: %r" % out)
check(same(os.path.join(r.out, "two.tga"), reference("two.tga", size=(320, 240), type_=3, aa=2)),
      "job 2's picture equals an uninterrupted render")

# Killed in the middle of a job with shadows: its working file keeps the shadows, so the resume
# goes on with them and the picture equals an uninterrupted render.
r = Run()
r.put("1.txt", job(r.out, "shadowed.tga", index=0, size=(160, 120), type_=3, aa=1, shadows=True))
rc, out = r.tool("run", "--kill-after", "50")
check(rc == -signal.SIGKILL and "-Shadows\n" in (r.held("1.txt") or ""), "the interrupted job keeps its shadows")
rc, out = r.tool("run")
check(rc == 0 and r.names() == [], "the resumed job completes: %r" % out)
check(same(os.path.join(r.out, "shadowed.tga"), reference("shadowed.tga", size=(160, 120), type_=3, aa=1, shadows=True)),
      "the resumed picture with shadows equals an uninterrupted render")

# A JPEG job cannot continue a cut file: the resume renders it afresh under a "#2" name, and that
# picture equals an uninterrupted render; the cut file stays as it was left.
r = Run()
r.put("1.txt", job(r.out, "pic.jpg", index=0, size=(160, 120), type_=5))
rc, out = r.tool("run", "--kill-after", "50")
check(rc == -signal.SIGKILL, "the JPEG job is killed: %r" % rc)
rc, out = r.tool("run")
check(rc == 0 and r.names() == [], "the JPEG job completes: %r" % out)
check(sorted(os.listdir(r.out)) == ["pic#2.jpg", "pic.jpg"], "a #2 name: %r" % os.listdir(r.out))
check(same(os.path.join(r.out, "pic#2.jpg"), reference("pic.jpg", size=(160, 120), type_=5)),
      "the #2 picture equals an uninterrupted render")

# A full disk on output: the job is kept with PercentDone 50, the later job stays queued.
r = Run()
r.put("1.txt", job(r.out, "full.tga", index=0, size=(96, 72)))
r.put("2.txt", job(r.out, "later.tga", index=1, size=(96, 72)))
rc, out = r.tool("run", limit=4096)
check(rc == 1 and "1.txt IMAGE kept" in out, "the job is kept, not done: %r" % out)
check("-PercentDone 50\n" in (r.held("1.txt") or "") and r.held("2.txt") is not None, "both jobs stay")
rc, out = r.tool("run")
check(rc == 0 and r.names() == [], "with the limit lifted the run completes: %r" % out)
check(same(os.path.join(r.out, "full.tga"), reference("full.tga", size=(96, 72))),
      "the picture equals an uninterrupted render")
check("could not be written" in r.log(), "error text 2 reaches the error log: %r" % r.log())

# The same with the free space below what the render wants (the disk check every 32 lines).
r = Run()
r.put("1.txt", job(r.out, "nearly.tga", index=0, size=(96, 72)))
r.put("2.txt", job(r.out, "after.tga", index=1, size=(96, 72)))
rc, out = r.tool("run", "--disk-free", "50000")
check(rc == 1 and "1.txt IMAGE kept" in out and "done" not in out, "kept, not done, on a full disk: %r" % out)
check("-PercentDone 50\n" in (r.held("1.txt") or "") and r.held("2.txt") is not None, "both jobs stay queued")
check("almost full" in r.log(), "error text 30 reaches the error log: %r" % r.log())
rc, out = r.tool("run")
check(rc == 0 and r.names() == [], "with room again the run completes: %r" % out)
check(same(os.path.join(r.out, "nearly.tga"), reference("nearly.tga", size=(96, 72))),
      "and the picture equals an uninterrupted render")

sys.exit(1 if failures else 0)
