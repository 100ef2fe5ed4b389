// The panorama render driver (see pano_render.h). State: the driver's run state (pd) and the
// record of the last render_panorama call.
#include "animation/pano_render.h"

#include <strings.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "animation/pano_projection.h"
#include "animation/pano_qtvr.h"
#include "animation/pano_table.h"
#include "animation/pano_vrml.h"
#include "animation/panorama.h"
#include "app/app.h"
#include "app/commands.h"
#include "app/dlg_text_input.h"
#include "app/draw.h"
#include "app/menu_rules.h"
#include "app/progress.h"
#include "app/shell_services.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "editors/camera_table.h"
#include "editors/shadow_maps.h"
#include "imagefiles/rotate.h"
#include "jobs/batch_queue.h"
#include "library/billboard_manager.h"
#include "library/browser.h"
#include "materials/mipmap.h"
#include "preview/quickview.h"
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

// Renders panorama nodes to picture files and turns groups of them into a movie or a world. A
// render enters through render_panorama, which keeps the program's options, installs the panorama
// settings, runs either every marked group or the single current node, and then puts the options
// back. For each node the camera is placed, a file name chosen, a queue job recorded, the picture
// rendered and the job removed on success. The run state pd links these steps: the output type and
// names must be set before folders are made, and folders before pictures are named. A resumed run
// walks the same nodes but skips those before its resume point.
constexpr int text_projection_title = 68;
constexpr int text_faces_bar = 75;

// Files every face under its first line; 0 when a stop was asked for.
static int pano_project_faces() {
    // A scene without a root counts as having no faces, so the loop is skipped but the line lists
    // are still allocated and finished.
    int count = scene_root ? scene_root->faces.count : 0;
    progress_open(text_projection_title, nullptr);
    progress_bar_init(0, count, text_faces_bar, 0);
    progress_abort = 0;
    render_line_lists_alloc();
    pano_vertices_to_view();
    for (int i = 0; i < count && !progress_abort; ++i) {
        // The bar moves by 128 after each 128 faces, at i = 127, 255 and so on, so the progress
        // window is not updated for every face.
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

// level and mipmaps_built_here are written as soon as they are known, because the caller frees by
// them whichever return is taken. An early return leaves them at the caller's 0 and false.
static int pano_picture_run(const char *name, int volume, const char *folder, const char *label,
                            const char *keyword, int *level, bool *mipmaps_built_here) {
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
    // From here on a picture file is open, so no path returns before render_output_close; later
    // failures only clear ok.
    int extra = 0;
    if (!render_output_create(name, volume, folder, name, keyword, &extra))
        return 0;
    if (label)
        str_copy_bounded(render_out.title, label, sizeof render_out.title);
    // Mipmaps that already exist belong to someone else. Only a set built for this picture is
    // noted, and so freed in pano_picture_free.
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
    // The chain stops at the first allocation that fails; the later ones are then not tried, and
    // the caller still frees everything in one place.
    bool ok = render_focus_lines_alloc() && render_buffers_alloc(*level) && pano_angle_tables_build() &&
              pano_span_buffers_alloc(*level);
    // A scene without faces skips the projection but still goes through the line pass, so its
    // picture holds the backdrop.
    if (ok && scene_has_faces())
        ok = pano_project_faces();
    if (ok) {
        backdrop_prepare_render();
        ok = render_line_pass_through(extra > 0 ? 1 : 0, render_out.resume != 0, volume, folder,
                                      pano_render_lines_plain, pano_render_lines_aa);
    }
    // The file is closed after a failed or stopped pass as well. A picture counts as done only
    // when both the lines and the close succeeded.
    int closed = render_output_close();
    return ok && closed ? 1 : 0;
}

// Returns 1 for a finished picture, including one that the resume check finds complete already,
// and 0 for a failure or a stop. The work is in pano_picture_run, so that its many early returns
// all lead to the one release below.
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

// ---- the driver ----

constexpr int text_node_name = 358;     // "Node %d"
constexpr int error_folder_missing = 0; // volume, folder
constexpr int error_job_refused = 203;  // job name

PanoRenderCall pano_render_last_call;

// Reset at the start of each render_panorama call. The names, folders and counters in it are then
// filled step by step and read by the helpers below, which take few parameters for that reason.
static PanoDriverState pd;

const PanoDriverState &pano_driver_state() { return pd; }

// Gives -1 for an index outside the table or a node without a picture in this run. 0 is a real
// answer: the single picture, whose name has no number.
int pano_picture_number(int node) {
    return node >= 0 && node < pano_picture_table_size ? pd.picture_of_node[node] : -1;
}

void pano_driver_state_reset() {
    pd = PanoDriverState{};
    // The value-initialised state cannot serve here, since 0 would mean that every node has the
    // unnumbered picture.
    for (int &n : pd.picture_of_node)
        n = -1;
}

// Every destination must hold at least 256 bytes, as the size is fixed here and not taken from the
// buffer. A null text gives an empty name.
static void copy_name(char *out, const char *text) { str_copy_bounded(out, text ? text : "", 256); }

// Settings can come from a document or a job, so the type is forced into the table's range before
// it is used as an index: -1 becomes 0, and a number past the end becomes the last type.
static int clamped_type(int type) {
    return type < 0 ? 0 : type >= pano_output_type_count ? pano_output_type_count - 1 : type;
}

static const PanoOutputType &output_type() { return pano_output_types[pd.type]; }

// Reads pd.type, so the answer holds only after pano_output_prepare has set it.
static bool group_kind() { return output_type().kind != pano_kind_picture; }

// ---- names ----

void pano_name_set_extension(char *name, int type) {
    // Only these endings are taken off, whatever their case: "hall.JPG" becomes "hall", while
    // "hall.v2" keeps its ".v2" as part of the name.
    static constexpr const char *known[] = {"tga", "bmp", "jpeg", "jpg", "mov", "pct", "pict", "ivr"};
    constexpr std::size_t bytes = 256;
    name[bytes - 1] = '\0';
    if (char *dot = std::strrchr(name, '.')) {
        for (const char *k : known)
            if (strcasecmp(dot + 1, k) == 0) {
                *dot = '\0';
                break;
            }
    }
    const char *ext = pano_output_types[clamped_type(type)].extension;
    // One of the 256 bytes is for the terminator. The name is shortened to what the extension
    // leaves free, and utf8_cut picks the place so that a multi-byte character is not split; only
    // then does the append fit.
    std::size_t room = bytes - 1 - std::strlen(ext);
    name[utf8_cut(name, room)] = '\0';
    std::strcat(name, ext);
}

// Numbers count from 1: 1 gives "A", 26 gives "Z", 27 gives "AA", 28 gives "AB" and 702 gives
// "ZZ". After that the first letter wraps, so 703 gives "AA" again. Zero and negative numbers give
// an empty text, which callers use for "no letter".
void pano_group_letters(int j, char *out, int size) {
    char letters[4] = "";
    if (j >= 1 && j <= 26) {
        letters[0] = (char)('A' + j - 1);
        letters[1] = 0;
    } else if (j > 26) {
        int k = j - 27;
        letters[0] = (char)('A' + (k / 26) % 26);
        letters[1] = (char)('A' + k % 26);
        letters[2] = 0;
    }
    std::snprintf(out, (std::size_t)size, "%s", letters);
}

// Takes the name without its extension and tests name plus extension in the current folder, so the
// caller must enter the target folder first. Returns 1 when the name had to change and 0 when it
// was free. The name needs a 256-byte buffer.
int file_name_make_unique(char *name, const char *extension) {
    char full[300];
    std::snprintf(full, sizeof full, "%s%s", name, extension ? extension : "");
    if (!file_exists(full))
        return 0;
    render_out.unique_valid = 0;
    render_unique_output_name(full, 1);
    std::size_t n = std::strlen(full), e = std::strlen(extension ? extension : "");
    // The unique name is made with the extension in place, which is then cut off again because
    // callers append it themselves.
    full[n >= e ? n - e : 0] = 0;
    copy_name(name, full);
    return 1;
}

// One plain file name: not empty, no "/", not "." or "..", no control character, at most 255
// bytes.
static bool plain_name(const std::string &name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..")
        return false;
    // The bytes are read as unsigned so that those of UTF-8 characters, 0x80 and up, are not taken
    // for negative values below 0x20 and refused.
    for (unsigned char c : name)
        if (c == '/' || c < 0x20 || c == 0x7f)
            return false;
    return true;
}

static std::vector<std::string> split_parts(const char *text) {
    // Starts with one empty part, so the result is never empty: "a\\b" gives two parts, and a
    // trailing backslash gives an empty last part, which plain_name later refuses.
    std::vector<std::string> parts(1);
    for (const char *c = text; *c; ++c) {
        if (*c == '\\')
            parts.emplace_back();
        else
            parts.back() += *c;
    }
    return parts;
}

// The folder of a job without its trailing "/": its last component and the rest.
static void folder_split(const char *folder, std::string *parent, std::string *last) {
    // For example "/out/hall_B/" gives the parent "/out" and the last part "hall_B", and "/hall"
    // gives "/" and "hall". A folder without any "/" has an empty parent, which the caller
    // refuses.
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    std::size_t cut = f.rfind('/');
    *last = cut == std::string::npos ? f : f.substr(cut + 1);
    *parent = cut == std::string::npos ? std::string() : cut == 0 ? std::string("/") : f.substr(0, cut);
}

// A resumed job's names: "picture\base\extension\group" and, for the group outputs, a folder
// whose last component is the group's sub-folder. The working file is outside input: a name
// that is not one plain name could write or delete files outside the folder.
static bool resume_names_split() {
    PanoRenderSettings &s = pano_render_settings;
    std::vector<std::string> parts = split_parts(s.name);
    // Exactly four parts are needed, so a name that itself contains a backslash is refused too.
    // The third part is the extension with its dot and is compared with the table entry below
    // instead.
    if (parts.size() != 4 || !plain_name(parts[0]) || !plain_name(parts[1]) || !plain_name(parts[3]))
        return false;
    if (parts[2] != output_type().extension)
        return false;
    std::string parent, last;
    if (group_kind()) {
        folder_split(s.folder, &parent, &last);
        // The sub-folder must begin with the base name, as sub_folder_make builds it: for the base
        // "hall", both "hall_B" and "hall#2" pass.
        if (!plain_name(last) || last.compare(0, parts[1].size(), parts[1]) != 0 || parent.empty())
            return false;
        copy_name(pd.resume_sub, last.c_str());
        // The job recorded the picture folder. Setting the parent back makes it the output folder
        // again, so the movie or world goes beside the sub-folder and not inside it.
        copy_name(s.folder, parent.c_str());
    }
    copy_name(pd.picture, parts[0].c_str());
    copy_name(pd.base, parts[1].c_str());
    std::snprintf(pd.extension, sizeof pd.extension, "%s", parts[2].c_str());
    copy_name(pd.group_name, parts[3].c_str());
    std::string name = parts[1] + parts[2];
    copy_name(s.name, name.c_str());
    // Tells the first node rendered to use the names taken from the job instead of making new
    // ones.
    pd.resume_name_pending = 1;
    return true;
}

static bool blank(const char *text) {
    for (const char *c = text; *c; ++c)
        if (*c != ' ' && *c != '\t')
            return false;
    return true;
}

// Returns the keyword for the picture writer, or null when a resumed job's names are refused. It
// sets pd.type, pd.base and pd.extension, on which all later naming rests, so it must run before
// any folder or picture is prepared.
const char *pano_output_prepare() {
    PanoRenderSettings &s = pano_render_settings;
    s.output_type = pd.type = clamped_type(s.output_type);
    if (pd.resuming) {
        if (!resume_names_split())
            return nullptr;
    } else {
        // A document or a working file can hold any name: the characters the dialog refuses go.
        filename_strip_forbidden(s.name);
        if (blank(s.name) || std::strcmp(s.name, ".") == 0 || std::strcmp(s.name, "..") == 0)
            copy_name(s.name, "Panorama");
        pano_name_set_extension(s.name, pd.type);
        copy_name(pd.base, s.name);
        std::size_t n = std::strlen(pd.base), e = std::strlen(output_type().extension);
        // The extension was appended just above, so the name is at least e bytes long and the
        // subtraction cannot go below zero.
        pd.base[n - e] = 0;
        std::snprintf(pd.extension, sizeof pd.extension, "%s", output_type().extension);
    }
    return s.alpha ? output_type().alpha_keyword : output_type().keyword;
}

// The picture file of a node: base, base_NN, base_L or base_LNN plus the picture extension.
static void picture_name_make(int letter_index, int picture) {
    // Letters appear only with two or more groups. For the base "hall" and picture 3, group 2 of
    // several gives "hall_B03", an only group gives "hall_03", and the single picture is plain
    // "hall". Numbers have at least two digits, so 120 stays "_120".
    char letters[8];
    pano_group_letters(pd.groups >= 2 ? letter_index : 0, letters, sizeof letters);
    char name[300];
    if (group_kind()) {
        if (picture > 0)
            std::snprintf(name, sizeof name, "%s_%.2d", pd.base, picture);
        else
            std::snprintf(name, sizeof name, "%s", pd.base);
    } else if (picture <= 0) {
        std::snprintf(name, sizeof name, "%s", pd.base);
    } else if (letters[0]) {
        std::snprintf(name, sizeof name, "%s_%s%.2d", pd.base, letters, picture);
    } else {
        std::snprintf(name, sizeof name, "%s_%.2d", pd.base, picture);
    }
    // Leaves room for a picture extension of up to five bytes within the 256 that pd.picture
    // holds.
    name[utf8_cut(name, 250)] = 0;
    const char *ext = output_type().picture_extension;
    // Group outputs need no unique name, since their pictures go into a sub-folder of their own.
    // Plain pictures share the output folder with older files, and that folder has to be current
    // for the test.
    if (!group_kind()) {
        dirs_chdir(pd.picture_volume, pd.picture_folder);
        file_name_make_unique(name, ext);
    }
    copy_name(pd.picture, (std::string(name) + ext).c_str());
}

// ---- folders ----

static std::string joined(const char *folder, const char *name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + name;
}

// The group's sub-folder: base or base_L, then "#2", "#3", ... while a folder of that name exists.
static bool sub_folder_make(int letter) {
    char letters[8], stem[300];
    // For the base "hall" and letter 2 the stem is "hall_B"; if that folder exists, "hall_B#2" is
    // tried, then "hall_B#3". The lengths are checked before the folder is made, so a refused name
    // leaves nothing behind.
    pano_group_letters(letter, letters, sizeof letters);
    if (letters[0])
        std::snprintf(stem, sizeof stem, "%s_%s", pd.base, letters);
    else
        std::snprintf(stem, sizeof stem, "%s", pd.base);
    std::string name = stem;
    for (int n = 2; folder_exists(joined(pd.output_folder, name.c_str()).c_str()); ++n)
        name = std::string(stem) + "#" + std::to_string(n);
    // The job keeps the picture folder in 256 bytes with a "/" after it.
    if (joined(pd.output_folder, name.c_str()).size() > 254 || name.size() > 255)
        return false;
    if (dirs_mkdir(name.c_str(), pd.output_folder, pd.output_volume) != 0)
        return false;
    copy_name(pd.sub_folder, name.c_str());
    // Built from the stem and not from the folder's name, so a folder "hall#2" still goes with a
    // group file named after "hall".
    copy_name(pd.group_name, (std::string(stem) + pd.extension).c_str());
    if (output_type().kind == pano_kind_qtvr) {
        // The movie lies in the output folder, beside earlier ones.
        dirs_chdir(pd.output_volume, pd.output_folder);
        char movie[256];
        copy_name(movie, stem);
        file_name_make_unique(movie, pd.extension);
        copy_name(pd.group_name, (std::string(movie) + pd.extension).c_str());
    }
    return true;
}

// Must succeed before the group's first node is rendered, as it sets the picture volume and folder
// used for naming and writing. Returns 0 after a beep when the path is too long or the sub-folder
// cannot be made; both callers then abort the run.
int pano_group_folder_prepare(int letter) {
    if (!group_kind()) {
        if (std::strlen(pd.output_folder) > 254) {
            ui_beep();
            return 0;
        }
        if (!pd.resuming || !pd.group_name[0]) {
            char letters[8];
            pano_group_letters(letter, letters, sizeof letters);
            std::string group = std::string(pd.base) + (letters[0] ? "_" : "") + letters + pd.extension;
            copy_name(pd.group_name, group.c_str());
        }
        pd.picture_volume = pd.output_volume;
        copy_name(pd.picture_folder, pd.output_folder);
        pd.sub_folder[0] = 0;
        return 1;
    }
    if (pd.resume_sub[0]) {
        copy_name(pd.sub_folder, pd.resume_sub);
        // The job's sub-folder serves only the group being resumed. Once cleared, the next group
        // makes its own.
        pd.resume_sub[0] = 0;
    } else if (!sub_folder_make(letter)) {
        ui_beep();
        return 0;
    }
    std::string folder = joined(pd.output_folder, pd.sub_folder);
    if (folder.size() > 254) {
        ui_beep();
        return 0;
    }
    pd.picture_volume = pd.output_volume;
    copy_name(pd.picture_folder, folder.c_str());
    return 1;
}

// Deletes only names that the nodes of this run can have, rebuilt by the numbering of
// picture_name_make. A plain picture output has an empty sub_folder and so returns at once, which
// keeps its pictures out of reach.
void pano_tiles_cleanup() {
    if (!pd.sub_folder[0])
        return;
    std::string folder = joined(pd.output_folder, pd.sub_folder);
    for (int node = 0; node < pano_picture_table_size; ++node) {
        int picture = pd.picture_of_node[node];
        if (picture < 0)
            continue;
        char name[300];
        if (picture > 0)
            std::snprintf(name, sizeof name, "%s_%.2d%s", pd.base, picture, output_type().picture_extension);
        else
            std::snprintf(name, sizeof name, "%s%s", pd.base, output_type().picture_extension);
        ::unlink(joined(folder.c_str(), name).c_str());
    }
    // Never recursive: a folder still holding anything stays.
    ::rmdir(folder.c_str());
}

// ---- nodes ----

void pano_group_count(int, void *counter) { ++*static_cast<int *>(counter); }

// Collects node indices in the order of the walk; the position in this list plus 1 becomes the
// picture number.
static void group_order(int node, void *order) { static_cast<std::vector<int> *>(order)->push_back(node); }

// Does nothing when a node exists already. Otherwise it adds one made from the current camera
// record if that is asked for and present, or else from the default record with the live camera's
// eye and target.
void pano_ensure_node(int use_current_record) {
    int count = 0;
    pano_nodes_get(&count);
    if (count > 0)
        return;
    CameraRecord record = camera_record_default();
    CameraRecord *current = use_current_record ? camera_current_record() : nullptr;
    if (current) {
        record = *current;
    } else {
        for (int k = 0; k < 3; ++k)
            record.eye[k] = camera.eye[k], record.target[k] = camera.target[k];
    }
    PanoramaNode node = pano_node_default();
    pano_node_from_camera(&record, &node);
    pano_node_init_defaults(&node);
    node.flags |= pano_flag_current;
    msg_format(text_node_name, 0);
    str_copy_bounded(node.name, msg_buffer, sizeof node.name);
    pano_node_add(&node);
    PanoEditState *edit = pano_edit_state();
    // The table was empty, so the new node has index 0. Its address is fetched after the add,
    // because the local node is only the source of the entry.
    edit->current_node = 0;
    edit->node = pano_nodes_get(nullptr);
}

static double scene_quarter_diagonal() {
    const Box3d &b = scene_bounds;
    double d = std::sqrt((b.xmax - b.xmin) * (b.xmax - b.xmin) + (b.ymax - b.ymin) * (b.ymax - b.ymin) +
                         (b.zmax - b.zmin) * (b.zmax - b.zmin));
    // Bounds that do not give a finite length yield 0 instead of passing an infinity or NaN on to
    // the camera. A box of 3 by 4 by 12 has a diagonal of 13 and gives 3.25.
    return std::isfinite(d) ? d / 4 : 0;
}

// ---- the queue job ----

static void job_write(int letter, int picture) {
    char name[32] = {};
    if (!batch_get_running_name(name)) {
        char *fallback = batch_current_render_job_name();
        std::snprintf(name, sizeof name, "%s", fallback);
        // The name from the queue is owned by this function and is released once its first 31
        // bytes are copied.
        delete[] fallback;
    }
    char composite[1100];
    // The four parts are the ones resume_names_split takes apart again, so their order and the
    // backslash between them must stay the same in both places.
    int n = std::snprintf(composite, sizeof composite, "%s\\%s\\%s\\%s", pd.picture, pd.base, pd.extension,
                          pd.group_name);
    if (n < 0 || n > 255)
        return; // the job could not name its picture: no job rather than a wrong one
    batch_clear_queue();
    batch_load_queue();
    RenderJob *job = batch_new_job_for_file(name);
    if (!job)
        return;
    // The job gets a copy of the settings with the composite name and the picture folder, so the
    // live settings keep the plain name for the remaining nodes.
    PanoRenderSettings recorded = pano_render_settings;
    copy_name(recorded.name, composite);
    copy_name(recorded.folder, pd.picture_folder);
    recorded.folder_volume = pd.picture_volume;
    // The single picture comes with -1 for group and picture and is stored as 0, which
    // render_panorama treats as a resume point reached from the start.
    batch_job_from_pano_settings(job, recorded, letter < 0 ? 0 : letter, picture < 0 ? 0 : picture, pd.batch);
    job->percent_done = 50;
    pd.job = batch_record_job(job);
}

// Does nothing when job_write recorded no job. The file and the queue entry go first and the
// pointer is cleared last, so a second call has no effect.
static void job_done() {
    if (!pd.job)
        return;
    batch_unlink_job_file(pd.job);
    batch_remove_at(batch_index_of(pd.job));
    pd.job = nullptr;
}

// ---- one node ----

// The kept lines of a JPEG picture cannot be read back: it is rendered again under its name.
static void resumed_picture_settle() {
    if (strcasecmp(output_type().picture_extension, ".jpg") != 0)
        return;
    ::unlink(joined(pd.picture_folder, pd.picture).c_str());
    render_out.resume = 0;
}

void pano_render_node(PanoramaNode *node, int node_index, int letter, int picture) {
    if (scene_has_faces())
        batch_set_running(1);
    // Noted before the resume test, so that a node skipped because an earlier run rendered it
    // still has its picture number for the group output and the cleanup.
    if (node_index >= 0 && node_index < pano_picture_table_size)
        pd.picture_of_node[node_index] = picture < 0 ? 0 : picture;
    if (!pd.resume_reached) {
        if (letter != pd.resume_group || picture != pd.resume_picture) {
            // Skipped nodes count as done so that the label goes on correctly: resuming at group
            // 2, picture 3, after a group of 4 nodes gives 4 + 2 done, and the next label shows 7.
            ++pd.done;
            return;
        }
        pd.resume_reached = 1;
    }
    // The flag is used up by the first node rendered. Later nodes clear the resume state and make
    // their own names, or they would be written under the resumed picture's name.
    bool resumed = pd.resume_name_pending != 0;
    pd.resume_name_pending = 0;
    if (!resumed)
        render_out.resume = 0;
    // The billboards turn toward the eye only for a panoramic view; a parallel view type left
    // from the last preview would turn them along the node's direction instead.
    camera_set_view_type(view_panoramic);
    tes_bb_mgr_camera_moved(node->position, node->direction, nullptr);
    pano_camera_from_node(node);
    pano_camera_record_from_node(node, nullptr, 0, current_camera, scene_quarter_diagonal());

    render_update_free_memory();
    render_timer_start(0);
    render_pool_open();
    render_abort = 0;
    render_out.image_done = 0;
    dirs_chdir(pd.output_volume, pd.output_folder);
    if (!resumed)
        picture_name_make(letter, picture);
    else
        resumed_picture_settle();
    if (pd.batch)
        std::snprintf(pd.label, sizeof pd.label, "%s  %d/%d", pd.picture, pd.done + 1, pd.total);
    else
        std::snprintf(pd.label, sizeof pd.label, "%s", pd.picture);
    // Recorded before the render starts, so an interrupted picture leaves a job with its names and
    // its place in the run.
    if (scene_has_faces())
        job_write(letter, picture);

    const char *keyword = pano_render_settings.alpha ? output_type().alpha_keyword : output_type().keyword;
    if (pano_render_picture(pd.picture, pd.picture_volume, pd.picture_folder, pd.label, keyword)) {
        pd.finished = 1;
    } else {
        pd.aborted = 1;
        batch_set_running(0);
    }
    render_out.resume = 0;
    render_out.image_done = 1;
    render_progress_set(100, 100);
    // Pictures for the movie stay as rendered; for the other kinds the file itself is turned. A
    // failed turn aborts the run just like a failed render.
    if (!pd.aborted && output_type().kind != pano_kind_qtvr &&
        !mif_rotate_file(pd.picture, pd.picture_volume, pd.picture_folder)) {
        pd.aborted = 1;
        batch_set_running(0);
    }
    ++pd.done;
    // After an abort the queue is saved with the job still in it, so the picture can be resumed;
    // after success the job is removed.
    if (pd.aborted)
        batch_save_all();
    else if (scene_has_faces())
        job_done();
    if (!pd.aborted) {
        render_wait_progress_close();
        render_abort = 0;
    }
    render_close_all();
    render_progress_free();
    render_free_buffers();
}

// ---- groups ----

static void group_output(PanoramaNode *entry, int node_index, int node_count, int single) {
    // Called when all pictures of a group are done. Plain picture outputs need nothing more and
    // fall through both tests.
    if (output_type().kind == pano_kind_vrml) {
        pano_vrml_export(entry, node_index, node_count, pd.base, pd.group_name, pd.sub_folder,
                         pd.output_volume, pd.output_folder, single);
        return;
    }
    if (output_type().kind != pano_kind_qtvr)
        return;
    const PanoRenderSettings &s = pano_render_settings;
    PanoQtvrInputs in{};
    in.entry_node = node_index, in.node_index = node_index, in.node_count = node_count;
    in.base_name = pd.base;
    in.picture_volume = pd.picture_volume, in.picture_folder = pd.picture_folder;
    in.movie_name = pd.group_name;
    in.output_volume = pd.output_volume, in.output_folder = pd.output_folder;
    in.window_width = s.width, in.window_height = s.height;
    pano_image_size(&in.pixels, &in.lines);
    in.codec = pd.type == 7 ? 0 : s.codec, in.quality = s.spatial_quality, in.depth = s.depth;
    in.single = single;
    // The pictures are removed only once the movie holds them.
    if (pano_qtvr_build(in))
        pano_tiles_cleanup();
}

// Only entry nodes that are marked count, which is the same test batch_render uses to start a
// group, so the letters match the groups rendered.
static int marked_group_count(const PanoramaNode *nodes, int count) {
    int groups = 0;
    for (int i = 0; i < count; ++i)
        if ((nodes[i].flags & pano_flag_marked) && (nodes[i].flags & pano_flag_entry))
            ++groups;
    return groups;
}

static void batch_render(PanoramaNode *nodes, int count) {
    pd.total = 0;
    for (int i = 0; i < count; ++i)
        if (nodes[i].flags & pano_flag_marked)
            ++pd.total;
    int groups = pd.groups = marked_group_count(nodes, count);
    int j = 0;
    for (int i = 0; i < count && !pd.aborted; ++i) {
        if (!(nodes[i].flags & pano_flag_marked) || !(nodes[i].flags & pano_flag_entry))
            continue;
        ++j;
        std::vector<int> order;
        pano_group_walk(i, group_order, &order);
        // Groups before the resume point are passed over before any folder is prepared; otherwise
        // the resumed sub-folder would be given to the wrong group.
        if (pd.resuming && j < pd.resume_group) {
            pd.done += (int)order.size();
            continue;
        }
        // An only group gets letter 0 and so no letter in its names. The node call still receives
        // j, counted from 1, because the job and the resume test compare group numbers.
        int letter = groups >= 2 ? j : 0;
        if (!pano_group_folder_prepare(letter)) {
            pd.aborted = 1;
            break;
        }
        for (std::size_t k = 0; k < order.size() && !pd.aborted; ++k)
            pano_render_node(&nodes[order[k]], order[k], j, (int)k + 1);
        // No output is made for a group after an abort, nor while the resume point has not been
        // reached.
        if (!pd.aborted && pd.resume_reached)
            group_output(&nodes[i], i, (int)order.size(), 0);
    }
}

// The current node alone; a table whose nodes none is current makes node 0 current, as the
// editor does when it opens.
static void single_render(PanoramaNode *nodes, int count) {
    int current = -1;
    for (int i = 0; i < count && current < 0; ++i)
        if (nodes[i].flags & pano_flag_current)
            current = i;
    if (current < 0) {
        current = 0;
        if (count > 0) {
            nodes[0].flags |= pano_flag_current;
            pano_edit_state()->current_node = 0;
            pano_edit_state()->node = &nodes[0];
        }
    }
    pd.total = 1;
    if (!pano_group_folder_prepare(0)) {
        pd.aborted = 1;
        return;
    }
    // Passes -1 for both numbers to mean no group and no picture number, which gives the plain
    // base name and is stored in the table as 0.
    pano_render_node(&nodes[current], current, -1, -1);
    if (!pd.aborted)
        group_output(&nodes[current], current, 1, 1);
}

// ---- the render ----

struct KeptOptions {
    int switches[3];
    int checks[3];
};

// The shadow maps follow the shadows switch: built when it comes on (or stays on while the
// transparency that colours the maps changes), freed when it goes off.
static void shadow_maps_follow(int shadows_now, int shadows_before, int transparency_now,
                               int transparency_before) {
    if (shadows_now && (!shadows_before || transparency_now != transparency_before))
        light_build_all_shadow_maps();
    else if (!shadows_now && shadows_before)
        light_free_shadow_maps();
}

// Switches and check marks are separate parameters because they may differ before the render: both
// take the settings' values at the start, and each gets its own kept values back at the end.
static void options_set(const int *switches, const int *checks) {
    render_switch_ray_tracing = switches[0];
    render_switch_transparency = switches[1];
    render_switch_shadows = switches[2];
    for (int k = 0; k < 3; ++k)
        preview_options[k] = checks[k];
    menu_update_preview_checks();
}

// Step 7: the output folder, or for a new render the document folder, then the default output
// folder (the application folder is never written to), stored as the output folder.
static bool output_folder_enter() {
    PanoRenderSettings &s = pano_render_settings;
    if (!dirs_chdir(s.folder_volume, s.folder)) {
        // A resumed job cannot move to another folder, since its partly written picture lies in
        // the one it names. A new render may fall back.
        if (pd.resuming) {
            msg_format_error(error_folder_missing, s.folder_volume, s.folder);
            error_show(0);
            return false;
        }
        const FolderRef &f = dirs_chdir_document() ? dirs_folders.document : dirs_folders.default_output;
        // The document folder was already entered by the test above, so only the default output
        // folder still has to be entered. The address comparison tells which of the two was
        // chosen.
        if (&f == &dirs_folders.default_output && !dirs_chdir(f.volume, f.path))
            return false;
        s.folder_volume = f.volume;
        copy_name(s.folder, f.path);
    }
    pd.output_volume = s.folder_volume;
    copy_name(pd.output_folder, s.folder);
    return true;
}

static void render_run() {
    int count = 0;
    PanoramaNode *nodes = pano_nodes_get(&count);
    for (int &n : pd.picture_of_node)
        n = -1;
    if (count > 0 && pd.batch)
        batch_render(nodes, count);
    else
        single_render(nodes, count);
}

// group and picture are the resume point; a picture of 0 or less renders from the first node. No
// path returns early: a refused job or an output folder that cannot be entered only skips the
// render, so the options and the camera record are restored and end is called in each case.
void render_panorama(int batch, int group, int picture, void (*end)()) {
    ++pano_render_last_call.calls;
    pano_render_last_call.batch = batch, pano_render_last_call.group = group,
    pano_render_last_call.node = picture;
    PanoRenderSettings &s = pano_render_settings;
    // 1. the render options and check marks as they are
    KeptOptions kept = {{render_switch_ray_tracing, render_switch_transparency, render_switch_shadows},
                        {preview_options[0], preview_options[1], preview_options[2]}};
    int kept_wait = render_progress.wait_after;
    // Read before any node runs, because pano_render_node clears render_out.resume.
    int resuming = render_out.resume;
    // 2. a node to render
    int count = 0;
    pano_nodes_get(&count);
    if (count == 0 && scene_has_faces())
        pano_ensure_node(1);
    // 3. the temporary camera record
    CameraRecord *kept_record = current_camera;
    CameraRecord record = current_camera ? *current_camera : camera_record_default();
    // Each node writes its view into the current record, so a local copy takes its place and the
    // user's record stays unchanged. The old pointer must be put back before this function ends,
    // as the copy lies on its stack.
    current_camera = &record;
    // 4.
    pano_driver_state_reset();
    pd.batch = batch, pd.end = end;
    pd.resuming = resuming;
    busy_reset();
    browser_freeze();
    // 5. the settings' options
    int wanted[3] = {s.ray_tracing, s.transparency, s.shadows};
    options_set(wanted, wanted);
    // Compares the settings with the kept values; the call at the end swaps the two. With shadows
    // off before and on for the render, the maps are built here and freed there.
    shadow_maps_follow(s.shadows, kept.switches[2], s.transparency, kept.switches[1]);
    menu_enable_defaults();
    menu_enable_print(0);
    // 6. the resume point
    pd.resume_group = group, pd.resume_picture = picture;
    pd.resume_reached = picture <= 0;
    final_render_active = 1;
    // Null means that a resumed job's names were refused. No folder is entered and nothing is
    // rendered then; the error names the running job.
    if (!pano_output_prepare()) {
        pd.refused = 1;
        char name[32] = {};
        batch_get_running_name(name);
        msg_format_error(error_job_refused, name);
        error_show(0);
    } else if (output_folder_enter()) {
        // 8.
        pd.total = pd.done = 0;
        render_region_save();
        // The wait flag: never between the pictures of a batch, nor for a movie or a world.
        if (batch || group_kind())
            render_set_wait_after(0);
        render_run();
    }
    // 10. everything back as it was
    options_set(kept.switches, kept.checks);
    shadow_maps_follow(kept.switches[2], s.shadows, kept.switches[1], s.transparency);
    quickview_refresh_if_active();
    render_end();
    render_set_wait_after(kept_wait);
    current_camera = kept_record;
    if (end)
        end();
    // Naming and writing changed the current folder, so the document's folder is entered again as
    // the last step.
    dirs_chdir_document();
}
