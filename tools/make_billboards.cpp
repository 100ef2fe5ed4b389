// make_billboards: draws the program's own billboards (a tree, a standing person and a framed
// landscape picture for walls) and writes the "Billboards" family of the shipped library: for
// each billboard a 24-bit Targa on the key colour 255:0:255, an 80 x 80 preview Targa for the
// browser cell and its ".bb" description; then the family's ".fam" name file and a README.
// The drawing is deterministic, so a run reproduces the committed files byte for byte.
//
//   make_billboards OUTDIR
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "imagefiles/mif.h"
#include "library/name_files.h"
#include "platform/locale.h"

namespace {

constexpr std::uint32_t key = 0xFF00FF; // the cut-out colour of every billboard
constexpr int preview_side = 80;

constexpr std::uint32_t rgb(int r, int g, int b) { return (std::uint32_t)(r << 16 | g << 8 | b); }

struct Picture {
    int w, h;
    std::vector<std::uint32_t> px;
    Picture(int width, int height) : w(width), h(height), px((std::size_t)width * height, key) {}
    void set(int x, int y, std::uint32_t c) {
        if (x >= 0 && y >= 0 && x < w && y < h)
            px[(std::size_t)y * w + x] = c;
    }
    std::uint32_t at(int x, int y) const { return px[(std::size_t)y * w + x]; }
    void rect(int x0, int y0, int x1, int y1, std::uint32_t c) { // x1, y1 excluded
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                set(x, y, c);
    }
    void disc(int cx, int cy, int r, std::uint32_t c) {
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                    set(x, y, c);
    }
};

// A trunk and a crown of overlapping discs in three greens.
Picture draw_tree() {
    Picture p(256, 320);
    p.rect(116, 170, 140, 320, rgb(110, 72, 36));
    p.rect(112, 300, 144, 320, rgb(96, 62, 30));
    struct Disc {
        int x, y, r;
        std::uint32_t c;
    };
    constexpr Disc crown[] = {
        {128, 150, 70, rgb(34, 110, 40)}, {80, 130, 52, rgb(46, 130, 50)},  {176, 130, 52, rgb(46, 130, 50)},
        {128, 80, 60, rgb(60, 150, 60)},  {92, 72, 40, rgb(70, 160, 64)},   {166, 76, 42, rgb(52, 140, 56)},
        {128, 40, 36, rgb(80, 170, 70)},  {60, 170, 34, rgb(30, 100, 36)},  {196, 170, 34, rgb(30, 100, 36)},
    };
    for (const Disc &d : crown)
        p.disc(d.x, d.y, d.r, d.c);
    return p;
}

// Head at the top, a blue coat of known proportions (48 x 150), legs, shoes, and a red bag at
// the picture's left, so that a mirrored or upside-down picture shows.
Picture draw_person() {
    Picture p(96, 256);
    p.disc(48, 22, 16, rgb(232, 190, 150));  // head
    p.rect(42, 36, 54, 44, rgb(232, 190, 150)); // neck
    p.rect(24, 44, 72, 194, rgb(40, 70, 170));  // coat
    p.rect(30, 194, 44, 240, rgb(60, 60, 64));  // legs
    p.rect(52, 194, 66, 240, rgb(60, 60, 64));
    p.rect(26, 240, 46, 252, rgb(30, 22, 20)); // shoes
    p.rect(50, 240, 70, 252, rgb(30, 22, 20));
    p.rect(14, 60, 18, 112, rgb(120, 20, 20)); // the bag's strap
    p.rect(4, 112, 22, 150, rgb(200, 30, 30)); // the bag
    return p;
}

// A wooden frame round a landscape (sky, sun, hills), with cut corners in the key colour.
Picture draw_picture() {
    Picture p(160, 120);
    p.rect(0, 0, 160, 120, rgb(120, 80, 40));
    for (int y = 8; y < 112; ++y) {
        int t = (y - 8) * 100 / 104;
        p.rect(8, y, 152, y + 1, rgb(120 + t / 2, 170 + t / 3, 230));
    }
    p.disc(118, 36, 12, rgb(250, 220, 80));
    for (int x = 8; x < 152; ++x) {
        int top = 78 + (int)std::lround(10 * std::sin(x * 0.05));
        p.rect(x, top, x + 1, 112, rgb(70, 140, 60));
        int near = 92 + (int)std::lround(6 * std::sin(x * 0.09 + 1));
        p.rect(x, near, x + 1, 112, rgb(50, 110, 45));
    }
    for (int i = 0; i < 4; ++i) // the corners stay cut out
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4 - y; ++x)
                p.set(i & 1 ? 159 - x : x, i & 2 ? 119 - y : y, key);
    return p;
}

// The picture scaled into 80 x 80 (nearest texel), centred on the key colour.
Picture preview_of(const Picture &src) {
    Picture p(preview_side, preview_side);
    double s = std::max(src.w, src.h) / (double)preview_side;
    int w = (int)(src.w / s), h = (int)(src.h / s);
    int x0 = (preview_side - w) / 2, y0 = (preview_side - h) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.set(x0 + x, y0 + y, src.at(std::min(src.w - 1, (int)(x * s)), std::min(src.h - 1, (int)(y * s))));
    return p;
}

bool write_targa(const std::string &path, const Picture &p) {
    ::unlink(path.c_str()); // the library writes over a file without shortening it
    MifImage *image = mif_create("utga24", path.c_str(), -1, p.w, p.h, 0, nullptr);
    if (!image)
        return false;
    bool ok = true;
    for (int k = 0; k < p.h && ok; ++k) {
        int row = image->bottom_up ? p.h - 1 - k : k;
        ok = mif_write_line(image, &p.px[(std::size_t)row * p.w], p.w) != 0;
    }
    return mif_close(image) && ok;
}

struct Billboard {
    const char *base, *english, *french, *behaviour;
    int faces; // 0: no Number_of_faces element
    int metric_size;
    Picture (*draw)();
};

constexpr Billboard billboards[] = {
    {"billboard_tree", "Tree", "Arbre", "multifaces", 3, 500, draw_tree},
    {"billboard_person", "Standing person", "Personne debout", "uniface", 0, 175, draw_person},
    {"billboard_picture", "Framed picture", "Tableau encadre", "flat", 0, 80, draw_picture},
};

std::string description(const Billboard &b) {
    std::string base = b.base;
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Quenor.Billboard>\n";
    text += "  <Names>\n    <en Name=\"" + std::string(b.english) + "\"/>\n    <fr Name=\"" + b.french + "\"/>\n  </Names>\n";
    text += "  <Preview Name=\"" + base + "_prw.tga\"/>\n";
    text += "  <Cutout_colors color1=\"255:0:255\"/>\n";
    text += "  <Metric_size value=\"" + std::to_string(b.metric_size) + "\"/>\n";
    text += "  <Behavior Name=\"" + std::string(b.behaviour) + "\"/>\n";
    text += "  <Number_of_faces value=\"" + std::to_string(b.faces > 0 ? b.faces : 1) + "\"/>\n";
    text += "  <Textures>\n    <Texture>\n      <Image Name=\"" + base + ".tga\"/>\n    </Texture>\n  </Textures>\n";
    return text + "</Quenor.Billboard>\n";
}

bool write_text(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return (bool)out;
}

constexpr const char *readme =
    "Billboards of the shipped library\n"
    "\n"
    "Every file of this folder is made by the project: tools/make_billboards draws the pictures\n"
    "(24-bit Targa on the key colour 255:0:255, which the billboards cut out), their 80 x 80\n"
    "previews and the \".bb\" descriptions, and writes the family's name file. Run\n"
    "\"build/tools/make_billboards data/library/Billboards\" to make them again; the drawing is\n"
    "deterministic, so a run reproduces these files byte for byte.\n"
    "\n"
    "billboard_tree      a tree, three crossed faces, 500 cm\n"
    "billboard_person    a standing person turning toward the camera, 175 cm\n"
    "billboard_picture   a framed landscape for walls, flat, 80 cm\n";

bool write_family(const std::string &out) {
    const char *names[library_language_count];
    for (const char *&n : names)
        n = "Billboards";
    return names_file_write((out + "/Billboards.fam").c_str(), names, nullptr) == 1;
}

} // namespace

int main(int argc, char **argv) {
    plat_pin_c_locale();
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_billboards OUTDIR\n");
        return 2;
    }
    std::string out = argv[1];
    mif_init();
    int failures = 0;
    for (const Billboard &b : billboards) {
        Picture p = b.draw();
        std::string base = out + "/" + b.base;
        bool ok = write_targa(base + ".tga", p) && write_targa(base + "_prw.tga", preview_of(p)) &&
                  write_text(base + ".bb", description(b));
        if (!ok) {
            std::fprintf(stderr, "make_billboards: cannot write %s\n", base.c_str());
            ++failures;
        }
    }
    if (!write_family(out) || !write_text(out + "/README", readme)) {
        std::fprintf(stderr, "make_billboards: cannot write the family files in %s\n", out.c_str());
        ++failures;
    }
    return failures ? 1 : 0;
}
