// The panorama render driver (see pano_render.h). State: the record of the last render_panorama
// call; the driver's run state joins here with the driver.
#include "animation/pano_render.h"

#include <strings.h>

#include <cstring>

#include "animation/pano_projection.h"
#include "animation/pano_table.h"
#include "animation/panorama.h"
#include "app/app.h"
#include "app/progress.h"
#include "core/dirs.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "materials/mipmap.h"
#include "render/antialias.h"
#include "render/backdrop_lookup.h"
#include "render/camera.h"
#include "render/focus_blur.h"
#include "render/itembuf.h"
#include "render/render_output.h"
#include "render/render_progress.h"
#include "render/render_still.h"
#include "render/shade.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

constexpr int text_projection_title = 68;
constexpr int text_faces_bar = 75;

PanoRenderCall pano_render_last_call;

void render_panorama(int batch, int group, int node) {
    ++pano_render_last_call.calls;
    pano_render_last_call.batch = batch;
    pano_render_last_call.group = group;
    pano_render_last_call.node = node;
}

void pano_name_set_extension(char *name, int type) {
    static constexpr const char *known[] = {"tga", "bmp", "jpeg", "jpg", "mov", "pct", "pict", "ivr"};
    static constexpr const char *by_type[] = {"", "", ".tga", ".tga", ".bmp", ".jpg", ".mov", ".mov", ".ivr"};
    constexpr std::size_t bytes = 256;
    name[bytes - 1] = '\0';
    if (char *dot = std::strrchr(name, '.')) {
        for (const char *k : known)
            if (strcasecmp(dot + 1, k) == 0) {
                *dot = '\0';
                break;
            }
    }
    const char *ext = by_type[type < 0 ? 0 : type > 8 ? 8 : type];
    std::size_t room = bytes - 1 - std::strlen(ext);
    name[utf8_cut(name, room)] = '\0';
    std::strcat(name, ext);
}

void pano_driver_state_reset() {}

// Files every face under its first line; 0 when a stop was asked for.
static int pano_project_faces() {
    int count = scene_root ? scene_root->faces.count : 0;
    progress_open(text_projection_title, nullptr);
    progress_bar_init(0, count, text_faces_bar, 0);
    progress_abort = 0;
    render_line_lists_alloc();
    pano_vertices_to_view();
    for (int i = 0; i < count && !progress_abort; ++i) {
        if ((i & 127) == 127)
            progress_set(0, 128);
        PagedRef ref = face_ref_from_index(i);
        PagedCursor at = paged_array_resolve(&scene_root->faces, ref);
        if (at.empty())
            break;
        pano_face_bucket(reinterpret_cast<SceneFace *>(at.address), ref);
    }
    render_line_lists_finish();
    int cancelled = progress_abort != 0;
    progress_close();
    return cancelled ? 0 : 1;
}


// Everything the picture allocated, on every way out.
static void pano_picture_free(int level, bool mipmaps_built_here) {
    pano_span_buffers_free();
    pano_angle_tables_free();
    render_focus_lines_free();
    render_buffers_free(level);
    if (mipmaps_built_here)
        texture_free_mipmaps();
}

static int pano_picture_run(const char *name, int volume, const char *folder, const char *label, const char *keyword,
                            int *level,
                            bool *mipmaps_built_here) {
    const PanoRenderSettings &s = pano_render_settings;
    int pixels = 0, lines = 0;
    pano_image_size(&pixels, &lines);
    camera.field_of_view = pano_vertical_fov();
    camera.crop = 0;
    render_set_size(pixels, lines);
    if (!render_resume_check(0, name, volume, folder))
        return render_out.kept_lines == lines ? 1 : 0; // complete already, or nothing to resume
    // The writer creates its file in the current folder: a folder that cannot be entered would
    // put the picture wherever the program happens to stand.
    if (!dirs_chdir(volume, folder))
        return 0;
    int extra = 0;
    if (!render_output_create(name, volume, folder, name, keyword, &extra))
        return 0;
    if (label)
        str_copy_bounded(render_out.title, label, sizeof render_out.title);
    camera_set_crop(pixels, lines);
    *mipmaps_built_here = !texture_mipmaps_built();
    if (*mipmaps_built_here)
        texture_build_mipmaps(0);
    render_aa_setup(s.antialiasing, pixels, lines);
    *level = aa_state.level;
    // The window shows the picture as it is once turned by a quarter.
    render_progress_fit(1);
    render_progress_alloc();
    camera_setup(view_panoramic);
    bool ok = render_focus_lines_alloc() && render_buffers_alloc(*level) && pano_angle_tables_build() &&
              pano_span_buffers_alloc(*level);
    if (ok && scene_has_faces())
        ok = pano_project_faces();
    if (ok) {
        backdrop_prepare_render();
        ok = render_line_pass_through(extra > 0 ? 1 : 0, render_out.resume != 0, volume, folder,
                                      pano_render_lines_plain, pano_render_lines_aa);
    }
    int closed = render_output_close();
    return ok && closed ? 1 : 0;
}

int pano_render_picture(const char *name, int volume, const char *folder, const char *label,
                        const char *keyword) {
    ScopedValue active(&pano_render_active, 1);
    ScopedValue rendering(&final_render_active, 1);
    const PanoRenderSettings &s = pano_render_settings;
    render_mark_transparent_materials();
    render_set_ray_depths(s.reflection_depth, s.refraction_depth);
    int level = 0;
    bool mipmaps_built_here = false;
    int ok = pano_picture_run(name, volume, folder, label, keyword, &level, &mipmaps_built_here);
    pano_picture_free(level, mipmaps_built_here);
    return ok;
}
