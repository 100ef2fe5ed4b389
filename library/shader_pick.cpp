// The shader pick mode and the grab of the preview under its frame (see shader_pick.h), the
// library's commands 6 and 100 that start it, and command 101, a shader made from a picked
// image. State: the frame and the pick state below.
#include "library/shader_pick.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "app/callback.h"
#include "app/controls.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/paths.h"
#include "imagefiles/mif.h"
#include "library/browser.h"
#include "library/prw.h"
#include "library/shaderlib.h"
#include "materials/custom_picker.h"
#include "materials/material_table.h"
#include "materials/name_subst.h"
#include "materials/proptree.h"
#include "materials/shader_file.h"
#include "materials/texture.h"
#include "platform/display.h"
#include "preview/picking.h"
#include "preview/preview_draw.h"
#include "preview/preview_keys.h"
#include "preview/preview_refresh.h"
#include "preview/preview_store.h"
#include "preview/preview_window.h"

constexpr int frame_side = 80; // the frame's side at zoom 1, and the grabbed picture's
constexpr int large_preview = 160; // from this size (times the display scale) the zoom is 2
constexpr int rop_copy = 0, rop_invert = 3;
constexpr unsigned white = 0xFFFFFF;
constexpr int key_enter = 13, key_escape = 27;
constexpr int status_no_preview_mask = 12; // block 2, a warning: the mode starts all the same
// Cursor table indexes.
constexpr int cursor_arrow = 0, cursor_move = 12, cursor_pick = 14, cursor_outside = 16;

static PickFrame frame = {-1, -1, 1};
static PickState pick;
static struct {
    int shown; // the frame is on screen at (x, y) with side s (window pixels)
    int x, y, s;
} drawn;

const PickFrame &shader_pick_frame() { return frame; }
const PickState &shader_pick_state() { return pick; }

static int side() { return frame_side * frame.zoom; }

// ---- The frame on screen ---------------------------------------------------------------------------

static void draw_xor(int x, int y, int s) {
    WindowRecord *window = preview_window_record;
    if (!window)
        return;
    WindowRecord *previous = win_current_port();
    win_set_current(window);
    gr_set_rop(rop_invert);
    gr_set_color(tes_color(white));
    gr_move_to(x, y);
    gr_drag_rect(s, s);
    gr_move_to(x - 1, y - 1);
    gr_drag_rect(s + 2, s + 2);
    gr_set_rop(rop_copy);
    win_set_current(previous);
}

static void frame_hide() {
    if (!drawn.shown)
        return;
    draw_xor(drawn.x, drawn.y, drawn.s);
    drawn.shown = 0;
}

static void frame_show() {
    frame_hide();
    int scale = preview_pixel_scale;
    drawn = {1, frame.x * scale, frame.y * scale, side() * scale};
    draw_xor(drawn.x, drawn.y, drawn.s);
}

static constexpr DrawHooks pick_hooks() { return DrawHooks{frame_hide, frame_show}; }

// ---- Geometry --------------------------------------------------------------------------------------

int shader_pick_frame_fits() {
    if (preview_width < frame_side || preview_height < frame_side)
        return 0;
    int limit = large_preview * preview_pixel_scale;
    int zoom = preview_width < limit || preview_height < limit ? 1 : 2;
    if (zoom != frame.zoom)
        frame.x = frame.y = -1;
    frame.zoom = zoom;
    return 1;
}

static bool frame_inside_preview() { return preview_width >= side() && preview_height >= side(); }

int shader_pick_region(int x, int y) {
    int s = side(), left = frame.x, top = frame.y, right = frame.x + s, bottom = frame.y + s;
    if (x < left - pick_band || y < top - pick_band || x > right + pick_band || y > bottom + pick_band)
        return pick_region_outside;
    if (x <= left + pick_band || y <= top + pick_band || x >= right - pick_band || y >= bottom - pick_band)
        return pick_region_border;
    return pick_region_inside;
}

// The corner limited so that the frame ends before the preview's right and bottom edges and is
// not negative; whether the frame moved.
static bool frame_move_to(int x, int y) {
    int s = side();
    if (x + s >= preview_width)
        x = preview_width - s;
    if (y + s >= preview_height)
        y = preview_height - s;
    x = x < 0 ? 0 : x;
    y = y < 0 ? 0 : y;
    if (x == frame.x && y == frame.y)
        return false;
    frame.x = x, frame.y = y;
    return true;
}

void shader_pick_set_frame(int x, int y) {
    if (frame_move_to(x, y) && pick.on)
        frame_show();
}

// The pointer in preview pixels.
static void pointer_preview(int *x, int *y) {
    ctl_mouse_position(x, y);
    *x /= preview_pixel_scale;
    *y /= preview_pixel_scale;
}

// ---- The gesture -----------------------------------------------------------------------------------

static void save_from_pick() { shaderlib_save_material(material_current_index(), 1, 1, nullptr); }

static int idle_cursor(WindowRecord *) {
    if (!frame_inside_preview()) { // the preview shrank below the frame while the mode was on
        shader_pick_leave();
        return 0;
    }
    if (pick.held)
        return 0;
    WindowRecord *window = preview_window_record;
    PlatPoint p = pointer_in_frame();
    int x = window ? p.x - window->x : -1, y = window ? p.y - window->y : -1;
    int s = preview_pixel_scale, cursor = cursor_outside;
    if (x >= 0 && y >= 0 && x < preview_width * s && y < preview_height * s) {
        int region = shader_pick_region(x / s, y / s);
        if (region == pick_region_border)
            cursor = cursor_move;
        else if (region == pick_region_inside)
            cursor = key_control_down() || pick.ctrl_at_press ? cursor_move : cursor_pick;
    }
    ui_set_cursor(cursor);
    return 0;
}

static void on_release(Control *) {
    pick.held = 0;
    pick.ctrl_at_press = 0;
    ctl_set_capture(PointerCallback{});
    plat_capture_pointer(false);
}

static void on_press(Control *) {
    int x = 0, y = 0;
    pointer_preview(&x, &y);
    pick.region = shader_pick_region(x, y);
    pick.ctrl_at_press = key_control_down();
    pick.inside_ctrl = pick.region == pick_region_inside && pick.ctrl_at_press;
    pick.offset_x = x - frame.x;
    pick.offset_y = y - frame.y;
    pick.held = 1;
    ctl_set_capture(callback_plain(on_release));
    plat_capture_pointer(true);
}

static void on_change(Control *) {
    if (!frame_inside_preview() || pick.region == pick_region_outside) {
        shader_pick_leave();
        return;
    }
    if (pick.region == pick_region_inside && !pick.inside_ctrl) {
        save_from_pick();
        return;
    }
    int x = 0, y = 0;
    pointer_preview(&x, &y);
    bool moved = pick.region == pick_region_border
                     ? frame_move_to(x - pick.offset_x, y - pick.offset_y)
                     : frame_move_to(frame.x + x - frame_side, frame.y + y - frame_side);
    if (moved)
        frame_show();
}

static int pick_key(WindowRecord *, int key) {
    if (key == key_enter) {
        save_from_pick();
        return 1;
    }
    if (key == key_escape) {
        shader_pick_leave();
        return 1;
    }
    return key_sequence_hook(key);
}

static void deactivated(WindowRecord *) { shader_pick_leave(); }

// ---- Entering and leaving --------------------------------------------------------------------------

static void pick_enter(int mode) {
    WindowRecord *window = preview_window_record;
    if (!window)
        return;
    pick = PickState{};
    pick.mode = mode;
    pick.on = 1;
    win_set_idle_callback(window, idle_cursor);
    win_set_deactivate_callback(window, deactivated);
    win_activate(window);
    if (frame.x < 0 || frame.y < 0) {
        frame.x = (preview_width - side()) / 2;
        frame.y = (preview_height - side()) / 2;
    }
    preview_clear_handlers();
    if (material_cur_preview_mask())
        pick_highlight_material();
    if (preview_pixel_control) {
        ctl_on_press(preview_pixel_control, callback_plain(on_press));
        ctl_on_change(preview_pixel_control, callback_plain(on_change));
    }
    indiq_push();
    preview_draw_hooks = pick_hooks();
    frame_show();
    preview_set_key_callback(pick_key);
}

void shader_pick_leave() {
    if (!pick.on)
        return;
    pick.on = 0;
    indiq_remove(pick_hooks());
    frame_hide();
    if (preview_mouse().highlighted >= 0 || preview_mouse().highlight_drawn >= 0)
        preview_drag_end();
    preview_default_handlers();
    WindowRecord *window = preview_window_record;
    win_set_idle_callback(window, nullptr);
    win_set_deactivate_callback(window, nullptr);
    ui_set_cursor(cursor_arrow);
    if (pick.held) {
        ctl_set_capture(PointerCallback{});
        plat_capture_pointer(false);
    }
    pick.held = pick.ctrl_at_press = 0;
    mouse_button_state_clear();
    preview_set_key_callback(nullptr);
}

static bool has_shader_file(const char *file) {
    return file && file[0] && strncasecmp(file, "noshad", 6) != 0 && std::strcmp(file, ":") != 0;
}

void shader_pick_save() {
    if (pick.on || !material_cur_tree() || !material_has_current() || !shader_pick_frame_fits())
        return;
    if (!material_cur_preview_mask() || !(material_cur_flags() & material_flag_imported))
        status_error_msg(status_no_preview_mask);
    pick_enter(pick_mode_new_item);
}

void shader_pick_save_as() {
    if (pick.on || !material_has_current() || !shader_pick_frame_fits() ||
        !has_shader_file(material_cur_shader_file()))
        return;
    pick_enter(pick_mode_preview_only);
}

// ---- The grab --------------------------------------------------------------------------------------

std::vector<std::uint32_t> shader_pick_grab() {
    int s = side();
    if (frame.x < 0 || frame.y < 0 || frame.x + s > preview_width || frame.y + s > preview_height)
        return {};
    std::vector<std::uint32_t> block((std::size_t)s * s);
    for (int row = 0; row < s; ++row) {
        const std::uint32_t *line = preview_store_pixels(preview_height - 1 - (frame.y + row));
        if (!line)
            return {};
        std::memcpy(&block[(std::size_t)row * s], line + frame.x, (std::size_t)s * sizeof *line);
    }
    if (s == frame_side)
        return block;
    int w = frame_side, h = frame_side;
    const std::uint32_t *scaled = image_resample(block.data(), s, s, &w, &h);
    if (!scaled || w != frame_side || h != frame_side)
        return {};
    return std::vector<std::uint32_t>(scaled, scaled + (std::size_t)frame_side * frame_side);
}

// ---- A shader from a picked image (command 101) ----------------------------------------------------

namespace {

constexpr int chooser_title = 217;        // block 0: the title of the picture chooser
constexpr int error_not_picture = 9;      // block 3: the file cannot be read as a picture
constexpr int error_picture_missing = 14; // block 3: the picture file cannot be found
constexpr int error_cannot_create = 21;   // block 3
constexpr int error_not_library_item = 156;
constexpr int status_error_write = 2;  // block 2
constexpr int picked_side_most = 8192; // a picture wider or higher than this is refused
constexpr const char *picked_format = "ZZ0%dM.SDR";

// The picked picture, top row first.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

std::string working_folder() {
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

void show_error(int error, const char *text) {
    msg_format_error(error, text);
    error_show(0);
}

// The whole picture read through the image-file library. A file that cannot be found gives
// error 14; one that the image-file library refuses (beyond its own size limit too), above 8192
// pixels a side, whose pixels cannot be held or that ends early, error 9.
bool picture_read(const std::string &path, Picture &out) {
    MifImage *image = mif_open_read(nullptr, path.c_str(), -1, 0, nullptr);
    if (!image) {
        show_error(file_exists(path.c_str()) ? error_not_picture : error_picture_missing, path.c_str());
        return false;
    }
    int w = image->width, h = image->height;
    bool ok = w > 0 && h > 0 && w <= picked_side_most && h <= picked_side_most;
    if (ok) {
        try {
            out.pixels.assign((std::size_t)w * h, 0);
        } catch (const std::bad_alloc &) {
            ok = false;
        }
    }
    for (int y = 0; ok && y < h; ++y)
        ok = mif_read_line(image, &out.pixels[(std::size_t)y * w], w) == w;
    bool bottom_up = image->bottom_up != 0;
    mif_close(image);
    if (!ok) {
        out.pixels.clear();
        show_error(error_not_picture, path.c_str());
        return false;
    }
    if (bottom_up)
        image_flip_rows(out.pixels.data(), w, h);
    out.width = w, out.height = h;
    return true;
}

// The picture written over the file through the atomic write, in the row order of its format;
// the file stays as it was when any of it fails.
bool picture_write(const std::string &path, const Picture &picture) {
    AtomicFile file;
    FILE *fp = file_atomic_begin(file, path.c_str());
    int fd = fp ? ::dup(::fileno(fp)) : -1;
    MifImage *image =
        fd < 0 ? nullptr : mif_create(nullptr, path.c_str(), fd, picture.width, picture.height, 0, nullptr);
    if (!image) {
        if (fd >= 0)
            ::close(fd);
        file_atomic_abandon(file);
        return false;
    }
    bool ok = true;
    for (int row = 0; ok && row < picture.height; ++row) {
        int y = image->bottom_up ? picture.height - 1 - row : row;
        const std::uint32_t *line = &picture.pixels[(std::size_t)y * picture.width];
        ok = mif_write_line(image, line, picture.width) == picture.width;
    }
    ok = mif_close(image) && ok;
    if (!ok) {
        file_atomic_abandon(file);
        return false;
    }
    return file_atomic_commit(file) == 1;
}

// The texture of the file in folder, loaded, becomes the texture of the tree's first image map;
// the preview pixels of the material are shaded again.
void first_map_takes(const std::string &file, const std::string &folder) {
    int count = 0;
    PropMapping **maps = nullptr;
    proptree_rows_enum(nullptr, nullptr, &count, &maps, 2);
    if (count < 1)
        return;
    PropMapping *map = maps[0];
    int index = texture_acquire(file.c_str(), dirs_folders.user.volume, folder.c_str());
    if (index < 0)
        return;
    if (!texture_ensure_loaded(index)) {
        texture_release(index, nullptr);
        return;
    }
    texture_release(map->texture, map);
    map->texture = index;
    texture_user_add(index, map);
    preview_invalidate_current();
}

// The picture fitted into 80 x 80 when both its sides exceed 80, else stretched to it, centred
// on black.
std::vector<std::uint32_t> picture_preview(const Picture &picture) {
    std::vector<std::uint32_t> block((std::size_t)frame_side * frame_side, 0);
    int w = frame_side, h = frame_side;
    const std::uint32_t *scaled = image_resample(picture.pixels.data(), picture.width, picture.height, &w, &h);
    if (!scaled)
        return block;
    int x0 = (frame_side - w) / 2, y0 = (frame_side - h) / 2;
    for (int y = 0; y < h; ++y)
        std::memcpy(&block[(std::size_t)(y0 + y) * frame_side + x0], scaled + (std::size_t)y * w,
                    (std::size_t)w * sizeof *scaled);
    return block;
}

// Steps 3 to 8 in the current family's folder, entered by the caller.
void shader_from_picture(int m, const Picture &picture, const std::string &folder) {
    const char *shader = material_shader_file(m);
    int source_family = -1;
    if (!shader || !shaderlib_find_item_by_file(shader, &source_family)) {
        show_error(error_not_library_item, shader ? shader : "");
        return;
    }
    const Texture *own = proptree_first_own_map(material_tree(m));
    if (!own)
        return;
    std::string own_name = own->name;
    char name[256];
    if (!shaderlib_temp_name(picked_format, name))
        return;
    std::string base = std::string(name).substr(0, std::string(name).find('.'));
    name_subst_clear();
    shaderlib_copy_material_files(m, base.c_str(), shaderlib_family_folder(source_family), folder);
    std::string copy = name_subst_lookup(own_name.c_str());
    if (strcasecmp(copy.c_str(), own_name.c_str()) == 0 || !picture_write(folder + "/" + copy, picture)) {
        // Without a copy of its own, or when it could not be written whole: nothing more.
        show_error(error_cannot_create, copy.c_str());
        name_subst_clear();
        return;
    }
    first_map_takes(copy, folder);
    std::string path = folder + "/" + name;
    if (material_picker(m))
        cpk_write(path.c_str(), material_picker(m));
    if (!shader_file_write(material_shader_ui(m), material_tree(m), path.c_str())) {
        status_error_msg(status_error_write);
        name_subst_clear();
        return;
    }
    std::vector<std::uint32_t> preview = picture_preview(picture);
    prw_write(path.c_str(), preview.data());
    shaderlib_item_insert(name, material_name(m) ? material_name(m) : name);
    name_subst_clear();
    material_set_shader_file(m, name);
    material_changed();
}

} // namespace

void shader_from_picked_image() {
    PropNode *tree = material_cur_tree();
    if (!tree || !material_has_current() || !browser_open)
        return;
    int maps = 0;
    proptree_count_maps(tree, &maps);
    if (maps < 1)
        return;
    char folder[256] = "", file[256] = "";
    int volume = 0;
    if (!dirs_choose_file(folder, chooser_title, &volume, file))
        return;
    Picture picture;
    if (!picture_read(path_join(folder, file), picture))
        return;
    int f = family_current();
    if (f < 0)
        return;
    std::string keep = working_folder(), target = shaderlib_family_folder(f);
    if (dirs_chdir(dirs_folders.user.volume, target.c_str()) == 1)
        shader_from_picture(material_current_index(), picture, target);
    dirs_chdir(0, keep.c_str());
}
