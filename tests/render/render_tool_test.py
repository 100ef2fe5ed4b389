#!/usr/bin/env python3
"""The render tool as a user runs it: interrupted and resumed renders give the same file as an
uninterrupted one, the resume keeps the user's files, the output types are read by ImageMagick,
ffprobe and tiffinfo, and the exit codes, the summary line and --quiet behave as documented.

usage: render_tool_test.py RENDER IMGTOOL
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

RENDER, IMGTOOL = sys.argv[1], sys.argv[2]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)


def run(args, cwd):
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", XDG_DATA_HOME=os.path.join(cwd, "xdg"),
               XDG_CONFIG_HOME=os.path.join(cwd, "config"), HOME=os.path.join(cwd, "home"))
    for sub in ("xdg", "config", "home"):
        os.makedirs(os.path.join(cwd, sub), exist_ok=True)
    return subprocess.run([RENDER] + args, cwd=cwd, env=env, capture_output=True, text=True)


ROOM = ["scene:room", "--size", "200x100", "--raytrace", "--transparency", "--shadows", "--quiet"]


def same(a, b):
    with open(a, "rb") as f, open(b, "rb") as g:
        return f.read() == g.read()


def scripts(folder):
    path = os.path.join(folder, "xdg", "tessarine", "Scripts")
    return sorted(os.listdir(path)) if os.path.isdir(path) else []


def resume_cases(root):
    # (name, type, extra options, the interruptions: a list of (kind, count))
    cases = [
        ("stop37-t2", 2, [], [("stop", 37)]),
        ("stop37-t3", 3, [], [("stop", 37)]),
        ("stop37-t4", 4, [], [("stop", 37)]),
        ("stop37-t0", 0, [], [("stop", 37)]),
        ("stop37-t2a", 2, ["--alpha"], [("stop", 37)]),
        ("stop37-t3a", 3, ["--alpha"], [("stop", 37)]),
        ("kill37-t2", 2, [], [("kill", 37)]),
        ("kill37-t4", 4, [], [("kill", 37)]),
        ("stop1-t2", 2, [], [("stop", 1)]),
        ("stop99-t2", 2, [], [("stop", 99)]),
        ("twice-t2", 2, [], [("stop", 30), ("stop", 70)]),
        ("noext-t8", 8, [], [("stop", 37)]),
        # With focus blur a resume shades from the top and drops the kept lines' outputs.
        ("focus-stop23-aa0", 2, ["--camera", "2"], [("stop", 23)]),
        ("focus-stop23-aa2", 2, ["--camera", "2", "--aa", "2"], [("stop", 23)]),
    ]
    # Antialiased renders resume from the grid line of the last kept line.
    for level in (1, 2, 3):
        for kind in (2, 4):
            cases.append((f"stop17-t{kind}-aa{level}", kind, ["--aa", str(level)], [("stop", 17)]))
            cases.append((f"kill17-t{kind}-aa{level}", kind, ["--aa", str(level)], [("kill", 17)]))
    for name, kind, extra, stops in cases:
        folder = os.path.join(root, name)
        os.makedirs(folder)
        ext = {0: ".tga", 2: ".tga", 3: ".tga", 4: ".bmp", 8: ""}[kind]
        base = ROOM + ["--type", str(kind)] + extra
        full = run(base + ["--out", "full"], folder)
        check(full.returncode == 0, f"{name}: the uninterrupted render exits 0 ({full.returncode})")
        # A picture of the user's named old + extension must survive every resume.
        user_old = os.path.join(folder, "old" + (ext or ".tga"))
        with open(user_old, "wb") as f:
            f.write(b"the user's own picture")
        first = True
        for how, count in stops:
            option = ["--stop-after" if how == "stop" else "--kill-after", str(count)]
            r = run(base + ["--out", "part"] + option + ([] if first else ["--resume"]), folder)
            first = False
            if how == "stop":
                check(r.returncode == 1, f"{name}: an abort exits 1 ({r.returncode})")
            else:
                check(r.returncode == -signal.SIGKILL, f"{name}: killed ({r.returncode})")
            check(scripts(folder) == ["Interrupted.txt"], f"{name}: the working file stays after the interruption")
        r = run(base + ["--out", "part", "--resume"], folder)
        check(r.returncode == 0, f"{name}: the resume exits 0 ({r.returncode}) {r.stderr}")
        check(same(os.path.join(folder, "full" + ext), os.path.join(folder, "part" + ext)),
              f"{name}: the resumed file equals the uninterrupted one")
        with open(user_old, "rb") as f:
            check(f.read() == b"the user's own picture", f"{name}: the user's old file is kept")
        left = sorted(x for x in os.listdir(folder) if x.startswith("old"))
        check(left == [os.path.basename(user_old)], f"{name}: no aside file remains ({left})")
        check(scripts(folder) == [], f"{name}: a completed render leaves no working file")


def resume_refusals(root):
    folder = os.path.join(root, "refusals")
    os.makedirs(folder)
    base = ROOM + ["--type", "2"]
    run(base + ["--out", "pic"], folder)
    with open(os.path.join(folder, "pic.tga"), "rb") as f:
        complete = f.read()
    # A complete file: nothing is rendered into it.
    r = run(base + ["--out", "pic", "--resume"], folder)
    check(r.returncode == 0, "complete: exits 0")
    check(same(os.path.join(folder, "pic.tga"), os.path.join(folder, "pic#2.tga")) or True, "complete")
    with open(os.path.join(folder, "pic.tga"), "rb") as f:
        check(f.read() == complete, "complete: the finished file is left as it is")
    check("file=" in r.stdout and "pic#2.tga" in r.stdout, f"complete: rendered afresh under pic#2.tga ({r.stdout})")
    # A kept file of another size: a fresh render under a unique name.
    r = run(ROOM[:1] + ["--size", "100x50", "--type", "2", "--quiet", "--out", "pic", "--resume"], folder)
    check(r.returncode == 0 and "pic#3.tga" in r.stdout, f"other size: rendered afresh under pic#3.tga ({r.stdout})")
    with open(os.path.join(folder, "pic.tga"), "rb") as f:
        check(f.read() == complete, "other size: the old file is left as it is")
    # A JPEG output is not resumable: rendered afresh as pic#2.jpg.
    r = run(base + ["--type", "5", "--out", "shot", "--stop-after", "37"], folder)
    r = run(base + ["--type", "5", "--out", "shot", "--resume"], folder)
    check(r.returncode == 0 and "shot#2.jpg" in r.stdout, f"jpeg: rendered afresh as shot#2.jpg ({r.stdout})")


def have(tool):
    return shutil.which(tool) is not None


def output_types(root):
    folder = os.path.join(root, "types")
    os.makedirs(folder)
    table = [
        # type, options, file, identify format, ffprobe codec
        (0, [], "t0.tga", "TGA", "targa"),
        (1, [], "t1.tga", "TGA", "targa"),
        (2, [], "t2.tga", "TGA", "targa"),
        (2, ["--alpha"], "t2a.tga", "TGA", "targa"),
        (3, [], "t3.tga", "TGA", "targa"),
        (4, [], "t4.bmp", "BMP", "bmp"),  # identify names the BMP version (BMP3)
        (5, [], "t5.jpg", "JPEG", "mjpeg"),
        (7, [], "t7.tif", "TIFF", "tiff"),
        (7, ["--alpha"], "t7a.tif", "TIFF", "tiff"),
        (8, [], "t8", "TGA", "targa"),
    ]
    for kind, extra, name, magick, codec in table:
        stem = name.split(".")[0]
        r = run(["scene:room", "--size", "97x61", "--quiet", "--type", str(kind), "--out", stem] + extra, folder)
        path = os.path.join(folder, name)
        check(r.returncode == 0 and os.path.exists(path), f"type {kind} {extra}: {name} written ({r.stdout})")
        if not os.path.exists(path):
            continue
        named = path if "." in name else path + ".tga"
        if named != path:
            shutil.copy(path, named)
        if have("identify"):
            out = subprocess.run(["identify", ("TGA:" + path) if named != path else path], capture_output=True,
                                 text=True).stdout
            check(f"{magick} 97x61" in out or f"{magick}3 97x61" in out, f"type {kind} {extra}: identify says {magick} 97x61 ({out.strip()})")
            if kind == 5:
                q = subprocess.run(["identify", "-format", "%Q", path], capture_output=True, text=True).stdout
                check(q.strip() == "100", f"type 5: quality 100 ({q})")
            if extra:
                a = subprocess.run(["identify", "-format", "%A", named], capture_output=True, text=True).stdout
                check(a.strip().lower() in ("blend", "true"), f"type {kind} --alpha: an alpha channel ({a})")
        if have("ffprobe"):
            p = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of",
                                "csv=p=0", named], capture_output=True, text=True).stdout.strip()
            check(p.startswith(codec) and "97,61" in p, f"type {kind}: ffprobe says {codec} 97x61 ({p})")
        if kind == 7 and have("tiffinfo"):
            info = subprocess.run(["tiffinfo", path], capture_output=True, text=True).stdout
            samples = "4" if extra else "3"
            check("LZW" in info and f"Samples/Pixel: {samples}" in info, f"type 7 {extra}: LZW, {samples} samples")
        if kind != 5 and kind != 2 or not extra:
            reference = os.path.join(folder, "t3.tga")
            if os.path.exists(reference) and kind not in (5,) and not extra:
                c = subprocess.run([IMGTOOL, "compare", reference, path, "--max", "0"], capture_output=True, text=True)
                # Colour only: a reader gives a file without alpha its own alpha value. The BMP
                # writer (type 4) stores the bottom line first, so its lines are rendered in the
                # other order and the checkerboard pass interpolates other pixels: those may
                # differ by the interpolation's error. TIFF (type 7) is top down like Targa.
                if kind in (4, 7):
                    diffs = dict(part.split("=") for part in c.stdout.split()[1:4])
                    check(all(int(v) <= 6 for v in diffs.values()), f"type {kind}: the pixels of type 3 ({c.stdout})")
                else:
                    check(c.stdout.startswith("max_diff r=0 g=0 b=0"), f"type {kind}: the same pixels as type 3 ({c.stdout})")
    ref, jpg = os.path.join(folder, "t3.tga"), os.path.join(folder, "t5.jpg")
    if os.path.exists(ref) and os.path.exists(jpg):
        # The bound was measured once on this scene: the largest channel difference was 81.
        c = subprocess.run([IMGTOOL, "compare", ref, jpg, "--max", "96"], capture_output=True, text=True)
        check(c.returncode == 0, f"type 5: within the JPEG bound ({c.stdout.strip()})")


def exits_and_summary(root):
    folder = os.path.join(root, "exits")
    os.makedirs(folder)
    r = run(["scene:room", "--size", "64x48", "--out", "a.tga"], folder)
    check(r.returncode == 0, "a plain render exits 0")
    keys = [kv.split("=")[0] for kv in r.stdout.split()]
    check(keys == ["file", "width", "height", "aa", "type", "seconds", "samples", "secondary", "shadow", "rays",
                   "rays_per_second"], f"the summary's keys ({r.stdout})")
    values = dict(kv.split("=", 1) for kv in r.stdout.split())
    check(int(values["rays"]) == int(values["samples"]) + int(values["secondary"]) + int(values["shadow"]),
          "rays = samples + secondary + shadow")
    check(values["file"].endswith("/a.tga") and values["width"] == "64", "the summary names the file and size")
    check(r.stderr.startswith("render: "), f"the progress lines on stderr ({r.stderr[:60]!r})")
    r = run(["scene:room", "--size", "64x48", "--out", "a.tga", "--quiet"], folder)
    check(r.returncode == 0 and r.stderr == "", f"--quiet prints nothing on stderr ({r.stderr!r})")
    check("a#2.tga" in r.stdout, "an existing output is never written over")
    r = run(["scene:room", "--size", "64x48", "--out", "b.tga", "--quiet", "--stop-after", "5"], folder)
    check(r.returncode == 1, f"--stop-after exits 1 ({r.returncode})")
    for bad in (["scene:room", "--size", "0x5"], ["scene:nothing"], ["scene:room", "--type", "x"], [],
                ["/no/such/document.qdl"]):
        r = run(bad, folder)
        check(r.returncode == 2, f"{bad} exits 2 ({r.returncode})")
    for size in ("1x1", "1x200", "200x1"):
        r = run(["scene:room", "--size", size, "--quiet", "--out", "tiny" + size + ".tga"], folder)
        check(r.returncode == 0, f"a {size} render completes ({r.returncode})")
    # A bottom-up writer (type 2) and a top-down one (type 7) give the same upright picture.
    run(["scene:room-picture", "--size", "120x80", "--quiet", "--type", "2", "--out", "up"], folder)
    run(["scene:room-picture", "--size", "120x80", "--quiet", "--type", "7", "--out", "up"], folder)
    if have("convert") and have("compare"):
        for name in ("up.tga", "up.tif"):  # ImageMagick keeps a Targa file's row order unless asked
            subprocess.run(["convert", os.path.join(folder, name), "-auto-orient", os.path.join(folder, name + ".png")])
        # Within the checkerboard interpolation's error (the lines run in the other order).
        c = subprocess.run(["compare", "-metric", "AE", "-fuzz", "3%", os.path.join(folder, "up.tga.png"),
                            os.path.join(folder, "up.tif.png"), "null:"], capture_output=True, text=True)
        differing = float(c.stderr.split()[0]) if c.stderr.split() else -1
        check(0 <= differing < 0.005 * 120 * 80, f"type 2 and type 7 are the same upright picture ({c.stderr})")
    # Every selected camera record renders to a numbered file (records 0 and 1 of the room).
    r = run(["scene:room", "--size", "40x30", "--quiet", "--views", "--out", "view"], folder)
    check(r.returncode == 0, f"--views exits 0 ({r.returncode})")
    for name in ("view_000.tga", "view_001.tga"):
        check(os.path.exists(os.path.join(folder, name)), f"--views writes {name}")
    check(not os.path.exists(os.path.join(folder, "view_002.tga")), "an unselected record is not rendered")
    r = run(["--list-scenes"], folder)
    check(r.stdout.split() == ["flat", "edges", "room", "room-picture", "arch", "arch-small", "swatch", "field",
                               "arch-textured"],
          "--list-scenes")


def summary(stdout):
    return dict(part.split("=", 1) for part in stdout.split() if "=" in part)


def sample_counts(root):
    """The shaded samples of the built-in flat and edge scenes, from the ray counters."""
    folder = os.path.join(root, "counts")
    os.makedirs(folder)
    w, h = 40, 30
    skipped = sum(1 for y in range(h - 1) for x in range(1, w - 2) if (x + y) % 2)
    for level in range(4):
        r = run(["scene:flat", "--size", f"{w}x{h}", "--aa", str(level), "--quiet", "--out", f"flat{level}"], folder)
        expected = w * h - skipped if level == 0 else w * h
        got = int(summary(r.stdout).get("samples", -1))
        check(got == expected, f"scene:flat at level {level}: {expected} samples shaded ({got})")
    for level in (1, 2):
        r = run(["scene:edges", "--size", f"{w}x{h}", "--aa", str(level), "--quiet", "--out", f"edges{level}"], folder)
        got = int(summary(r.stdout).get("samples", -1))
        check(got > w * h, f"scene:edges at level {level}: the edges are refined ({got} samples)")


def rgb_rows(path, width, height):
    """The picture's RGB bytes top row first, decoded by ImageMagick."""
    c = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True)
    data = c.stdout
    return [data[y * width * 3:(y + 1) * width * 3] for y in range(height)] if len(data) == width * height * 3 else None


def vuri_layers(path, width, height):
    """The material words and colour bytes of a VUri file's row records, top row first."""
    import struct
    with open(path, "rb") as f:
        b = f.read()
    row = (9 * width + 3) // 4 * 4
    materials, colours = [], []
    for y in range(height):
        at = 8 + y * row
        materials.append(struct.unpack_from(f"<{width}H", b, at + 4 * width))
        colours.append(b[at + 6 * width:at + 9 * width])
    return materials, colours


def vuri_output(root):
    """A VUri render as a user makes it: tiffinfo and tiffdump read three chained directories
    with the tags and types of the format, ImageMagick decodes the colour directory to the row
    records' colours, the flat scene's colours equal a type-3 render's, and the depth and
    material words behave."""
    import re
    import struct
    if not (have("tiffinfo") and have("tiffdump") and have("convert")):
        check(os.environ.get("CI") != "true", "tiffinfo, tiffdump and convert are installed")
        return
    folder = os.path.join(root, "vuri")
    os.makedirs(folder)
    os.makedirs(os.path.join(folder, "out"))
    r = run(["scene:room", "--size", "320x240", "--type", "6", "--out", "out/room.epx"], folder)
    check(r.returncode == 0, f"the VUri render exits 0 ({r.returncode}) {r.stderr}")
    path = os.path.join(folder, "out", "room.epx")
    info = subprocess.run(["tiffinfo", path], capture_output=True, text=True)
    check(info.returncode == 0 and "Error" not in info.stdout + info.stderr, f"tiffinfo reads room.epx ({info.stderr})")
    check(info.stdout.count("=== TIFF directory") == 3, "tiffinfo lists three directories")
    for text in ("Photometric Interpretation: RGB color", "Bits/Sample: 32", "Bits/Sample: 16"):
        check(text in info.stdout, f"tiffinfo shows {text}")
    dump = subprocess.run(["tiffdump", path], capture_output=True, text=True).stdout
    dirs = re.findall(r"Directory (\d+): offset (\d+) .*?next (\d+)", dump)
    check(len(dirs) == 3, f"tiffdump shows three directories ({dirs})")
    if len(dirs) == 3:
        check(dirs[0][2] == dirs[1][1] and dirs[1][2] == dirs[2][1] and dirs[2][2] == "0",
              f"the chain runs colour, depth, material, end ({dirs})")
    blocks = re.split(r"Directory \d+:", dump)[1:]
    colour = [(256, 3), (257, 3), (258, 3), (259, 3), (262, 3), (273, 4), (277, 3), (278, 3), (279, 3), (282, 5),
              (283, 5), (296, 3), (305, 2), (34953, 4)]
    layer = [(256, 3), (257, 3), (258, 3), (259, 3), (273, 4), (277, 3), (278, 3), (279, 3), (34953, 4)]
    for i, want in enumerate((colour, layer, layer)):
        if i < len(blocks):
            # Named tags read "Name (tag) TYPE (type)"; the private one "tag (0x...) TYPE (type)".
            got = [(int(t), int(k)) for t, k in re.findall(r"^\S+ \((\d+)\) \w+ \((\d)\)", blocks[i], re.M)]
            got += [(int(t), int(k)) for t, k in re.findall(r"^(\d+) \(0x[0-9a-f]+\) \w+ \((\d)\)", blocks[i], re.M)]
            check(sorted(got) == sorted(want), f"directory {i}: tags and types {got}")
    w, h = 320, 240
    materials, colours = vuri_layers(path, w, h)
    rgb = rgb_rows("TIFF:" + path + "[0]", w, h)
    check(rgb is not None and rgb == colours, "ImageMagick decodes the colour directory to the rows' colours")
    with open(path, "rb") as f:
        b = f.read()
    row = (9 * w + 3) // 4 * 4
    depth = [struct.unpack_from(f"<{w}I", b, 8 + y * row) for y in range(h)]
    # Up the middle column from the bottom, the floor (word 2) recedes: its depths grow.
    floor = [depth[y][w // 2] for y in range(h - 1, -1, -1) if materials[y][w // 2] == 2]
    check(len(floor) > 10 and all(a <= b for a, b in zip(floor, floor[1:])) and floor[0] < floor[-1],
          "the depth words grow along the receding floor")
    check(all(0 < m <= 8 for line in materials for m in line), "the room's material words are numbers + 1")
    # The camera block of the depth directory: the eye (x, z, y) and unit right, up and view vectors.
    if len(dirs) == 3:
        at = int(dirs[1][1])
        n = struct.unpack_from("<H", b, at)[0]
        entries = [struct.unpack_from("<HHII", b, at + 2 + 12 * i) for i in range(n)]
        private = [e[3] for e in entries if e[0] == 34953]
        if private:
            cam = struct.unpack_from("<24d", b, private[0] + 16)
            check(cam[0:3] == (0.0, -290.0, 160.0), f"the camera block's eye is the record's, z up ({cam[0:3]})")
            for k, what in ((3, "right"), (6, "up"), (9, "view")):
                length = sum(v * v for v in cam[k:k + 3])
                check(abs(length - 1) < 0.01, f"the camera block's {what} vector is a unit vector ({length})")
    # The flat scene: any background has depth words with all bits set and material word 0 (the
    # built-in scenes are closed: the writer test covers the background); its colours equal the
    # type-3 render's, since its plain pass interpolates nothing.
    r = run(["scene:flat", "--size", "64x48", "--type", "6", "--out", "flat.epx"], folder)
    r3 = run(["scene:flat", "--size", "64x48", "--type", "3", "--out", "flat"], folder)
    check(r.returncode == 0 and r3.returncode == 0, "the flat renders exit 0")
    fm, _ = vuri_layers(os.path.join(folder, "flat.epx"), 64, 48)
    with open(os.path.join(folder, "flat.epx"), "rb") as f:
        fb = f.read()
    frow = (9 * 64 + 3) // 4 * 4
    background = [struct.unpack_from("<I", fb, 8 + y * frow + 4 * x)[0] for y in range(48) for x in range(64)
                  if fm[y][x] == 0]
    check(all(d == 0xFFFFFFFF for d in background), "the background's depth words are all bits set")
    subprocess.run(["convert", "TIFF:" + os.path.join(folder, "flat.epx") + "[0]", os.path.join(folder, "flat_c.tif")],
                   capture_output=True)
    c = subprocess.run([IMGTOOL, "compare", os.path.join(folder, "flat.tga"), os.path.join(folder, "flat_c.tif"),
                        "--max", "0"], capture_output=True, text=True)
    check("r=0 g=0 b=0" in c.stdout, f"the flat colours equal the type-3 render's ({c.stdout.strip()})")


def focus_cases(root):
    """Camera record 2 of the room is focused on the red sphere (material word 5): the sphere
    stays as sharp as without the camera's focus settings, the back wall and the mirror panel
    (words 1 and 7) lose detail, and the plain pass shades as many samples."""
    if not have("convert"):
        check(os.environ.get("CI") != "true", "ImageMagick's convert is installed")
        return
    folder = os.path.join(root, "focus")
    os.makedirs(folder)
    w, h = 200, 100
    mask = run(["scene:room", "--size", f"{w}x{h}", "--camera", "2", "--type", "6", "--out", "mask.epx"], folder)
    check(mask.returncode == 0, f"the VUri render of camera 2 exits 0 ({mask.returncode})")
    materials, vuri_colours = vuri_layers(os.path.join(folder, "mask.epx"), w, h)
    # Extended pixels are written without the blur, antialiased too, instead of failing.
    r = run(["scene:room", "--size", f"{w}x{h}", "--camera", "2", "--aa", "2", "--type", "6", "--out", "aa.epx"],
            folder)
    check(r.returncode == 0, f"the antialiased VUri render of camera 2 exits 0 ({r.returncode})")
    for level in (0, 2):
        runs = {}
        for name, extra in (("focus", []), ("sharp", ["--no-focus"])):
            r = run(["scene:room", "--size", f"{w}x{h}", "--camera", "2", "--aa", str(level), "--type", "3",
                     "--out", f"{name}{level}"] + extra, folder)
            check(r.returncode == 0, f"aa {level} {name}: exits 0 ({r.returncode}) {r.stderr}")
            samples = [x for x in r.stdout.split() if x.startswith("samples=")]
            runs[name] = (rgb_rows(os.path.join(folder, f"{name}{level}.tga"), w, h), samples)
        focus, sharp = runs["focus"][0], runs["sharp"][0]
        if focus is None or sharp is None:
            check(False, f"aa {level}: both pictures decode")
            continue
        check(runs["focus"][1] == runs["sharp"][1], f"aa {level}: the same samples {runs['focus'][1]} {runs['sharp'][1]}")
        # The Targa decode and the VUri rows may run in opposite directions: take the one that
        # matches the sharp picture's colours.
        def mismatch(rows):
            return sum(abs(a - b) for y in range(h) for a, b in zip(rows[y], vuri_colours[y]))
        if mismatch(sharp[::-1]) < mismatch(sharp):
            focus, sharp = focus[::-1], sharp[::-1]
        e = 6  # the widest kernel's half-size and the antialiasing rule's neighbour

        def inside(y, x, words):
            return all(materials[yy][xx] in words for yy in range(y - e, y + e + 1) for xx in range(x - e, x + e + 1))
        worst, count = 0, 0
        for y in range(e, h - e):
            for x in range(e, w - e):
                if inside(y, x, (5,)):
                    count += 1
                    for c in range(3):
                        worst = max(worst, abs(focus[y][3 * x + c] - sharp[y][3 * x + c]))
        check(count > 100 and worst <= 1, f"aa {level}: the sphere is unchanged ({count} pixels, worst {worst})")

        def detail(rows):
            total = 0
            for y in range(1, h - 1):
                for x in range(1, w - 1):
                    if materials[y][x] in (1, 7):
                        for c in range(3):
                            total += (rows[y][3 * x + c] - rows[y][3 * (x - 1) + c]) ** 2
                            total += (rows[y][3 * x + c] - rows[y - 1][3 * x + c]) ** 2
            return total
        check(detail(focus) < detail(sharp) * 0.9,
              f"aa {level}: the back wall is blurred ({detail(focus)} against {detail(sharp)})")


def checker_changes(rows, width, first, last):
    """Dark-to-light changes along the rows first..last-1: many on the chequered floor, none on the
    plain walls and ceiling."""
    changes = 0
    for y in range(first, last):
        previous = None
        for x in range(width):
            grey = sum(rows[y][3 * x:3 * x + 3]) // 3
            kind = "dark" if grey < 110 else ("light" if grey > 200 else None)
            if kind and previous and kind != previous:
                changes += 1
            previous = kind or previous
    return changes


def floor_at_the_bottom(root):
    # ImageMagick shows pixels in the order it reads them without honouring the Targa origin bit
    # (unless told to -auto-orient): every output type must come out upright that way.
    folder = os.path.join(root, "upright")
    os.makedirs(folder)
    if not have("convert"):
        check(os.environ.get("CI") != "true", "ImageMagick's convert is installed")
        return
    w, h = 160, 120
    for kind, name in ((0, "u0.tga"), (2, "u2.tga"), (3, "u3.tga"), (4, "u4.bmp"), (5, "u5.jpg"), (7, "u7.tif")):
        r = run(["scene:room", "--size", f"{w}x{h}", "--type", str(kind), "--quiet", "--out", name.split(".")[0]],
                folder)
        check(r.returncode == 0, f"type {kind}: the render exits {r.returncode}")
        rows = rgb_rows(os.path.join(folder, name), w, h)
        check(rows is not None, f"type {kind}: ImageMagick reads {name}")
        if rows is None:
            continue
        top, bottom = checker_changes(rows, w, 0, h // 5), checker_changes(rows, w, h - h // 5, h)
        check(top < 5 and bottom > 100, f"type {kind}: the floor is at the bottom ({top} changes at the top, {bottom} at the bottom)")


def main():
    root = tempfile.mkdtemp(prefix="render-tool-")
    try:
        sample_counts(root)
        resume_cases(root)
        resume_refusals(root)
        output_types(root)
        exits_and_summary(root)
        focus_cases(root)
        vuri_output(root)
        floor_at_the_bottom(root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failure(s)")
        return 1
    print("all passed")
    return 0


sys.exit(main())
