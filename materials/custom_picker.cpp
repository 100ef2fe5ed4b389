// Custom colour pickers (see custom_picker.h). State: the two record pools, the list of loaded
// pickers (newest first), the picker of the custom mode, the custom area's controls and picture,
// all in `cpk` below, and the call counter of cpk_free.
#include "materials/custom_picker.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/itf_builders.h"
#include "app/itf_reader.h"
#include "app/itf_window.h"
#include "app/shell_services.h"
#include "app/subimage.h"
#include "app/winproc.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/scanner.h"
#include "core/services.h"
#include "core/strings.h"
#include "imagefiles/mif.h"
#include "library/shaderlib.h"
#include "materials/material_table.h"
#include "materials/name_subst.h"
#include "materials/picker.h"
#include "materials/proptree.h"
#include "materials/texture.h"
#include "platform/files.h"
#include "preview/preview_refresh.h"

constexpr int cpk_pool_step = 100;      // records made at a time
constexpr int error_cannot_create = 21; // block 3: "Cannot create the file '%s'."
constexpr int error_cpk_damaged = 202;  // block 3: the picker file and the line

// A free list of zero-filled records, grown by cpk_pool_step whenever it runs empty. The blocks
// are kept for the run, as the records of a free list point into them.
template <typename Record> struct CpkPool {
    Record *free_head = nullptr;
    int in_use = 0;

    void grow() {
        auto *block = new Record[cpk_pool_step]();
        for (int i = 0; i < cpk_pool_step; ++i) {
            block[i].next = free_head;
            free_head = &block[i];
        }
    }
    Record *take() {
        if (!free_head)
            grow();
        Record *r = free_head;
        free_head = r->next;
        *r = Record{};
        ++in_use;
        return r;
    }
    void give(Record *r) {
        r->next = free_head;
        free_head = r;
        --in_use;
    }
};

static struct {
    bool pools_made = false;
    CpkPool<CustomPicker> pickers;
    CpkPool<CustomPickerCell> cells;
    CustomPicker *list = nullptr; // every loaded picker, newest first
    CustomPicker *current = nullptr;
    int unique_names = 0; // numbers the registry names that "cpk_" + name cannot give
    // The custom area while the picker window shows it: the picker control, its picture (cells
    // or background, with the grid) and the name label.
    Control *area = nullptr;
    Control *label = nullptr;
    std::vector<std::uint32_t> area_pixels;
} cpk;

int cpk_free_calls = 0;

void cpk_pools_init() {
    if (cpk.pools_made)
        return;
    cpk.pickers.grow();
    cpk.cells.grow();
    cpk.pools_made = true;
}

int cpk_pickers_in_use() { return cpk.pickers.in_use; }
int cpk_cells_in_use() { return cpk.cells.in_use; }

static ColourRGB255 unpack_colour(std::int32_t v) { return {(v >> 16) & 255, (v >> 8) & 255, v & 255}; }

// ---- Reading --------------------------------------------------------------------------------------

// Thrown by the reader at a value it refuses; caught with ScanError in cpk_read.
struct CpkRefused {};

// A plain file name: no folder part, no "..", not hidden. Command 103 writes to the background
// name, so a name from a file may not reach outside the picker's folder.
static bool cpk_plain_name(const char *name) {
    return name[0] != '.' && !std::strchr(name, '/') && !std::strchr(name, '\\') && !std::strstr(name, "..");
}

// An integer where the file must hold one: a word there refuses the file.
static int cpk_read_number() {
    int c = scan_peek_nonblank();
    if (c != '-' && !std::isdigit(c))
        throw CpkRefused{};
    return scan_read_int();
}

// Columns or lines: 1 ... 256.
static int cpk_read_count() {
    int n = cpk_read_number();
    if (n < 1 || n > cpk_max_cells_side)
        throw CpkRefused{};
    return n;
}

static int cpk_read_component() {
    int v = cpk_read_number();
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

static int cpk_read_rgb() {
    int r = cpk_read_component();
    int g = cpk_read_component();
    int b = cpk_read_component();
    return (r << 16) | (g << 8) | b;
}

// Reading step 2: the folder of the current material's shader family in the user folder, else
// the user folder.
static void cpk_enter_folder() {
    const char *shader = material_cur_shader_file();
    char family[shaderlib_item_file_bytes] = "";
    if (shader && shader[0] && shaderlib_find_item(shader, family, 0) && family[0])
        dirs_chdir_user_sub(family);
    else
        dirs_chdir_user();
}

// The full path of name in the folder of the ".CPK" at path.
static std::string cpk_folder_path(const char *path, const char *name) {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::filesystem::path full = std::filesystem::absolute(folder / name, ec);
    return ec ? std::string(name) : full.lexically_normal().string();
}

// A registry name for the background that no other picture holds.
static std::string cpk_unique_picture_name() {
    char name[simage_name_bytes];
    do
        std::snprintf(name, sizeof name, "cpk~%d", ++cpk.unique_names);
    while (simage_find(name));
    return name;
}

// The background picture, kept in memory (the picker control draws its pixels) and shared with
// the pickers that use the same file. The registry name is
// "cpk_" + name; a name that does not fit, or a picture of that name made from another file,
// gives a name of its own, so that no picker ever draws another one's picture.
static SubImage *cpk_background_picture(const char *path, const char *name) {
    std::string file = cpk_folder_path(path, name);
    std::string registry = std::string("cpk_") + name;
    if (registry.size() < (std::size_t)simage_name_bytes) {
        SubImage *found = simage_find(registry.c_str());
        if (found && found->file_name && file == found->file_name)
            return found;
        if (!found)
            return simage_define_file(registry.c_str(), file.c_str(), -1, -1, 1);
    }
    return simage_define_file(cpk_unique_picture_name().c_str(), file.c_str(), -1, -1, 1);
}

// Whether another loaded picker uses the picture.
static bool cpk_picture_shared(const CustomPicker *picker, const SubImage *picture) {
    for (const CustomPicker *p = cpk.list; p; p = p->next)
        if (p != picker && p->background_image == picture)
            return true;
    return false;
}

static void cpk_give_back(CustomPicker *picker) {
    while (CustomPickerCell *cell = picker->cells) {
        picker->cells = cell->next;
        cpk.cells.give(cell);
    }
    if (picker->background_image && !cpk_picture_shared(picker, picker->background_image))
        simage_destroy(picker->background_image);
    cpk.pickers.give(picker);
}

// Steps 5 and 6: the background, the size and the cells' size. 0 when the picture cannot be had.
static int cpk_read_size(CustomPicker *p, const char *path, int w, int h) {
    char name[cpk_name_bytes];
    scan_read_token(name, sizeof name);
    if (name[0]) {
        if (!cpk_plain_name(name))
            throw CpkRefused{};
        std::memcpy(p->background, name, sizeof name);
        p->background_image = cpk_background_picture(path, name);
        // A picture that cannot be loaded now would leave the picker without its grid later.
        int pw = 0, ph = 0;
        if (!p->background_image || !simage_get_size(p->background_image, &pw, &ph))
            return 0;
        if (w < 0 || h < 0) {
            w = pw;
            h = ph;
        }
    }
    if (w < 0 || h < 0 || w > cpk_max_size || h > cpk_max_size)
        throw CpkRefused{};
    if (w < p->columns || h < p->lines) // a cell of no pixels: the clicks divide by its size
        throw CpkRefused{};
    p->cell_width = w / p->columns;
    p->width = p->columns * p->cell_width;
    p->cell_height = h / p->lines;
    p->height = p->lines * p->cell_height;
    return 1;
}

// Steps 7 to 10: frame, grid, picking flag and text style.
static void cpk_read_looks(CustomPicker *p) {
    char name[cpk_name_bytes];
    scan_read_token(name, sizeof name);
    p->frame = is_null_word(name) ? -1 : itf_cadre_find(name);
    int c = scan_next_nonblank();
    p->grid_colour = c == 'Y' || c == 'y' ? cpk_read_rgb() : -1;
    c = scan_next_nonblank();
    p->picking = c == 'Y' || c == 'y';
    scan_read_token(name, sizeof name);
    p->style = is_null_word(name) ? -1 : itf_style_find(name);
}

// Step 11: the cells, chained in file order. A map that is not a plain file name is left empty.
static void cpk_read_cells(CustomPicker *p, const char *path) {
    CustomPickerCell **tail = &p->cells;
    for (int i = 0; i < p->columns * p->lines; ++i) {
        CustomPickerCell *cell = cpk.cells.take();
        *tail = cell;
        tail = &cell->next;
        cell->colour = cpk_read_rgb();
        scan_read_token(cell->name, sizeof cell->name);
        if (cell->name[0])
            p->named_cells = 1;
        scan_read_token(cell->map, sizeof cell->map);
        if (!cpk_plain_name(cell->map)) {
            error_log_printf("Picker file %s: the cell map \"%s\" is not a plain file name and was left out.",
                             path, cell->map);
            cell->map[0] = 0;
        }
    }
}

static void cpk_read_body(CustomPicker *p, const char *path) {
    int w = cpk_read_number();
    int h = cpk_read_number();
    p->columns = cpk_read_count();
    p->lines = cpk_read_count();
    if (!cpk_read_size(p, path, w, h))
        throw CpkRefused{};
    cpk_read_looks(p);
    cpk_read_cells(p, path);
}

CustomPicker *cpk_read(const char *path) {
    if (!path)
        return nullptr;
    cpk_pools_init();
    cpk_enter_folder();
    if (!scan_open_file(path))
        return nullptr;
    CustomPicker *p = cpk.pickers.take();
    p->frame = p->style = p->grid_colour = -1;
    try {
        cpk_read_body(p, path);
    } catch (const ScanError &) {
        cpk_give_back(p);
        msg_format_error(error_cpk_damaged, path, scan_line_number());
        error_show(0);
        return nullptr;
    } catch (const CpkRefused &) {
        int line = scan_line_number();
        scan_close();
        cpk_give_back(p);
        msg_format_error(error_cpk_damaged, path, line);
        error_show(0);
        return nullptr;
    }
    scan_close();
    p->next = cpk.list;
    cpk.list = p;
    return p;
}

CustomPicker *cpk_load_for_shader(const char *shader_file) {
    if (!shader_file || !std::strstr(shader_file, ".SDR"))
        return nullptr;
    std::string cpk_name(std::strlen(shader_file) + 5, '\0');
    str_replace_extension(shader_file, ".CPK", cpk_name.data());
    cpk_name.resize(std::strlen(cpk_name.c_str()));
    // Beside the shader as it was just read, else in the folder chosen for pickers.
    auto real = plat_resolve_regular_nocase(cpk_name);
    if (!real) {
        cpk_enter_folder();
        real = plat_resolve_regular_nocase(cpk_name);
    }
    if (!real)
        return nullptr;
    std::error_code ec;
    std::string full = std::filesystem::absolute(*real, ec).string();
    return cpk_read(ec ? real->c_str() : full.c_str());
}

// ---- Writing --------------------------------------------------------------------------------------

static const char *cpk_look_name(const char *name) { return name && name[0] ? name : "NULL"; }

static void cpk_write_body(FILE *f, const CustomPicker *p) {
    const ItfCadre *frame = itf_cadre_get(p->frame);
    const ItfStyle *style = itf_style_get(p->style);
    std::fprintf(f, "#Width (pixels)\n%d\n#Height (pixels)\n%d\n", p->width, p->height);
    std::fprintf(f, "#Nb of columns\n%d\n#Nb of line\n%d\n", p->columns, p->lines);
    std::fprintf(f, "#Background image\n\"%s\"\n", name_subst_lookup(p->background));
    std::fprintf(f, "#Frame name\n\"%s\"\n#Grid color\n", cpk_look_name(frame ? frame->name : nullptr));
    if (p->grid_colour < 0)
        std::fprintf(f, "N\n");
    else
        std::fprintf(f, "Y %3d %3d %3d\n", (p->grid_colour >> 16) & 255, (p->grid_colour >> 8) & 255,
                     p->grid_colour & 255);
    std::fprintf(f, "#Picking\n%s\n", p->picking ? "Y" : "N");
    std::fprintf(f, "#Style name\n\"%s\"\n\n", cpk_look_name(style ? style->name : nullptr));
    for (const CustomPickerCell *c = p->cells; c; c = c->next) {
        int pad = 33 - (int)std::strlen(c->name);
        std::fprintf(f, "%3d %3d %3d  \"%s\"%*s\"%s\"\n", (c->colour >> 16) & 255, (c->colour >> 8) & 255,
                     c->colour & 255, c->name, pad > 0 ? pad : 0, "", name_subst_lookup(c->map));
    }
}

int cpk_write(const char *shader_file, const CustomPicker *picker) {
    if (!shader_file || !picker)
        return 0;
    std::string name(std::strlen(shader_file) + 5, '\0');
    str_replace_extension(shader_file, ".CPK", name.data());
    name.resize(std::strlen(name.c_str()));
    AtomicFile file;
    FILE *f = file_atomic_begin(file, name.c_str());
    if (f) {
        cpk_write_body(f, picker);
        if (std::ferror(f))
            file.failed = true;
        if (file_atomic_commit(file))
            return 1;
    }
    msg_format_error(error_cannot_create, name.c_str());
    error_show(0);
    return 0;
}

// ---- Freeing and the library's services ---------------------------------------------------------

void cpk_free(CustomPicker *picker) {
    if (!picker)
        return;
    cpk_free_calls++;
    CustomPicker **link = &cpk.list;
    while (*link && *link != picker)
        link = &(*link)->next;
    if (!*link) // not a loaded picker (freed already, or never read): nothing of it is ours
        return;
    *link = picker->next;
    if (cpk.current == picker)
        cpk.current = nullptr;
    cpk_give_back(picker);
}

void cpk_set_current(CustomPicker *picker) { cpk.current = picker; }
CustomPicker *cpk_current() { return cpk.current; }

CustomPickerCell *cpk_cell(const CustomPicker *picker, int i) {
    if (!picker || !picker->cells)
        return nullptr;
    CustomPickerCell *cell = picker->cells;
    for (; i > 0 && cell->next; --i)
        cell = cell->next;
    return cell;
}

void cpk_enum_files(const CustomPicker *picker, int source_volume, const char *source_folder,
                    const char *prefix, int dest_volume, const char *dest_folder) {
    if (!picker)
        return;
    if (picker->background[0])
        shaderlib_copy_renamed_file(0, picker->background, source_volume, source_folder, prefix, dest_volume,
                                    dest_folder);
    for (const CustomPickerCell *c = picker->cells; c; c = c->next)
        if (c->map[0])
            shaderlib_copy_renamed_file(1, c->map, source_volume, source_folder, prefix, dest_volume,
                                        dest_folder);
}

static void cpk_rename(char *name) {
    if (name[0])
        str_copy_bounded(name, name_subst_lookup(name), cpk_name_bytes);
}

void cpk_files_rename(CustomPicker *picker) {
    if (!picker)
        return;
    cpk_rename(picker->background);
    for (CustomPickerCell *c = picker->cells; c; c = c->next)
        cpk_rename(c->map);
}

// ---- The custom area -------------------------------------------------------------------------------

namespace {

constexpr int item_fields = 9001;       // the picker window's number fields: the label's height
constexpr int item_first_field = 9002;  // its first text: the label's look without a text style
constexpr int user_textures_text = 433; // block 0: the user folder's sub-folder of textures

// The picker's picture: the background (or the cells' colours), then the grid lines.
void cpk_compose(const CustomPicker *p) {
    std::vector<std::uint32_t> &px = cpk.area_pixels;
    px.assign((std::size_t)p->width * p->height, 0);
    int bw = 0, bh = 0;
    std::uint32_t *bg = p->background_image ? simage_get_pixels(p->background_image, &bw, &bh) : nullptr;
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x) {
            std::uint32_t c;
            if (bg)
                c = x < bw && y < bh ? bg[(std::size_t)y * bw + x] : 0;
            else
                c = (std::uint32_t)cpk_cell(p, x / p->cell_width + p->columns * (y / p->cell_height))->colour;
            px[(std::size_t)y * p->width + x] = c & 0xFFFFFF;
        }
    if (p->grid_colour < 0)
        return;
    for (int k = 1; k < p->columns; ++k)
        for (int y = 0; y < p->height - 1; ++y)
            px[(std::size_t)y * p->width + k * p->cell_width] = (std::uint32_t)p->grid_colour;
    for (int k = 1; k < p->lines; ++k)
        for (int x = 0; x < p->width - 1; ++x)
            px[(std::size_t)(k * p->cell_height) * p->width + x] = (std::uint32_t)p->grid_colour;
}

// The cell of a marker position (x from the left, y from the bottom), clamped to the grid.
int cpk_cell_at(const CustomPicker *p, int x, int y) {
    int column = std::min(std::max(x / p->cell_width, 0), p->columns - 1);
    int row = std::min(std::max((p->height - y) / p->cell_height, 0), p->lines - 1);
    return column + p->columns * row;
}

void cpk_marker_to_cell(const CustomPicker *p, int index) {
    int column = index % p->columns, row = index / p->columns;
    ctl_show_thumb(cpk.area, 1);
    ctl_set_values(cpk.area, column * p->cell_width + p->cell_width / 2 - 1,
                   (p->lines - row - 1) * p->cell_height + p->cell_height / 2, CTL_WHEN_CHANGED, CTL_NEVER);
}

void cpk_show_name(const CustomPickerCell *cell) {
    if (cpk.label)
        ctl_set_item_text(cpk.label, 0, cell && cell->name[0] ? cell->name : " ", CTL_NEVER);
}

// The current material's first image map, or null.
PropMapping *cpk_first_map() {
    int count = 0;
    PropMapping **maps = nullptr;
    proptree_rows_enum(nullptr, nullptr, &count, &maps, 2);
    return count > 0 ? maps[0] : nullptr;
}

// Where a cell's map picture is taken from: the user's textures folder when the file lies there,
// else the family folder of the current shader in the library.
std::string cpk_map_folder(const char *map) {
    std::error_code ec;
    if (dirs_chdir_user_sub(msg_text(user_textures_text)) == 1 && plat_resolve_regular_nocase(map))
        return std::filesystem::current_path(ec).string();
    int family = -1;
    const char *shader = material_cur_shader_file();
    if (shader && shaderlib_find_item_by_file(shader, &family))
        return shaderlib_family_folder(family);
    return "";
}

// Step 6 of a click: the cell's map picture on the first image map.
void cpk_apply_map(const CustomPickerCell *cell) {
    PropMapping *map = cell ? cpk_first_map() : nullptr;
    if (!map || is_null_word(cell->map))
        return;
    const Texture *old = texture_record(map->texture);
    if (old && str_compare_nocase(old->name, cell->map) == 0)
        return;
    std::string folder = cpk_map_folder(cell->map);
    int index = texture_acquire(cell->map, 0, folder.c_str());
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

void cpk_area_clicked(Control *c) {
    CustomPicker *p = cpk.current;
    if (!p || c != cpk.area)
        return;
    int index = cpk_cell_at(p, (int)ctl_get_x(c), (int)ctl_get_y(c));
    cpk_marker_to_cell(p, index);
    CustomPickerCell *cell = cpk_cell(p, index);
    if (!cell || !picker_custom_is_new(unpack_colour(cell->colour)))
        return;
    cpk_show_name(cell);
    cpk_apply_map(cell);
    picker_deliver(unpack_colour(cell->colour));
}

// Step 7: the label below the picker, in the picker's text style or the first field's.
void cpk_build_label(const CustomPicker *p, const PickerRect &r) {
    int window = picker_window();
    int fw = 0, fh = 18;
    itf_item_size(window, item_fields, &fw, &fh);
    int w = std::max(100, p->width);
    cpk.label =
        ctl_create(CTL_LIST, itf_window_handle(window), r.x + (p->width - w) / 2, r.y + p->height + 2, w, fh);
    if (!cpk.label)
        return;
    const ItfStyle *style = itf_style_get(p->style);
    int field_style = -1;
    if ((!style || !style->font) && itf_item_style(window, item_first_field, &field_style))
        style = itf_style_get(field_style);
    if (style && style->font)
        ctl_add_static_item(cpk.label, " ", 0, 0, w, fh, style->font, style->alignment, 0, style->colours[0],
                            style->colours[1], 0);
    ctl_show(cpk.label, 1);
}

} // namespace

int cpk_area_open() {
    CustomPicker *p = cpk.current;
    PickerRect a{};
    WindowRecord *window = itf_window_handle(picker_window());
    if (!p || cpk.area || !window || !picker_area(&a))
        return 0;
    cpk_enter_folder();
    PickerRect r{a.x + (a.w - p->width) / 2, a.y + (a.h - p->height) / 2, p->width, p->height};
    cpk.area = ctl_create(CTL_SQUARE_PAD, window, r.x, r.y, r.w, r.h);
    if (!cpk.area)
        return 0;
    ctl_enable(cpk.area, 1);
    cpk_compose(p);
    ctl_set_image(cpk.area, cpk.area_pixels.data(), p->width, p->height, CTL_IMAGE_TRACK);
    if (const ItfCadre *frame = itf_cadre_get(p->frame))
        ctl_set_colours(cpk.area, frame->bevel[0], frame->bevel[1], frame->bevel[2], frame->bevel[3],
                        frame->bevel[4], frame->bevel[5]);
    ctl_set_ranges(cpk.area, 0, p->width, 0, p->height, CTL_NEVER);
    ctl_set_values(cpk.area, 0, 0, CTL_NEVER, CTL_NEVER);
    ctl_show_thumb(cpk.area, 1);
    ctl_on_change(cpk.area, callback_plain(cpk_area_clicked));
    ctl_show(cpk.area, 1);
    if (p->named_cells)
        cpk_build_label(p, r);
    return 1;
}

void cpk_area_close() {
    if (cpk.area)
        ctl_destroy(cpk.area);
    if (cpk.label)
        ctl_destroy(cpk.label);
    cpk.area = cpk.label = nullptr;
    cpk.area_pixels.clear();
}

Control *cpk_area_control() { return cpk.area; }
Control *cpk_area_label() { return cpk.label; }

CustomPickerCell *cpk_area_colour_at_marker(ColourRGB255 *out) {
    CustomPicker *p = cpk.current;
    if (!p || !cpk.area)
        return nullptr;
    CustomPickerCell *cell = cpk_cell(p, cpk_cell_at(p, (int)ctl_get_x(cpk.area), (int)ctl_get_y(cpk.area)));
    if (cell && out)
        *out = unpack_colour(cell->colour);
    return cell;
}

void cpk_area_show_colour(const ColourRGB255 &colour, int notify_mode) {
    CustomPicker *p = cpk.current;
    if (!p || !cpk.area)
        return;
    std::int32_t want = (colour.red << 16) | (colour.green << 8) | colour.blue;
    const PropMapping *map = cpk_first_map();
    const Texture *texture = map ? texture_record(map->texture) : nullptr;
    int index = 0;
    for (CustomPickerCell *cell = p->cells; cell; cell = cell->next, ++index) {
        bool match = texture ? cell->map[0] && str_compare_nocase(cell->map, texture->name) == 0
                             : cell->colour == want;
        if (match) {
            cpk_marker_to_cell(p, index);
            cpk_show_name(cell);
            return;
        }
    }
    ctl_show_thumb(cpk.area, 0);
    if (notify_mode != CTL_NEVER)
        picker_deliver(colour);
}

// ---- Compiling the picker's picture (command 103) ------------------------------------------------

namespace {

// The picture at *nw x *nh into out. The resampler fits a picture smaller both ways into the size
// with its proportions kept (the fitted size written back); the cell size is taken exactly, one
// side at a time.
bool cpk_resample(const std::uint32_t *px, int pw, int ph, int *nw, int *nh, bool exact,
                  std::vector<std::uint32_t> &out) {
    if (*nw == pw && *nh == ph) {
        out.assign(px, px + (std::size_t)pw * ph);
        return true;
    }
    if (exact && *nw < pw && *nh < ph) {
        int w = *nw, h = ph;
        const std::uint32_t *across = image_resample(px, pw, ph, &w, &h);
        if (!across)
            return false;
        std::vector<std::uint32_t> step(across, across + (std::size_t)w * h);
        return cpk_resample(step.data(), w, h, nw, nh, false, out);
    }
    const std::uint32_t *sized = image_resample(px, pw, ph, nw, nh);
    if (!sized)
        return false;
    out.assign(sized, sized + (std::size_t)*nw * *nh);
    return true;
}

// The cell's map picture at the fit mode's size; false without a usable picture.
bool cpk_map_pixels(const CustomPickerCell *cell, const CustomPicker *p, int mode,
                    std::vector<std::uint32_t> &out, int *w, int *h) {
    if (is_null_word(cell->map))
        return false;
    SubImage *picture = simage_find(cell->map);
    bool registered_here = false;
    if (!picture) {
        auto real = plat_resolve_regular_nocase(cell->map);
        if (!real)
            return false;
        picture = simage_define_file(cell->map, real->c_str(), -1, -1, 1);
        registered_here = picture != nullptr;
    }
    int pw = 0, ph = 0;
    std::uint32_t *px = picture ? simage_get_pixels(picture, &pw, &ph) : nullptr;
    bool ok = px && pw > 0 && ph > 0;
    if (ok) {
        int nw = pw, nh = ph;
        if (mode == 1)
            nw = p->cell_width, nh = p->cell_height;
        else if (mode == 2)
            nw = std::max(1, pw / 2), nh = std::max(1, ph / 2);
        ok = cpk_resample(px, pw, ph, &nw, &nh, mode == 1, out);
        if (ok)
            *w = nw, *h = nh;
    }
    if (registered_here)
        simage_destroy(picture);
    return ok;
}

// Step 3: every cell's map (cut to the cell or centred in it), or its colour.
void cpk_compose_cells(const CustomPicker *p, int mode, std::vector<std::uint32_t> &buffer) {
    int index = 0;
    std::vector<std::uint32_t> map;
    for (const CustomPickerCell *cell = p->cells; cell; cell = cell->next, ++index) {
        int x0 = (index % p->columns) * p->cell_width, y0 = (index / p->columns) * p->cell_height;
        int mw = 0, mh = 0;
        bool has_map = cpk_map_pixels(cell, p, mode, map, &mw, &mh);
        for (int y = 0; y < p->cell_height; ++y)
            for (int x = 0; x < p->cell_width; ++x) {
                std::uint32_t c = (std::uint32_t)cell->colour;
                if (has_map) {
                    int mx = mw > p->cell_width ? x : x - (p->cell_width - mw) / 2;
                    int my = mh > p->cell_height ? y : y - (p->cell_height - mh) / 2;
                    if (mx < 0 || my < 0 || mx >= mw || my >= mh)
                        continue; // a smaller map leaves the rest of its cell as it was
                    c = map[(std::size_t)my * mw + mx];
                }
                buffer[(std::size_t)(y0 + y) * p->width + x0 + x] = c & 0xFFFFFF;
            }
    }
}

// Whether another loaded picker names the background.
bool cpk_background_shared(const CustomPicker *picker, const char *name) {
    for (const CustomPicker *p = cpk.list; p; p = p->next)
        if (p != picker && str_compare_nocase(p->background, name) == 0)
            return true;
    return false;
}

// Step 5: the picture written to a temporary file beside the target and renamed over it only
// when it was written whole. 0 with error text 21 shown otherwise.
int cpk_write_picture(const char *name, std::vector<std::uint32_t> &buffer, int w, int h) {
    std::string temp = "~cpk" + std::to_string((long)::getpid()) + "_" + name;
    ::unlink(temp.c_str());
    MifImage *slot = mif_create(nullptr, temp.c_str(), -1, w, h, 0, nullptr);
    bool ok = slot != nullptr;
    if (ok) {
        if (slot->bottom_up)
            image_flip_rows(buffer.data(), w, h);
        for (int y = 0; ok && y < h; ++y)
            ok = mif_write_line(slot, &buffer[(std::size_t)y * w], w) == w;
        ok = mif_close(slot) && ok;
    }
    if (ok && std::rename(temp.c_str(), name) == 0)
        return 1;
    ::unlink(temp.c_str());
    msg_format_error(error_cannot_create, name);
    error_show(0);
    return 0;
}

// Step 4: the background's name, or the shader's base with "_BG0.JPG" when it has none or when
// another loaded picker uses that name (its picture is not ours to overwrite).
std::string cpk_compiled_name(const CustomPicker *p, const char *shader) {
    if (!is_null_word(p->background) && !cpk_background_shared(p, p->background))
        return p->background;
    std::string base = shader;
    std::size_t at = base.find(".SDR");
    if (at != std::string::npos)
        base.resize(at);
    std::size_t slash = base.find_last_of('/');
    if (slash != std::string::npos)
        base.erase(0, slash + 1);
    return base + "_BG0.JPG";
}

} // namespace

void cpk_compile_image() {
    CustomPicker *p = material_cur_picker();
    const char *shader = material_cur_shader_file();
    if (!p || p != cpk.current || !shader || !shader[0])
        return;
    int mode = key_control_down() ? (key_shift_down() ? 2 : 1) : 0;
    cpk_enter_folder();
    std::vector<std::uint32_t> buffer((std::size_t)p->width * p->height, 0);
    cpk_compose_cells(p, mode, buffer);
    std::string name = cpk_compiled_name(p, shader);
    if (name.size() >= (std::size_t)cpk_name_bytes || !cpk_plain_name(name.c_str())) {
        msg_format_error(error_cannot_create, name.c_str());
        error_show(0);
        return;
    }
    if (!cpk_write_picture(name.c_str(), buffer, p->width, p->height))
        return;
    str_copy_bounded(p->background, name.c_str(), sizeof p->background);
    name_subst_clear();
    cpk_write(shader, p);
    picker_close();
    SubImage *old = p->background_image;
    p->background_image = nullptr;
    if (old && !cpk_picture_shared(p, old))
        simage_destroy(old);
    p->background_image = cpk_background_picture(name.c_str(), name.c_str());
    picker_open();
}
