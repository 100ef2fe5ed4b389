// tools/quickview: opens a document or builds a built-in scene, enters the quick view at a size,
// prepares a display mode and redraws it a number of times, and prints one summary line with the
// timings. Reviewers and the quick-view benchmarks reach the quick view through it.
//
//   quickview DOCUMENT|scene:NAME [--mode M] [--size WxH] [--camera K] [--panel P] [--redraws N] [--out FILE]
//
// The limits of the quick view are set to the size, so the frame is the size asked (within the
// quick view's 640 cut). --camera makes camera record K current. --panel makes P the current panel
// before the redraws, so that its guides are drawn (36: the safe frame). --out writes the frame as a
// Targa (top line handed to the writer first). Exit status 0, 2 for a usage error or a document that does not open.
// State: the options of main.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/tools_panels.h"
#include "editors/camera_table.h"
#include "editors/light_table.h"
#include "imagefiles/mif.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "preview/preview_size.h"
#include "preview/quickview.h"
#include "preview/quickview_redraw.h"
#include "render/rayscene.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"
#include "tools/render/render_scenes.h"
#include "tools/render/render_start.h"

#ifndef TESSARINE_DATA_DIR
#define TESSARINE_DATA_DIR "data"
#endif

namespace {

constexpr int exit_done = 0;
constexpr int exit_usage = 2;

struct Options {
    std::string source;
    int mode = 3;
    int width = 320, height = 240;
    int camera = -1;
    int panel = 0;
    int redraws = 1;
    std::string out;
};

Options options;

int usage() {
    std::fprintf(stderr, "usage: quickview DOCUMENT|scene:NAME [--mode M] [--size WxH] [--camera K] [--panel P]\n"
                         "                 [--redraws N] [--out FILE]\n");
    return exit_usage;
}

bool parse(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--mode") {
            const char *t = next();
            if (!t || std::sscanf(t, "%d", &options.mode) != 1 || options.mode < 0 || options.mode > 4)
                return false;
        } else if (a == "--size") {
            const char *t = next();
            if (!t || std::sscanf(t, "%dx%d", &options.width, &options.height) != 2 || options.width < 2 ||
                options.height < 2 || options.width > 640 || options.height > 640)
                return false;
        } else if (a == "--camera") {
            const char *t = next();
            if (!t || std::sscanf(t, "%d", &options.camera) != 1 || options.camera < 0)
                return false;
        } else if (a == "--panel") {
            const char *t = next();
            if (!t || std::sscanf(t, "%d", &options.panel) != 1 || options.panel < 0)
                return false;
        } else if (a == "--redraws") {
            const char *t = next();
            if (!t || std::sscanf(t, "%d", &options.redraws) != 1 || options.redraws < 1)
                return false;
        } else if (a == "--out") {
            const char *t = next();
            if (!t)
                return false;
            options.out = t;
        } else if (!a.empty() && a[0] != '-' && options.source.empty()) {
            options.source = a;
        } else {
            return false;
        }
    }
    return !options.source.empty();
}

std::string absolute(const std::string &start, const std::string &path) {
    return path.empty() || path[0] == '/' ? path : start + "/" + path;
}

// The frame as a Targa through quickview_line (counted from the bottom), with the top marking
// bytes cleared; the image library takes the top line first.
bool write_picture(const std::string &path) {
    int w = 0, h = 0;
    quickview_size_get(&w, &h);
    MifImage *image = mif_create("utga24", path.c_str(), -1, w, h, 0, nullptr);
    if (!image)
        return false;
    std::vector<std::uint32_t> row((std::size_t)w);
    for (int i = 0; i < h; ++i) {
        const std::uint32_t *p = quickview_line(h - 1 - i);
        for (int x = 0; x < w; ++x)
            row[(std::size_t)x] = 0xFF000000u | (p ? p[x] & 0x00FFFFFFu : 0);
        mif_write_line(image, row.data(), w);
    }
    mif_close(image);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    plat_pin_c_locale();
    if (!parse(argc, argv))
        return usage();
    bool built_in = options.source.rfind("scene:", 0) == 0;
    if (built_in) {
        if (!render_scene_known(options.source.substr(6))) {
            std::fprintf(stderr, "quickview: unknown scene '%s'\n", options.source.c_str() + 6);
            return exit_usage;
        }
    }
    std::string start = ".";
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd))
        start = cwd;
    tool_start_up(TESSARINE_DATA_DIR);
    if (built_in) {
        render_scene_build(options.source.substr(6), start);
        rayscene_octree_build();
        camera_select_current();
        sun_update_light_factors();
    } else if (!tool_open_document(absolute(start, options.source), "quickview")) {
        std::fprintf(stderr, "quickview: cannot open the document '%s'\n", options.source.c_str());
        app_shutdown();
        return exit_usage;
    }
    if (edge_total == 0)
        smoothing_build_edges();
    if (options.camera >= 0 && options.camera < camera_table.count) {
        camera_table.current_index = options.camera;
        camera_table.current = &camera_table.records[options.camera];
    }
    preview_box_width = options.width, preview_box_height = options.height;
    QuickViewMode = options.mode;
    std::int64_t t0 = plat_clock_ms();
    quickview_enter(options.width, options.height);
    std::int64_t t1 = plat_clock_ms();
    quickview_prepare_mode(options.mode);
    std::int64_t t2 = plat_clock_ms();
    current_panel_id = options.panel;
    for (int k = 0; k < options.redraws; ++k)
        quickview_redraw();
    std::int64_t t3 = plat_clock_ms();
    if (!options.out.empty() && !write_picture(absolute(start, options.out)))
        std::fprintf(stderr, "quickview: cannot write '%s'\n", options.out.c_str());
    int w = 0, h = 0;
    quickview_size_get(&w, &h);
    std::printf("mode=%d width=%d height=%d redraws=%d ms_per_redraw=%.3f enter_ms=%lld prepare_ms=%lld faces=%d\n",
                options.mode, w, h, options.redraws, (double)(t3 - t2) / options.redraws, (long long)(t1 - t0),
                (long long)(t2 - t1), scene_root ? scene_root->faces.count : 0);
    quickview_leave();
    app_shutdown();
    return exit_done;
}
