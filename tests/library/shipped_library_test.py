#!/usr/bin/env python3
"""The program's own library: libtool make gives data/library/ again (make_billboards its
"Billboards" family), every shipped shader passes sdrtool, every billboard picture reads in
ImageMagick at its size with the key colour in its corners, and a first run of the program copies
the library into the user's data folder, where libtool scan lists it in the list's order and the
previews read as the colours they show. The "Web downloads" family holds no item, only the
download folder's marker "dl.xml".

usage: shipped_library_test.py BUILD_DIR SOURCE_DIR"""
import os
import shutil
import subprocess
import sys
import tempfile

build, source = sys.argv[1], sys.argv[2]
libtool = os.path.join(build, "tools", "libtool")
make_billboards = os.path.join(build, "tools", "make_billboards")
billboard_family = "Billboards"  # made by make_billboards, not listed in library.txt
downloads_family = "Web downloads"  # empty but for the downloader's marker
sdrtool = os.path.join(build, "tools", "sdrtool")
shipped = os.path.join(source, "data", "library")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def env_in(home):
    env = dict(os.environ)
    env.update(SDL_VIDEODRIVER="dummy", XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"))
    return env


def tga_pixels(path):
    """The pixels of an uncompressed top-down 24-bit Targa file as (r, g, b) rows."""
    data = open(path, "rb").read()
    w, h = data[12] | data[13] << 8, data[14] | data[15] << 8
    body = data[18 + data[0]:]
    return w, h, [(body[i + 2], body[i + 1], body[i]) for i in range(0, 3 * w * h, 3)]


def list_order():
    families, current = [], None
    for line in open(os.path.join(shipped, "library.txt"), encoding="utf-8"):
        words = line.split()
        if words and words[0] == "family":
            current = []
            families.append(current)
        elif words and words[0] == "item":
            current.append(words[1] + ".SDR")
    return families


def scanned(root, env):
    out = subprocess.run([libtool, "scan", root], env=env, capture_output=True, text=True, check=True).stdout
    families = []
    for line in out.splitlines():
        if line.startswith("family "):
            families.append((line[7:], []))
        elif line.startswith("item "):
            families[-1][1].append(line.split()[1])
    return families


with tempfile.TemporaryDirectory() as temp:
    env = env_in(os.path.join(temp, "tool"))
    made = os.path.join(temp, "made")
    subprocess.run([libtool, "make", made], env=env, check=True, capture_output=True)
    for folder, _, files in os.walk(shipped):
        for name in files:
            rel = os.path.relpath(os.path.join(folder, name), shipped)
            if rel == "library.txt" or rel.startswith(billboard_family + os.sep):
                continue
            other = os.path.join(made, rel)
            if not os.path.exists(other):
                check(False, "libtool make does not write " + rel)
            elif name.upper().endswith(".PRW"):
                a, b = os.path.join(temp, "a.tga"), os.path.join(temp, "b.tga")
                subprocess.run([libtool, "prw2tga", os.path.join(folder, name), a], check=True)
                subprocess.run([libtool, "prw2tga", other, b], check=True)
                pa, pb = tga_pixels(a)[2], tga_pixels(b)[2]
                worst = max(abs(x - y) for p, q in zip(pa, pb) for x, y in zip(p, q))
                check(len(pa) == len(pb) == 6400 and worst <= 8, rel + " differs by %d" % worst)
            else:
                check(open(os.path.join(folder, name), "rb").read() == open(other, "rb").read(),
                      rel + " differs from what libtool make writes")
            if name.endswith(".SDR"):
                r = subprocess.run([sdrtool, "check", os.path.join(folder, name)], capture_output=True)
                check(r.returncode == 0, "sdrtool check " + rel)
    # The billboards: make_billboards writes the family again byte for byte, and every picture
    # is a 24-bit picture of its size with the key colour in its corners.
    made_bb = os.path.join(temp, "billboards")
    os.makedirs(made_bb)
    subprocess.run([make_billboards, made_bb], env=env, check=True, capture_output=True)
    shipped_bb = os.path.join(shipped, billboard_family)
    check(sorted(os.listdir(made_bb)) == sorted(os.listdir(shipped_bb)), "the billboard family's files")
    for name in os.listdir(made_bb):
        a, b = os.path.join(made_bb, name), os.path.join(shipped_bb, name)
        check(os.path.exists(b) and open(a, "rb").read() == open(b, "rb").read(),
              name + " differs from what make_billboards writes")
    sizes = {"billboard_tree.tga": "256x320", "billboard_person.tga": "96x256", "billboard_picture.tga": "160x120",
             "billboard_tree_prw.tga": "80x80", "billboard_person_prw.tga": "80x80",
             "billboard_picture_prw.tga": "80x80"}
    for name, size in sizes.items():
        path = os.path.join(shipped_bb, name)
        info = subprocess.run(["identify", "-format", "%wx%h %[channels] %z", path], capture_output=True,
                              text=True).stdout.split()
        check(info[:1] == [size] and info[-1:] == ["8"] and info[1:2] in (["srgb"], ["rgb"]),
              "%s reads as %s" % (name, info))
        w, h = (int(v) for v in size.split("x"))
        raw = subprocess.run(["convert", path, "-auto-orient", "-depth", "8", "rgb:-"], capture_output=True).stdout
        corners = [raw[3 * (y * w + x):3 * (y * w + x) + 3] for x, y in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1))]
        check(len(raw) == 3 * w * h and all(c == b"\xff\x00\xff" for c in corners), name + " corners " + str(corners))

    shipped_scan = scanned(shipped, env)
    names = [f for f, _ in shipped_scan]
    check(sorted(names) == sorted(["Colours", "Glass and metal", "Patterns", billboard_family, downloads_family]),
          "the shipped families: %s" % names)
    shaders = [i for f, i in shipped_scan if f != billboard_family]
    check([sorted(i) for i in shaders] == [sorted(i) for i in list_order()], "the shipped items")
    billboards = [sorted(i) for f, i in shipped_scan if f == billboard_family]
    check(billboards == [["billboard_person.bb", "billboard_picture.bb", "billboard_tree.bb"]],
          "the shipped billboards: %s" % billboards)

    # The first run: the program copies the library, stamped in the list's order.
    home = os.path.join(temp, "home")
    script = os.path.join(temp, "steps.txt")
    open(script, "w").write("wait 5000\nquit\n")
    env = env_in(home)
    env["TESSARINE_SCRIPT"] = script
    program = [os.path.join(build, "tessarine"), os.path.join(build, "data", "samples", "room.qdl")]
    run = subprocess.run(program, env=env, capture_output=True, text=True, timeout=240)
    check(run.returncode == 0, "the first run exits %d: %s" % (run.returncode, run.stderr[-500:]))
    log = os.path.join(home, "data", "tessarine", "-Tes-Errors.txt")
    check(not os.path.exists(log) or open(log).read() == "", "the error log after the first run")
    library = os.path.join(home, "data", "tessarine", "Library")
    check(sorted(os.listdir(library)) == [billboard_family, "Colours", "Glass and metal", "Patterns",
                                          downloads_family], "the seeded families")
    check(os.path.isfile(os.path.join(library, downloads_family, "dl.xml")), "the seeded download marker")
    seeded = scanned(library, env)
    check([f for f, _ in seeded][-1:] == [downloads_family], "the downloads family comes last: %s" % seeded)
    check([i for f, i in seeded if f != billboard_family] == list_order(),
          "the seeded items in the list's order: %s" % seeded)
    previews = {}
    for family in os.listdir(library):
        for name in os.listdir(os.path.join(library, family)):
            if name.endswith(".PRW"):
                out = os.path.join(temp, name[:-4] + ".tga")
                subprocess.run([libtool, "prw2tga", os.path.join(library, family, name), out], check=True)
                size = subprocess.run(["identify", "-format", "%wx%h", out], capture_output=True, text=True).stdout
                check(size == "80x80", name + " reads as " + size)
                previews[name[:-4]] = out
    check(len(previews) == 14, "14 previews")
    compare = subprocess.run(["compare", "-metric", "AE", previews["TERRACOT"], previews["SLATE"], "null:"],
                             capture_output=True, text=True)
    differing = float(compare.stderr.split()[0])
    check(differing > 2000, "Terracotta and Slate blue differ in %d pixels" % differing)
    for item, channel in (("TERRACOT", 0), ("SLATE", 2), ("SAGE", 1)):
        w, h, px = tga_pixels(previews[item])
        middle = [px[y * w + x] for y in range(30, 50) for x in range(30, 50)]
        mean = [sum(p[c] for p in middle) / len(middle) for c in range(3)]
        check(max(range(3), key=lambda c: mean[c]) == channel, "%s's middle is %s" % (item, mean))

    # A second start seeds nothing: a file removed since stays removed.
    os.remove(os.path.join(library, "Colours", "GREY.PRW"))
    run = subprocess.run(program, env=env, capture_output=True, text=True, timeout=240)
    check(run.returncode == 0, "the second run exits %d" % run.returncode)
    check(not os.path.exists(os.path.join(library, "Colours", "GREY.PRW")), "the second run seeded again")
    check([n for n in os.listdir(os.path.join(home, "data", "tessarine")) if n.startswith(".Library")] == [],
          "a temporary folder is left")

print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
