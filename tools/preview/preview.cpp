// tools/preview: opens a document or builds a built-in scene, restarts the preview and refines it
// to idle through the program's own main loop, optionally edits one material's diffuse colour and
// refines again, and prints one summary line with the timings and ray counts. Reviewers, tests
// and the preview benchmarks reach the preview through it.
//
//   preview DOCUMENT|scene:NAME [--size WxH] [--raytrace] [--transparency] [--shadows]
//           [--out FILE] [--edit-material N --diffuse R,G,B] [--repeat K] [--save-doc FILE] [--quiet]
//
// --size sets the preview size directly (W a multiple of 32), also beyond the preferences' largest
// box. --out writes the Shade store, top line first, as Targa (.tga) or binary PPM (.ppm); with an
// edit the second picture is FILE with "-edit" before the extension. Exit status 0, 2 for a usage
// error or a document that does not open. State: the options of main.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "app/shell_services.h"
#include "editors/camera_table.h"
#include "editors/light_table.h"
#include "imagefiles/mif.h"
#include "materials/material.h"
#include "materials/proptree.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "preview/preview_loop.h"
#include "preview/preview_refresh.h"
#include "preview/preview_restart.h"
#include "preview/preview_size.h"
#include "preview/preview_store.h"
#include "render/backdrop.h"
#include "render/rayscene.h"
#include "scene/scene_document.h"
#include "tools/render/render_scenes.h"
#include "tools/render/render_start.h"

#ifndef TESSARINE_DATA_DIR
// Only the fallback: a build that defines its own data folder keeps it, and this relative name is
// then never used.
#define TESSARINE_DATA_DIR "data"
#endif

namespace {

constexpr int exit_done = 0;
constexpr int exit_usage = 2;

// Filled once by parse and then only read. The -1 values mean "not given": main tests width and
// edit_material for them, and parse refuses negative sizes, material numbers and colour parts, so
// no accepted value can be mistaken for them. A diffuse of 0,0,0 is therefore a real colour.
struct Options {
    std::string source;
    int width = -1, height = -1;
    int raytrace = 0, transparency = 0, shadows = 0;
    std::string out;
    int edit_material = -1;
    int diffuse[3] = {-1, -1, -1};
    int repeat = 1;
    std::string save_doc;
    int quiet = 0;
};

Options options;

int usage() {
    std::fprintf(stderr, "usage: preview DOCUMENT|scene:NAME [--size WxH] [--raytrace] [--transparency] [--shadows]\n"
                         "               [--out FILE] [--edit-material N --diffuse R,G,B] [--repeat K]\n"
                         "               [--save-doc FILE] [--quiet]\n");
    return exit_usage;
}

// Returns false for an unknown option, a missing or malformed value, or options that do not fit
// together; main then prints the usage before anything of the program has been started.
bool parse(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Steps i on to the option's value, so the loop does not read that value again as an
        // argument of its own. At the end of the arguments it gives null and leaves i alone.
        auto next = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--size") {
            const char *t = next();
            // The width must be a multiple of 32 from 32 to 16384, the height may be any number
            // from 1 to 16384. So 640x480 passes (640 is 20 times 32) and 650x480 is refused.
            if (!t || std::sscanf(t, "%dx%d", &options.width, &options.height) != 2 || options.width < 32 ||
                options.width % 32 != 0 || options.width > 16384 || options.height < 1 || options.height > 16384)
                return false;
        } else if (a == "--raytrace") {
            options.raytrace = 1;
        } else if (a == "--transparency") {
            options.transparency = 1;
        } else if (a == "--shadows") {
            options.shadows = 1;
        } else if (a == "--out") {
            const char *t = next();
            if (!t)
                return false;
            options.out = t;
        } else if (a == "--edit-material") {
            const char *t = next();
            if (!t || std::sscanf(t, "%d", &options.edit_material) != 1 || options.edit_material < 0)
                return false;
        } else if (a == "--diffuse") {
            const char *t = next();
            int *d = options.diffuse;
            if (!t || std::sscanf(t, "%d,%d,%d", &d[0], &d[1], &d[2]) != 3)
                return false;
            // Each part must fit a byte, which also keeps diffuse[0] from ending as -1 after a
            // successful parse; the pairing test below relies on that.
            for (int k = 0; k < 3; ++k)
                if (d[k] < 0 || d[k] > 255)
                    return false;
        } else if (a == "--repeat") {
            const char *t = next();
            if (!t || std::sscanf(t, "%d", &options.repeat) != 1 || options.repeat < 1)
                return false;
        } else if (a == "--save-doc") {
            const char *t = next();
            if (!t)
                return false;
            options.save_doc = t;
        } else if (a == "--quiet") {
            options.quiet = 1;
        } else if (!a.empty() && a[0] != '-' && options.source.empty()) {
            // The first argument without a leading dash is the source. A second one finds source
            // already filled, falls through to the last branch and is a usage error.
            options.source = a;
        } else {
            return false;
        }
    }
    // The material number and its colour must come together or not at all; either one alone is
    // refused. Testing diffuse[0] is enough, because the option sets all three parts or fails.
    if ((options.edit_material >= 0) != (options.diffuse[0] >= 0))
        return false;
    return !options.source.empty();
}

// Puts the folder the tool was started in before a relative path. An empty path stays empty, and
// one that begins with a slash is kept as it is.
std::string absolute(const std::string &start, const std::string &path) {
    return path.empty() || path[0] == '/' ? path : start + "/" + path;
}

// The Shade store, top line first: Targa through the image library, or a binary PPM.
bool write_picture(const std::string &path) {
    int w = preview_width, h = preview_height;
    // Only a name longer than the ending itself and ending in exactly ".ppm", in small letters,
    // gives a PPM; any other name gives a Targa file.
    bool ppm = path.size() > 4 && path.compare(path.size() - 4, 4, ".ppm") == 0;
    if (ppm) {
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f)
            return false;
        std::fprintf(f, "P6\n%d %d\n255\n", w, h);
        std::vector<unsigned char> row((std::size_t)w * 3);
        for (int line = h - 1; line >= 0; --line) {
            const std::uint32_t *p = preview_store_pixels(line);
            for (int x = 0; x < w; ++x) {
                // A pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, and the
                // casts cut off the rest: 0x00FF8040 becomes the bytes 255, 128, 64.
                row[(std::size_t)x * 3] = (unsigned char)(p[x] >> 16);
                row[(std::size_t)x * 3 + 1] = (unsigned char)(p[x] >> 8);
                row[(std::size_t)x * 3 + 2] = (unsigned char)p[x];
            }
            std::fwrite(row.data(), 1, row.size(), f);
        }
        // Output is buffered, so a full disk may show only when the file is closed; the result of
        // fclose is therefore the result of the write.
        return std::fclose(f) == 0;
    }
    MifImage *image = mif_create("utga24", path.c_str(), -1, w, h, 0, nullptr);
    if (!image)
        return false;
    std::vector<std::uint32_t> row((std::size_t)w);
    for (int line = h - 1; line >= 0; --line) {
        const std::uint32_t *p = preview_store_pixels(line);
        // The pixels are copied into a row of their own so that the top byte can be set to 0xFF
        // without changing the store.
        for (int x = 0; x < w; ++x)
            row[(std::size_t)x] = 0xFF000000u | p[x];
        mif_write_line(image, row.data(), w);
    }
    mif_close(image);
    return true;
}

// Puts "-edit" before the extension: "out/a.tga" gives "out/a-edit.tga". A dot that stands before
// the last slash belongs to a folder, so "v1.2/pic" has no extension and gives "v1.2/pic-edit".
std::string edit_name(const std::string &out) {
    std::size_t dot = out.rfind('.');
    std::size_t slash = out.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return out + "-edit";
    return out.substr(0, dot) + "-edit" + out.substr(dot);
}

int bits_of(const std::uint32_t *mask) { return preview_plane_count(mask); }

} // namespace

int main(int argc, char **argv) {
    plat_pin_c_locale();
    if (!parse(argc, argv))
        return usage();
    bool built_in = options.source.rfind("scene:", 0) == 0;
    // The scene's name is checked before the start-up, so a misspelt one can return at once with
    // nothing to shut down. The 6 is the length of "scene:".
    if (built_in) {
        if (!render_scene_known(options.source.substr(6))) {
            std::fprintf(stderr, "preview: unknown scene '%s'\n", options.source.c_str() + 6);
            return exit_usage;
        }
    }
    // Taken before the start-up, so that relative paths on the command line keep meaning the
    // caller's folder even if the current folder changes later. If getcwd fails, "." stands in for
    // it.
    std::string start = ".";
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd))
        start = cwd;
    tool_start_up(TESSARINE_DATA_DIR);
    // The order of the slots is fixed: ray tracing, transparency, shadows. They are set before the
    // first refine and before any restart, so every picture of the run is made with them.
    preview_options[0] = options.raytrace;
    preview_options[1] = options.transparency;
    preview_options[2] = options.shadows;
    // Width is still -1 without --size, and the size chosen by the start-up then stays. Otherwise
    // the new size is stored first, as the window is opened with it.
    if (options.width > 0) {
        preview_width = options.width, preview_height = options.height;
        screen_buffer_geometry_update();
        preview_window_open(preview_width, preview_height, 0);
    }
    preview_refine_until_idle(); // the start's own (empty) picture, as the main loop's entry makes it

    // The clock starts after the empty picture is done, so neither the start-up nor that picture
    // counts as opening time.
    std::int64_t t_open = plat_clock_ms();
    std::int64_t rebuild_ms = 0;
    if (built_in) {
        // The scene is built first, then what is derived from it: the octree, the current camera
        // and the sun's light factors. The restart comes last, and rebuild_ms covers the restart
        // alone while open_ms covers all of it.
        render_scene_build(options.source.substr(6), start);
        rayscene_octree_build();
        camera_select_current();
        sun_update_light_factors();
        std::int64_t t = plat_clock_ms();
        preview_restart(0);
        rebuild_ms = plat_clock_ms() - t;
    } else {
        std::int64_t t = plat_clock_ms();
        // From the start-up on, a failing exit goes through app_shutdown before it returns; the
        // usage errors above need not.
        if (!tool_open_document(absolute(start, options.source), "preview")) {
            std::fprintf(stderr, "preview: cannot open the document '%s'\n", options.source.c_str());
            app_shutdown();
            return exit_usage;
        }
        (void)t;
        rebuild_ms = preview_last_rebuild_ms(); // the open's road restarted the preview
    }
    std::int64_t open_ms = plat_clock_ms() - t_open;
    if (options.width > 0 && (preview_width != options.width || preview_height != options.height)) {
        // The document's render mode set the preview size: the asked size comes back.
        preview_width = options.width, preview_height = options.height;
        screen_buffer_geometry_update();
        preview_window_open(preview_width, preview_height, 0);
        std::int64_t t = plat_clock_ms();
        preview_restart(0);
        rebuild_ms = plat_clock_ms() - t;
        // The second restart is part of what it took to have the document ready at the asked size,
        // so the opening time is taken again and rebuild_ms now tells of this restart.
        open_ms = plat_clock_ms() - t_open;
    }
    // Clears what the opening has counted, so that the figures below belong to the first full pass
    // only.
    preview_stats_reset();
    std::int64_t t_pass = plat_clock_ms();
    preview_refine_until_idle();
    std::int64_t first_pass_ms = plat_clock_ms() - t_pass;
    // A copy, because each edit below resets preview_stats, and the summary line at the end still
    // needs the numbers of the first pass.
    PreviewStats first = preview_stats;
    // A picture that cannot be written is reported on stderr but does not change the exit status;
    // the timings are still printed.
    if (!options.out.empty() && !write_picture(absolute(start, options.out)))
        std::fprintf(stderr, "preview: cannot write '%s'\n", options.out.c_str());

    char edit_text[256] = "";
    if (options.edit_material >= 0) {
        int m = options.edit_material;
        Surface *surface = proptree_leaf_surface(material_tree(m));
        if (!material_index_valid(m) || !surface) {
            std::fprintf(stderr, "preview: material %d has no leaf surface\n", m);
            app_shutdown();
            return exit_usage;
        }
        material_select(m);
        // The colour before the edit, needed to switch back to it in every second round.
        int kept[3] = {surface->diffuse[0], surface->diffuse[1], surface->diffuse[2]};
        std::vector<std::int64_t> times;
        long pixels = 0, rays = 0;
        for (int k = 0; k < options.repeat; ++k) {
            // Even rounds set the new colour and odd ones the old, so every round is a real change
            // of colour. With --repeat 3 the order is new, old, new. An odd repeat count leaves
            // the new colour in the material, an even one the old.
            const int *colour = k % 2 == 0 ? options.diffuse : kept;
            for (int c = 0; c < 3; ++c)
                surface->diffuse[c] = colour[c];
            preview_stats_reset();
            std::int64_t t = plat_clock_ms();
            preview_invalidate_current();
            preview_refine_until_idle();
            times.push_back(plat_clock_ms() - t);
            // The counts and the edited picture come from the first round, the one that shows the
            // new colour for the first time; later rounds only add timings. The picture is written
            // after the round's time was taken, so it is not in the figure.
            if (k == 0) {
                pixels = preview_stats.pixels_shaded;
                rays = preview_stats.shadow_rays + preview_stats.secondary_rays;
                if (!options.out.empty())
                    write_picture(absolute(start, edit_name(options.out)));
            }
        }
        // Sorted to take the middle time, which one slow round cannot pull up: 12, 9 and 30 ms
        // give 12. With an even count it is the upper of the two middle ones. The parser demands
        // at least one round, so the list is not empty.
        std::sort(times.begin(), times.end());
        std::snprintf(edit_text, sizeof edit_text, " edit_ms=%lld edit_pixels=%ld edit_mask=%d edit_rays=%ld",
                      (long long)times[times.size() / 2], pixels, bits_of(material_preview_mask(m)), rays);
    }
    // Comes after the edits, so the saved document holds the colour that the last round left in
    // the material.
    if (!options.save_doc.empty()) {
        document_set_path(absolute(start, options.save_doc).c_str());
        if (!document_save(0))
            std::fprintf(stderr, "preview: cannot save '%s'\n", options.save_doc.c_str());
    }
    // full_ms is opening plus first pass; writing pictures, the edits and the saving are not in
    // it. Without a scene root the face count is 0, and without an edit edit_text is empty and the
    // line ends after max_turn_gap_ms.
    std::printf("size=%dx%d faces=%d open_ms=%lld rebuild_ms=%lld first_pass_ms=%lld full_ms=%lld pixels=%ld "
                "shadow_rays=%ld secondary_rays=%ld max_turn_gap_ms=%lld%s\n",
                preview_width, preview_height, scene_root ? scene_root->faces.count : 0, (long long)open_ms,
                (long long)rebuild_ms, (long long)first_pass_ms, (long long)(open_ms + first_pass_ms),
                first.pixels_shaded, first.shadow_rays, first.secondary_rays, (long long)first.max_turn_gap_ms,
                edit_text);
    // Flushed before the shutdown, so the summary line is already out whatever the shutdown does
    // to the process.
    std::fflush(stdout);
    backdrop_reset();
    app_shutdown();
    return exit_done;
}
