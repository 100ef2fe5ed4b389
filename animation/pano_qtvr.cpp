// The QuickTime VR panorama movie (see pano_qtvr.h).
#include "animation/pano_qtvr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "animation/pano_hotspots.h"
#include "animation/pano_render.h"
#include "animation/pano_table.h"
#include "app/progress.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "imagefiles/mif.h"
#include "imagefiles/qt_movie.h"
#include "imagefiles/qtvr_pano.h"
#include "imagefiles/qtvr_writer.h"
#include "platform/qtfile.h"

namespace {

constexpr int error_not_a_picture = 9;        // file name
constexpr int error_picture_missing = 14;     // file name
constexpr int error_cannot_create = 21;       // file name
constexpr int error_picture_folder = 122;     // folder
constexpr int error_movie_failed = 123;
constexpr int error_movie_writer_missing = 125;
constexpr int text_progress_title = 68;
constexpr int text_progress_label = 354;
constexpr int tiles = 24;
constexpr std::int32_t tile_time_scale = 24;
constexpr double default_pan = 180;
constexpr double band_half_degrees = 43.5; // half the rendered band
constexpr double degrees = 180.0 / M_PI;

struct PanoQtvrBuild {
    const PanoQtvrInputs *in;
    int pixels, lines, tile_lines;
    std::vector<std::uint32_t> tile; // one tile of 32-bit pixels
    std::vector<int> walk;           // the group's nodes in visiting order: picture k + 1
};
PanoQtvrBuild build;

// Every failure: the movies gone, the window closed, the message shown.
template <typename... Args> int failed(int message, const Args &...args) {
    qt_movie_abort();
    progress_close();
    msg_format_error(message, args...);
    error_show(0);
    return 0;
}

void step() { progress_advance(0, 1); }

double band_tangent() { return std::tan(band_half_degrees / degrees); }

// A node's view from its zoom and offset: tilt and vertical field of view in degrees.
void view_of(double zoom, double offset, double *tilt, double *fov) {
    double t = band_tangent(), g = (1 - zoom) * offset;
    *tilt = std::atan(t * g) * degrees;
    *fov = std::fabs(std::atan(t * (g - zoom)) - std::atan(t * (g + zoom))) * degrees;
}

// acos of x kept in its domain.
double acos_in(double x) { return std::acos(std::clamp(x, -1.0, 1.0)); }

// The view the viewer gets on arriving at the far end of a link.
void destination_view(const PanoramaLink &link, int far_is_b, double *pan, double *tilt, double *fov) {
    const PanoramaNode &far = pano_nodes_get(nullptr)[far_is_b ? link.node_b : link.node_a];
    const double *arrival = far_is_b ? link.arrival_b : link.arrival_a;
    double arrive = acos_in(arrival[0]);
    if (arrival[2] < 0)
        arrive = -arrive;
    double ahead = far.direction[2] >= 0 ? acos_in(far.direction[0]) + M_PI : M_PI - acos_in(far.direction[0]);
    *pan = (arrive - ahead) * degrees;
    view_of(far_is_b ? link.zoom_b : link.zoom_a, far_is_b ? link.offset_b : link.offset_a, tilt, fov);
}

std::int16_t to_short(double v, int limit) { return (std::int16_t)std::clamp(std::lround(v), 0L, (long)limit); }

// The region as displayed, L wide and P high, turned: left = L - max u, right = L - min u. Across
// the seam the bounds' u_min lies above u_max, so left comes out above right.
void hotspot_rect(const PanoHotspotBounds &b, std::int16_t rect[4]) {
    int P = build.pixels, L = build.lines;
    rect[0] = to_short(b.w_min, P);
    rect[1] = to_short(L - b.u_max, L);
    rect[2] = to_short(b.w_max, P);
    rect[3] = to_short(L - b.u_min, L);
}

// The destination's picture number: the render's table, else (a build outside a render) the
// number the walk gives, which is the one the render gives too.
int picture_number(int node) {
    int n = pano_picture_number(node);
    if (n >= 1)
        return n;
    for (std::size_t k = 0; k < build.walk.size(); ++k)
        if (build.walk[k] == node)
            return (int)k + 1;
    return 0;
}

int hotspots_write(const PanoramaNode *node, int node_index, int n, double tilt, double fov) {
    int order[pano_link_slots];
    int count = pano_node_links(node, node_index, order);
    if (count == 0 || n < 1)
        return 1;
    if (!qtvr_hotspot_atom_write(n))
        return 0;
    const PanoramaLink *links = pano_links_get(nullptr);
    const PanoramaNode *nodes = pano_nodes_get(nullptr);
    for (int j = 0; j < count; ++j) {
        const PanoramaLink &link = links[order[j]];
        int far_is_b = link.node_a == node_index;
        int far = far_is_b ? link.node_b : link.node_a;
        PanoHotspotBounds b;
        if (!pano_hotspot_bounds(&link, node, node_index, build.pixels, build.lines, &b))
            return 0;
        std::int16_t rect[4];
        hotspot_rect(b, rect);
        double pan, to_tilt, to_fov;
        destination_view(link, far_is_b, &pan, &to_tilt, &to_fov);
        if (!qtvr_node_hotspots_write(n, j + 1, nodes[far].name, rect, picture_number(far), default_pan,
                                      tilt, fov, pan, to_tilt, to_fov))
            return 0;
    }
    return 1;
}

// Opening a node's picture: the folder, the file, an image of the panorama's size.
MifImage *picture_open(const char *name, int *message, std::string *argument) {
    const PanoQtvrInputs &in = *build.in;
    *argument = name;
    if (!dirs_chdir(in.picture_volume, in.picture_folder)) {
        *message = error_picture_folder;
        *argument = in.picture_folder ? in.picture_folder : "";
        return nullptr;
    }
    if (!file_exists(name)) {
        *message = error_picture_missing;
        return nullptr;
    }
    MifImage *image = mif_open_read(nullptr, name, -1, 0, nullptr);
    // A picture of another size is not this panorama's: its tiles would hold the wrong pixels.
    if (!image || image->width != build.pixels || image->height != build.lines) {
        if (image)
            mif_close(image);
        *message = error_not_a_picture;
        return nullptr;
    }
    return image;
}

// One node: its picture's tiles, its mask with two or more nodes, its description.
int node_write(const PanoramaNode *node, int node_index, int n, const char *picture) {
    int message = 0;
    std::string argument;
    MifImage *image = picture_open(picture, &message, &argument);
    if (!image)
        return failed(message, argument.c_str());
    int ok = pano_qtvr_node_tiles(image, n) &&
             (build.in->node_count < 2 || pano_qtvr_node_hotspot_mask(image, node, node_index, n)) &&
             pano_qtvr_node_info(image, node, node_index, n);
    mif_close(image);
    return ok ? 1 : failed(error_movie_failed);
}

void rows_reverse(unsigned char *base, int stride, int rows) {
    for (int a = 0, b = rows - 1; a < b; ++a, --b)
        std::swap_ranges(base + (std::size_t)a * stride, base + (std::size_t)(a + 1) * stride,
                         base + (std::size_t)b * stride);
}

void walk_collect(int node, void *order) { static_cast<std::vector<int> *>(order)->push_back(node); }

int nodes_write() {
    const PanoQtvrInputs &in = *build.in;
    PanoramaNode *nodes = pano_nodes_get(nullptr);
    if (in.single)
        return node_write(&nodes[in.node_index], in.node_index, 1,
                          (std::string(in.base_name) + ".tga").c_str());
    std::vector<int> &order = build.walk;
    pano_group_walk(in.entry_node, walk_collect, &order);
    if ((int)order.size() != in.node_count)
        return failed(error_movie_failed);
    for (std::size_t k = 0; k < order.size(); ++k) {
        char name[300];
        std::snprintf(name, sizeof name, "%s_%.2d.tga", in.base_name, (int)k + 1);
        if (!node_write(&nodes[order[k]], order[k], (int)k + 1, name))
            return 0;
    }
    return 1;
}

int movies_create() {
    const PanoQtvrInputs &in = *build.in;
    std::string tile_name = pano_qtvr_tile_name(in.output_folder);
    std::int32_t w = build.pixels << 16, h = build.tile_lines << 16;
    if (!qt_movie_create(tile_name.c_str(), in.output_volume, in.output_folder, tile_time_scale, w, h) ||
        (in.node_count >= 2 && !qt_movie_track_add(tile_time_scale, w, h)))
        return failed(error_cannot_create, tile_name.c_str());
    if (!qt_vr_movie_create(in.movie_name, in.output_volume, in.output_folder, in.window_width << 16,
                            in.window_height << 16))
        return failed(error_cannot_create, in.movie_name ? in.movie_name : "");
    return qtvr_nodes_alloc(in.node_count) ? 1 : failed(error_movie_failed);
}

} // namespace

std::string pano_qtvr_tile_name(const char *output_folder) { return qtvr_writer_temp_name(output_folder); }

double pano_qtvr_view_percent(double vertical_fov, int pixels, int lines) {
    return 100 * vertical_fov / (2 * qtvr_half_angle(pixels, lines));
}

int pano_qtvr_node_tiles(MifImage *picture, int n) {
    int P = build.pixels, rows = build.tile_lines;
    build.tile.assign((std::size_t)P * rows, 0);
    if (!qt_movie_frames_begin(P, rows))
        return 0;
    for (int k = 0; k < tiles; ++k) {
        for (int r = 0; r < rows; ++r) {
            int row = picture->bottom_up ? rows - 1 - r : r;
            // A line read short would give a tile padded with zeros.
            if (mif_read_line(picture, &build.tile[(std::size_t)row * P], P) != P ||
                (picture->flags & mif_short_read))
                return 0;
        }
        if (!qt_movie_frame_add(build.tile.data(), P))
            return 0;
        step();
    }
    std::vector<std::uint32_t>().swap(build.tile);
    return qt_movie_frames_end(picture->bottom_up, tiles, n);
}

int pano_qtvr_node_hotspot_mask(MifImage *picture, const PanoramaNode *node, int node_index, int n) {
    int rows = build.tile_lines;
    QtPixMap *map = qt_movie_frames_begin_8bit(build.pixels, rows);
    if (!map || !pano_hotspots_build(node, node_index, build.pixels, build.lines))
        return 0;
    int ok = 1;
    for (int k = 0; k < tiles && ok; ++k) {
        // Picture line s shows rendered line L - 1 - s; tile k holds lines (23 - k) L/24 up, in
        // the rows of the picture's tile k: rows reversed for a picture stored top-down.
        int first = (tiles - 1 - k) * rows;
        pano_hotspot_mask_rows(map->base, map->stride, first, first + rows - 1);
        if (!picture->bottom_up)
            rows_reverse(map->base, map->stride, rows);
        ok = qt_movie_frame_add_8bit();
        step();
    }
    pano_hotspots_free();
    return ok && qt_movie_frames_end_8bit(picture->bottom_up, tiles, n);
}

int pano_qtvr_node_info(MifImage *, const PanoramaNode *node, int node_index, int n) {
    double tilt, fov;
    view_of(node->zoom, node->offset, &tilt, &fov);
    return qtvr_node_info_write(node->name, n, qtf_code("pano")) &&
           hotspots_write(node, node_index, n, tilt, fov) &&
           qtvr_pano_sample_write(default_pan, tilt, pano_qtvr_view_percent(fov, build.pixels, build.lines),
                                  build.pixels, build.lines, n);
}

int pano_qtvr_build(const PanoQtvrInputs &in) {
    if (!qt_available() || !qt_vr_available()) {
        msg_format_error(error_movie_writer_missing);
        error_show(0);
        return 0;
    }
    build = PanoQtvrBuild{&in, in.pixels, in.lines, in.lines / tiles, {}, {}};
    if (in.node_count < 1 || build.pixels < 1 || build.tile_lines < 1 || in.lines % tiles != 0) {
        msg_format_error(error_movie_failed);
        error_show(0);
        return 0;
    }
    qt_movie_set_codec((std::uint32_t)in.codec, in.depth, in.quality);
    progress_open(text_progress_title, nullptr);
    progress_bar_init(0, in.node_count == 1 ? 26 : 48 * in.node_count + 2, text_progress_label, 0);
    if (!movies_create() || !nodes_write())
        return 0;
    if (!qtvr_world_write() || !qtvr_movie_finish())
        return failed(error_movie_failed);
    progress_close();
    qtvr_temp_movie_delete();
    qt_movie_discard();
    dirs_chdir(in.output_volume, in.output_folder);
    return 1;
}
