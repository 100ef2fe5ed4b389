// Library edits and applying items (see shaderlib_edit.h). State: the one record `edit` below
// (the drop highlight, the hover state, the copy counters) and the record of copy calls. Files
// of the library are named by folder paths below the root; every name an item's files give is
// checked to lie in its family folder before anything is moved or deleted.
#include "library/shaderlib_edit.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "app/dlg_text_input.h"
#include "app/status.h"
#include "app/tools_panels.h"
#include "app/winproc.h"
#include "core/clock.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/paths.h"
#include "core/strings.h"
#include "library/bb_reader.h"
#include "library/browser.h"
#include "library/family_browser.h"
#include "library/name_files.h"
#include "library/prw.h"
#include "library/shader_pick.h"
#include "library/shaderlib.h"
#include "materials/custom_picker.h"
#include "materials/material_panels.h"
#include "materials/material_table.h"
#include "materials/matfile.h"
#include "materials/matlist.h"
#include "materials/name_subst.h"
#include "materials/proptree.h"
#include "materials/shader_file.h"
#include "preview/picking.h"
#include "preview/preview_refresh.h"
#include "scene/scene_document.h"

namespace {

namespace fs = std::filesystem;

constexpr int error_no_library = 6;
constexpr int error_file_not_found = 10;
constexpr int error_cannot_create = 21;
constexpr int error_move_clash = 3; // block 3: the destination family holds a file of the item
constexpr int text_shared_folder = 433;
constexpr int hover_rest_ms = 250; // a drag rests this long on a material before it is lit
// A hover source equal to this lights the material on the first call; other sources wait out the
// rest time first.
constexpr int hover_source_at_once = 0;
// The first and third kinds both stand for a row of the material list, so is_material_kind groups
// them. A change from one to the other on the same index still counts as a new highlight, because
// the kinds differ.
constexpr int kind_material = 0, kind_family_cell = 1, kind_hovered_material = 3;
constexpr int row_plain = 0, row_highlighted = 2;
// The count includes the dot: in "Wood.TXT" the dot is at 4 and the size is 8, which leaves 4. The
// extension check and the replacement of the ending both rely on this number.
constexpr std::size_t list_extension_bytes = 4; // ".TXT" beside its ".SDR"
constexpr int temp_name_most_tries = 100000;
constexpr const char *untitled_item_name = "Sans nom"; // a dropped list without a name line

// The name tags of the copy kinds: a picker's background, every other file, a parameter item's
// two pictures.
constexpr const char *copy_tags[] = {"_BG", "_MAP", "_ON", "_OFF"};
// Derived from the table, so a tag added there also sizes the counters and widens the range of
// kinds that the copy functions accept.
constexpr int copy_kind_count = (int)(sizeof copy_tags / sizeof copy_tags[0]);

// An index of -1 means none throughout. candidate_since has meaning while candidate holds a
// material, and each counter gives the number that the next copy of its kind will take.
struct {
    DropHighlight highlight;
    int last_source;
    int hovered;   // the material lit by the hover, -1 none
    int candidate; // the material the pointer rests on, -1 none
    long long candidate_since;
    int counters[copy_kind_count];
} edit = {{-1, -1}, -1, -1, -1, 0, {}};

bool is_material_kind(int kind) { return kind == kind_material || kind == kind_hovered_material; }

// Empty while the user folder is unknown. Callers that append "/" and a name would then form a
// path from the file system root, so shaderlib_copy_renamed_file tests for the empty result before
// it looks in the shared folder.
std::string root() { return dirs_folders.user_known ? dirs_folders.user.path : ""; }

// Used to remember the working folder before a change of folder and to complete bare file names.
// When the folder can't be read the result is ".", which stands for wherever the process is at the
// time of use.
std::string current_folder() {
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

// A file name an item gives for a file of its own folder: one plain name, no folder part.
bool plain_file_name(const std::string &name) {
    return library_name_is_plain(name.c_str()) && !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

// A file of a folder as it lies there: the exact name, else the first match ignoring case
// ("" when none). A relative path is looked up as given.
std::string real_name_in(const std::string &folder, const std::string &name) {
    // A name with a folder part skips the search that ignores case, so its spelling has to match
    // as far as the file system demands. A bare name may come back spelled differently from the
    // one asked for.
    if (name.find('/') != std::string::npos)
        return fs::exists(folder + "/" + name) ? name : "";
    return shaderlib_name_in(folder, name);
}

bool is_billboard_file(const std::string &file) { return path_ends_with_nocase(file.c_str(), "bb"); }

// ---- applying ----

// The material made current through the tool shell; with the applying flag the shell closes the
// open panel instead of opening the material's own.
void make_current_applying(int material) {
    // Nothing happens for the material that is already current, so no panel is closed in that
    // case.
    if (material == material_current_index())
        return;
    // The old value is put back instead of 0, so a call made while the flag is already set leaves
    // it set for the outer caller.
    int was = shaderlib_applying;
    shaderlib_applying = 1;
    material_select(material);
    tool_select_material(material);
    shaderlib_applying = was;
}

// Again through the tool shell, which now opens the panel of the new shader; pumps meanwhile skip
// the active window's idle callback.
int make_current_again(int material) {
    int guard = pump_set_idle_guard(1);
    int done = material_select(material);
    tool_select_material(material);
    pump_set_idle_guard(guard);
    return done;
}

// The name line of the current language in a dropped list ("Sans nom" without one).
std::string list_display_name(const char *path) {
    LibraryNames names;
    if (!names_file_read(path, names) || !names[shaderlib_language_index][0])
        return untitled_item_name;
    return names[shaderlib_language_index];
}

bool has_list_extension(const std::string &path) {
    // A dot counts as an extension only after the last slash, so the dot in "a.b/Wood" doesn't.
    // The length alone is tested: another ending of three characters passes just as ".TXT" does.
    std::size_t dot = path.rfind('.'), slash = path.rfind('/');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
           path.size() - dot == list_extension_bytes;
}

// ---- files of items ----

void log_skipped(const std::string &list, const std::string &name) {
    error_log_printf("The library item %s names the file %s outside its folder: it is left alone.", list.c_str(),
                     name.c_str());
}

// Collects the preview and the textures a billboard names, as they are found on disk. Unlike the
// files of a shader these may lie in subfolders, so the test is that the path stays inside the
// folder, not that the name is plain. Files that don't exist are dropped without a message.
std::vector<std::string> billboard_files(const std::string &folder, const std::string &list) {
    std::vector<std::string> names, out;
    bb_reader reader((folder + "/" + list).c_str());
    if (!reader.preview().empty())
        names.push_back(reader.preview());
    // Textures are numbered from 1, so the last number is included.
    for (int t = 1; t <= reader.number_of_textures(); ++t)
        names.push_back(reader.get_texture_name(t));
    for (const std::string &name : names) {
        // A path can be inside the folder and still mean the folder itself: "tex/.." normalizes to
        // ".". Such a name is refused, since the callers move or delete what this returns.
        if (name.empty() || name.find('\\') != std::string::npos || !path_is_inside(folder, name) ||
            fs::path(name).lexically_normal() == ".") {
            log_skipped(list, name);
            continue;
        }
        // The normalized form is looked up, so "tex/./a.tga" and "tex/a.tga" give the same entry
        // and files_remove_unique can later join them.
        std::string real = real_name_in(folder, fs::path(name).lexically_normal().string());
        if (!real.empty())
            out.push_back(real);
    }
    return out;
}

std::vector<std::string> shader_files(const std::string &folder, const std::string &list) {
    std::vector<std::string> named, out;
    names_file_list((folder + "/" + list).c_str(), named);
    for (const std::string &name : named) {
        if (!plain_file_name(name) || !path_is_inside(folder, name)) {
            log_skipped(list, name);
            continue;
        }
        std::string real = real_name_in(folder, name);
        // The list may name itself. It is left out here because item_files_in adds it once, at the
        // end.
        if (!real.empty() && real != list)
            out.push_back(real);
    }
    return out;
}

// The list file of a library file name: a billboard's ".bb" itself, else its ".TXT".
std::string list_of(const char *file) {
    std::string f = file ? file : "";
    if (is_billboard_file(f))
        return f;
    // The cut is at the first dot, not the last: "Wood.v2.SDR" gives "Wood.TXT". A name without a
    // dot is kept whole and gets the ending added.
    std::size_t dot = f.find('.');
    return f.substr(0, dot) + ".TXT";
}

// Keeps the first spelling of names that are equal when case is ignored: "wood.tga", "Wood.TGA",
// "a.bmp" becomes "wood.tga", "a.bmp". Without this a file named twice would be moved or deleted a
// second time, after it is gone. The order of the kept names doesn't change.
void files_remove_unique(std::vector<std::string> &files) {
    std::vector<std::string> kept;
    for (const std::string &f : files) {
        bool seen = false;
        for (const std::string &k : kept)
            seen = seen || strcasecmp(k.c_str(), f.c_str()) == 0;
        if (!seen)
            kept.push_back(f);
    }
    files.swap(kept);
}

} // namespace

// ---- the browser ----

int shaderlib_open() {
    // A second call while the browser is open refreshes it and reports success; the folders aren't
    // scanned again and no second backup is made.
    if (browser_open) {
        family_browser_refresh();
        return 1;
    }
    int scanned = shaderlib_scan_folders();
    if (scanned == 0) {
        msg_format_error(error_no_library);
        error_show(0);
        return 0;
    }
    // A scan result other than 0 or 1 goes to the caller unchanged and without a message from
    // here.
    if (scanned != 1)
        return scanned;
    // The flag and the backup are set before the window opens, so a window that fails to open has
    // to take both back. After success shaderlib_browser_closed does that, through the close hook
    // set below.
    browser_open = 1;
    proptree_backup();
    dirs_chdir_library();
    if (!browser_window_open()) {
        browser_open = 0;
        proptree_backup_drop();
        return 0;
    }
    browser_set_close_hook(shaderlib_browser_closed);
    browser_set_folder_hook(dirs_chdir_user_default);
    preview_default_handlers();
    int f = family_current();
    // The current family may be none or beyond the end after a scan; the first family is shown
    // then.
    family_show(f >= 0 && f < family_count() ? f : 0);
    return 1;
}

void shaderlib_browser_closed() {
    family_browser_close_if_open();
    shader_pick_leave();
    dirs_chdir_library();
    proptree_backup_drop();
    browser_open = 0;
}

// ---- highlight and hover ----

DropHighlight drop_highlight() { return edit.highlight; }

// Moves the one highlight: the old row or cell is drawn plain before the record changes, then the
// new one is drawn lit. Passing -1 for both clears it. The same kind and index again returns at
// once, so repeated drag events don't redraw.
void drop_highlight_set(int kind, int index) {
    DropHighlight &h = edit.highlight;
    if (h.kind == kind && h.index == index)
        return;
    if (is_material_kind(h.kind)) {
        matlist_row_set_state(h.index, row_plain);
        matlist_row_refresh(h.index);
        // The drag preview ends when the highlight leaves the material rows. Between two rows it
        // goes on, and the outline is drawn for the new material below.
        if (!is_material_kind(kind))
            preview_drag_end();
    } else if (h.kind == kind_family_cell) {
        family_browser_cell_draw(h.index, 0);
    }
    h = {kind, index};
    if (is_material_kind(kind)) {
        matlist_row_set_state(index, row_highlighted);
        preview_draw_mask_lines(index, material_preview_mask(index), 0);
    } else if (kind == kind_family_cell) {
        family_browser_cell_draw(index, 1);
    }
}

int shaderlib_hovered_material() { return edit.hovered; }

// Clears the record without redrawing a row or cell. To remove a highlight that is still on
// screen, use drop_highlight_set(-1, -1), which needs the old record to know what to draw plain.
void shaderlib_hover_reset() {
    edit.highlight = {-1, -1};
    edit.last_source = -1;
    edit.hovered = edit.candidate = -1;
    edit.candidate_since = 0;
}

// Called repeatedly during a drag with the material under the pointer. The rest time applies to
// the first material of a source; once one is lit, moving to another lights it at once. A pointer
// off the materials leaves the lit one as it is.
void shaderlib_hover_cell(int source, int material) {
    // A new source starts over, so the rest time applies again even if the pointer stays on the
    // same material.
    if (source != edit.last_source) {
        drop_highlight_set(-1, -1);
        edit.hovered = edit.candidate = -1;
        edit.last_source = source;
    }
    if (material < 0 || material == edit.hovered)
        return;
    if (edit.hovered < 0 && source != hover_source_at_once) {
        if (material != edit.candidate) {
            drop_highlight_set(-1, -1);
            edit.candidate = material;
            // The wait restarts whenever the pointer reaches another material. With a start at
            // 1000 ms, a call at 1200 does nothing and a call at 1250 lights the material. No
            // timer runs here, so it takes a further call after the wait to light it.
            edit.candidate_since = clock_ms();
        } else if (clock_ms() - edit.candidate_since >= hover_rest_ms) {
            drop_highlight_set(kind_hovered_material, material);
            edit.hovered = material;
        }
        return;
    }
    drop_highlight_set(kind_hovered_material, material);
    edit.hovered = material;
    edit.candidate = -1;
}

// ---- applying ----

int shaderlib_material_load_sdr(const char *shader_file) {
    // The parts loaded below go to the current material, so callers make their target current
    // first. An empty file name or an invalid current material changes nothing.
    int m = material_current_index();
    if (!shader_file || !shader_file[0] || !material_index_valid(m))
        return 0;
    std::string path = shader_file;
    // A bare name belongs to the current family: its folder is put in front and also becomes the
    // working folder, which isn't restored here. A name with a slash is used as given.
    if (path.find('/') == std::string::npos && family_current() >= 0) {
        std::string folder = shaderlib_family_folder(family_current());
        dirs_chdir(dirs_folders.user.volume, folder.c_str());
        path = folder + "/" + path;
    }
    surface_summary_reset();
    PropNode *tree = nullptr;
    ShaderDesc *desc = shader_file_read(path.c_str(), &tree, m);
    // The tree decides whether the read succeeded. The material's picker, tree and shader
    // description are replaced after this point, so a failed read leaves them in place.
    if (!tree) {
        shader_desc_free(desc);
        return 0; // the reader reported it
    }
    // The new picker is loaded before the old one is freed and then handed to the material. The
    // tree below follows the same pattern: free the old one, then set the new one.
    CustomPicker *picker = cpk_load_for_shader(path.c_str());
    cpk_free(material_cur_picker());
    material_cur_set_picker(picker);
    material_cur_set_texture_scale(1.0);
    proptree_free(material_tree(m));
    material_set_tree(m, tree);
    ShaderDesc *old = material_cur_shader_ui();
    // When the description is the one the material already has, it must not be freed. Otherwise
    // the panel that shows the old one is closed before the old one goes, so no open panel is left
    // with freed data.
    if (desc != old) {
        shader_panel_close_if(old);
        shader_desc_free(old);
        material_cur_set_shader_ui(desc);
    }
    material_apply_scene_summary(m);
    // The material's own pixels, whatever panel is open (the current material's mark would be
    // the background's while the background panel is).
    preview_invalidate_mask(material_preview_mask(m));
    return 1;
}

ShaderlibApplyCall shaderlib_item_apply_last = {0, -1, -1};

// Loads an item of the current family into a material and then records the item's name and file on
// it. The call is recorded even when the arguments are refused. A failed load leaves the name and
// file unchanged, though the material has become the current one.
int shaderlib_item_apply(int material, int item) {
    shaderlib_item_apply_last = {shaderlib_item_apply_last.count + 1, material, item};
    int f = family_current();
    if (!material_index_valid(material) || item < 0 || item >= family_item_count(f))
        return 0;
    make_current_applying(material);
    const char *file = item_file(f, item);
    // The file name is held in a string of its own, because it is needed again after the load.
    std::string kept = file ? file : "";
    if (!shaderlib_material_load_sdr(kept.c_str()))
        return 0;
    material_set_shader_name(material, item_name(f, item, shaderlib_language_index));
    material_set_shader_file(material, kept.c_str());
    // The second selection comes after the shader, name and file are set, so the panel that opens
    // belongs to the new shader.
    return make_current_again(material);
}

// Applies an item dropped as a list file instead of picked by index. The ".SDR" beside the list is
// loaded, so "/lib/Wood.TXT" leads to "/lib/Wood.SDR", while the name shown for the material is
// read from the list itself.
int shaderlib_item_load_sdr(int material, const char *path) {
    if (!path || !material_index_valid(material))
        return 0;
    make_current_applying(material);
    std::string sdr = path;
    if (!has_list_extension(sdr)) {
        msg_format_error(error_file_not_found, path);
        error_show(0);
        return 0;
    }
    sdr.replace(sdr.size() - list_extension_bytes, list_extension_bytes, ".SDR");
    // A bare name would be taken by shaderlib_material_load_sdr as a file of the current family,
    // so the working folder is put in front here.
    if (sdr.find('/') == std::string::npos)
        sdr = current_folder() + "/" + sdr;
    if (!shaderlib_material_load_sdr(sdr.c_str()))
        return 0;
    material_set_shader_file(material, path_file_name(sdr));
    material_set_shader_name(material, list_display_name(path).c_str());
    return make_current_again(material);
}

// ---- moving and deleting ----

std::vector<std::string> item_files_in(const std::string &folder, const std::string &list_file) {
    std::vector<std::string> files =
        is_billboard_file(list_file) ? billboard_files(folder, list_file) : shader_files(folder, list_file);
    files.push_back(list_file);
    files_remove_unique(files);
    return files;
}

// Folders are given relative to the root, and the file may carry a subfolder. Returns 1 when the
// file has been moved, 0 for a null argument or a failed move.
int library_file_move(const char *file, const char *source_folder, const char *destination_folder) {
    if (!file || !source_folder || !destination_folder)
        return 0;
    std::string from = root() + "/" + source_folder, to = root() + "/" + destination_folder;
    std::string path = from + "/" + file;
    file_clear_readonly(path.c_str());
    // Read before the move, because afterwards the source path no longer exists.
    std::uint32_t stamp = file_get_creation_time(path.c_str());
    std::string sub = fs::path(file).parent_path().string();
    std::error_code ec;
    // A billboard's texture may lie in a subfolder that the destination lacks: for "tex/a.tga" the
    // folder "tex" is made first. An error here isn't reported; the move that follows then fails
    // and returns 0.
    if (!sub.empty())
        fs::create_directories(to + "/" + sub, ec);
    if (!file_move_between(file, dirs_folders.user.volume, from.c_str(), dirs_folders.user.volume, to.c_str()))
        return 0;
    file_set_creation_time(stamp, (to + "/" + file).c_str()); // a copy across file systems renews it
    return 1;
}

void item_files_move(const char *file, const char *source_folder, const char *destination_folder) {
    if (!file || !source_folder || !destination_folder)
        return;
    std::string from = root() + "/" + source_folder;
    std::string list = real_name_in(from, list_of(file));
    if (list.empty())
        return;
    // A file that can't be moved doesn't stop the rest, and the caller isn't told.
    // shaderlib_item_move looks for name clashes beforehand.
    for (const std::string &f : item_files_in(from, list))
        library_file_move(f.c_str(), source_folder, destination_folder);
}

void item_files_delete(const ShaderLibraryEntry *entry) {
    if (!entry)
        return;
    // The item is looked for in the working folder, so the caller must change to the family's
    // folder first, as family_replace does.
    std::string folder = current_folder();
    std::string list = real_name_in(folder, list_of(entry->file));
    if (list.empty())
        return;
    for (const std::string &f : item_files_in(folder, list))
        file_delete((folder + "/" + f).c_str());
}

// Removes the family's own ".fam" file and then the folder. The files of its items have to be
// deleted before this call.
void family_folder_delete(const char *folder) {
    if (!folder || !folder[0])
        return;
    std::string path = root() + "/" + folder;
    std::string fam = shaderlib_name_in(path, std::string(folder) + ".fam");
    if (!fam.empty())
        file_delete((path + "/" + fam).c_str());
    dirs_rmdir(path.c_str()); // fails while other files remain
}

// Moves an item to another family in three stages: look for clashes, move the entry in memory,
// move the files. Returns 0 without a change for an index out of range or when both families are
// the same.
int shaderlib_item_move(int item, int source, int destination) {
    if (item < 0 || item >= family_item_count(source) || destination < 0 || destination >= family_count() ||
        source == destination)
        return 0;
    std::string from_name = family_name(source, shaderlib_language_index);
    std::string to_name = family_name(destination, shaderlib_language_index);
    std::string from = root() + "/" + from_name, to = root() + "/" + to_name;
    std::string list = real_name_in(from, list_of(item_file(source, item)));
    // An item whose list isn't on disk has no files to compare; its entry still changes family.
    if (!list.empty()) {
        for (const std::string &f : item_files_in(from, list)) {
            // The comparison with the destination ignores case for bare names. One clash stops the
            // whole move while both the entry and the files are still where they were.
            if (!real_name_in(to, f).empty()) {
                msg_format_error(error_move_clash, to_name.c_str(), f.c_str());
                error_show(0);
                return 0;
            }
        }
    }
    ShaderLibraryEntry entry;
    if (!shaderlib_entry_remove(source, item, &entry) || !shaderlib_entry_append(destination, &entry))
        return 0;
    item_files_move(entry.file, from_name.c_str(), to_name.c_str());
    return 1;
}

// ---- copies and names ----

std::vector<ShaderlibCopyCall> shaderlib_copy_calls;

void copy_counters_reset() {
    for (int &c : edit.counters)
        c = 0;
}

static std::string text_of(const char *text) { return text ? text : ""; }

// Builds the name of the next copy and uses up its number. With prefix "Oak", the first kind and
// "grain.tga", the calls give "Oak_BG0.tga", then "Oak_BG1.tga". The extension runs from the first
// dot, so "a.b.tga" keeps ".b.tga". An unknown kind gives an empty name and uses no number.
std::string shaderlib_copy_name_next(int kind, const char *prefix, const char *file) {
    if (kind < 0 || kind >= copy_kind_count)
        return "";
    std::string name = text_of(file);
    std::size_t dot = name.find('.');
    std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    return text_of(prefix) + copy_tags[kind] + std::to_string(edit.counters[kind]++) + extension;
}

void shaderlib_copy_renamed_file(int kind, const char *file, int source_volume, const char *source_folder,
                                 const char *prefix, int dest_volume, const char *dest_folder) {
    // The call is recorded before the checks, so the record also holds calls that copy nothing.
    shaderlib_copy_calls.push_back({kind, text_of(file), source_volume, text_of(source_folder), text_of(prefix),
                                    dest_volume, text_of(dest_folder)});
    if (!file || !file[0] || kind < 0 || kind >= copy_kind_count)
        return;
    std::string shared = root().empty() ? "" : root() + "/" + msg_text(text_shared_folder);
    if (!shared.empty() && !real_name_in(shared, file).empty()) {
        // A file of the shared folder isn't copied. It is paired with itself, which keeps its name
        // under substitution.
        name_subst_add(file, file);
        return;
    }
    std::string from = text_of(source_folder), to = text_of(dest_folder);
    if (from.empty() || !folder_exists(from.c_str()))
        return;
    std::string real = real_name_in(from, file);
    // A lookup that gives something else means the file already has a copy, so a texture used in
    // several places is copied once and uses one number. This is why the table has to be cleared
    // between items.
    if (real.empty() || name_subst_lookup(file) != file)
        return;
    std::string copy = shaderlib_copy_name_next(kind, prefix, file);
    // A file left under the new name is removed first. The pair is added only after the copy has
    // succeeded, so a failed copy leaves the old name without a substitute.
    file_delete((to + "/" + copy).c_str());
    if (file_copy(real.c_str(), source_volume, from.c_str(), copy.c_str(), dest_volume, to.c_str()))
        name_subst_add(file, copy.c_str());
}

// Finds the first number whose name is free both in the library and in the working folder, so
// callers change to the destination folder first. The format takes one integer: "ZZ0%d.SDR" gives
// "ZZ00.SDR", then "ZZ01.SDR". The name is built in 256 bytes and out must have room for it.
// Returns out, or null when no name was found.
char *shaderlib_temp_name(const char *format, char *out) {
    if (!format || !out)
        return nullptr;
    char name[256];
    for (int n = 0; n < temp_name_most_tries; ++n) {
        std::snprintf(name, sizeof name, format, n);
        if (shaderlib_find_item(name, nullptr, 1))
            continue;
        // Exclusive creation shows at once whether the name is taken and whether the folder can be
        // written. A taken name leads to the next number; another error would recur for every
        // number, so it is reported and ends the search. The empty file is removed again, so the
        // caller gets a name and no file.
        int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            msg_format_error(error_cannot_create, name);
            error_show(0);
            return nullptr;
        }
        ::close(fd);
        ::unlink(name);
        std::strcpy(out, name);
        return out;
    }
    return nullptr;
}

// ---- saving under another name ----

namespace {

constexpr int text_shader_renamed = 436; // block 0: a material's shader file follows the new name
constexpr int text_untitled_family = 90; // block 0: the family of an untitled document
constexpr int text_replace_family = 438; // block 0: the question before replacing a family
constexpr int error_not_library_item = 156;
constexpr int error_tmp_family_exists = 162;
constexpr int error_family_limit = 163;
constexpr int status_error_write = 2;
constexpr int family_name_prefix_chars = 6; // a new family's item names start with its name

// The first n UTF-8 characters of text.
std::string first_characters(const char *text, int n) {
    // Bytes of the form 10xxxxxx continue a character and aren't counted, so a character is never
    // cut in half. For "Étoffes" and 6 the loop stops at the "s" and returns "Étoffe", which is 7
    // bytes long.
    std::size_t end = 0;
    for (int count = 0; text[end] && count <= n; ++end)
        if (((unsigned char)text[end] & 0xC0) != 0x80 && ++count > n)
            break;
    return std::string(text, end);
}

std::string base_name(const std::string &file) { return file.substr(0, file.find('.')); }

// Every file the shader uses copied within or between family folders under numbered names with
// the prefix, the pairs going into the substitution table.
void copy_shader_files(const ShaderDesc *desc, PropNode *tree, const CustomPicker *picker, const std::string &prefix,
                       const std::string &from, const std::string &to) {
    int volume = dirs_folders.user.volume;
    // Numbering starts at 0 for each item. The order of picker, tree and description below decides
    // which file gets which number, and a part that is null is passed over.
    copy_counters_reset();
    if (picker)
        cpk_enum_files(picker, volume, from.c_str(), prefix.c_str(), volume, to.c_str());
    if (tree)
        proptree_collect_map_files(tree, prefix.c_str(), volume, from.c_str(), volume, to.c_str());
    if (desc)
        shader_desc_collect_files(desc, prefix.c_str(), volume, from.c_str(), volume, to.c_str());
}

// The ".PRW" of a library file name.
std::string prw_of(const std::string &file) { return base_name(file) + ".PRW"; }

// Materials that use the renamed file, compared without regard to case, get the new name and a
// message each. It has to run while the substitution table still holds the pairs of the copies, so
// shaderlib_item_save_as clears the table afterwards.
void materials_follow_rename(const char *old_file, const char *new_file) {
    for (int m = 0; m < materials_count(); ++m) {
        const char *file = material_shader_file(m);
        if (!file || strcasecmp(file, old_file) != 0)
            continue;
        msg_format(text_shader_renamed, material_name(m) ? material_name(m) : "");
        error_show(0);
        material_set_shader_file(m, new_file);
        proptree_rename_textures(material_tree(m));
        shader_desc_rebase_paths(material_shader_ui(m));
        cpk_release_files(material_picker(m));
        if (scene_root)
            scene_root->modified = 1;
    }
}

// Carries the answer from the dialog's callback back to family_create_from_scene. An answer other
// than 1 counts as no.
struct Replace {
    int answer;
} replace = {0};

void replace_answer(int value) { replace.answer = value == 1 ? 1 : 0; }

} // namespace

// Replaces a family by one made from the scene's materials. The old family is first renamed to
// "_tmp" and deleted last, because family_create saves the materials by copying their files from
// the family they are found in, and that may be the old one.
int family_replace(int old_f, const char *name_text) {
    std::string name = name_text ? name_text : "";
    if (old_f < 0 || old_f >= family_count() || name.empty())
        return 0;
    std::string tmp = name + "_tmp";
    if (family_index_by_name(tmp.c_str()) >= 0) {
        msg_format_error(error_tmp_family_exists, tmp.c_str());
        error_show(0);
        return 0;
    }
    std::string old_folder = shaderlib_family_folder(old_f);
    family_name_set(tmp.c_str(), old_f, shaderlib_language_index);
    family_folder_rename(path_file_name(old_folder), old_f, 2);
    if (!family_create(name.c_str()))
        return 0;
    // The old family is found again by its temporary name instead of by old_f, since a family has
    // been added in between.
    int old_index = family_index_by_name(tmp.c_str());
    std::string folder = shaderlib_family_folder(old_index);
    std::string keep = current_folder();
    // item_files_delete works in the working folder, so it has to be the old family's folder
    // during the loop.
    dirs_chdir(dirs_folders.user.volume, folder.c_str());
    for (int i = 0; i < family_item_count(old_index); ++i) {
        ShaderLibraryEntry entry;
        std::memset(&entry, 0, sizeof entry);
        // The entry is a scratch copy that carries the file name alone, which is all the deletion
        // reads.
        str_copy_bounded(entry.file, item_file(old_index, i), sizeof entry.file);
        item_files_delete(&entry);
    }
    dirs_chdir(0, keep.c_str());
    family_folder_delete(path_file_name(folder));
    shaderlib_family_remove(old_index);
    family_browser_refresh();
    return 1;
}

// Writes an item of the current family again under another name in the same folder, with its own
// numbered copies of the files it uses. It works from the file on disk, not from a material, so
// the three parts read here belong to this function and are freed on both ways out.
int shaderlib_item_save_as(const char *old_file, const char *new_file) {
    int f = family_current();
    if (!old_file || !new_file || f < 0)
        return 0;
    std::string folder = shaderlib_family_folder(f);
    std::string old_real = real_name_in(folder, old_file);
    ShaderDesc *desc = nullptr;
    PropNode *tree = nullptr;
    CustomPicker *picker = nullptr;
    if (old_real.empty() || !shader_file_read_all((folder + "/" + old_real).c_str(), &desc, &tree, &picker) || !tree) {
        shader_desc_free(desc);
        proptree_free(tree);
        cpk_free(picker);
        return 0;
    }
    // Pairs left from an earlier item would make shaderlib_copy_renamed_file take this item's
    // files for already copied.
    name_subst_clear();
    copy_shader_files(desc, tree, picker, base_name(new_file), folder, folder);
    std::string path = folder + "/" + new_file;
    if (picker)
        cpk_write(path.c_str(), picker);
    int written = shader_file_write(desc, tree, path.c_str());
    if (written) {
        std::string prw = real_name_in(folder, prw_of(old_real));
        // The picture is renamed, not copied, so it leaves the old name. This happens only once
        // the new shader file has been written.
        if (!prw.empty())
            std::rename((folder + "/" + prw).c_str(), (folder + "/" + prw_of(new_file)).c_str());
    }
    shader_desc_free(desc);
    proptree_free(tree);
    cpk_free(picker);
    if (written)
        materials_follow_rename(old_file, new_file);
    name_subst_clear();
    return written ? 1 : 0;
}

void shaderlib_copy_material_files(int material, const char *prefix, const std::string &from, const std::string &to) {
    if (material_index_valid(material))
        copy_shader_files(material_shader_ui(material), material_tree(material), material_picker(material),
                          prefix ? prefix : "", from, to);
}

// Writes the item's list file into the current family's folder and, with the browser open, adds
// the item to the family in memory at the selected position. The result is that of the write when
// the browser is closed.
int shaderlib_item_insert(const char *file, const char *name) {
    int f = family_current();
    if (!file || !name || f < 0)
        return 0;
    ShaderLibraryEntry entry;
    std::memset(&entry, 0, sizeof entry);
    // One pooled string serves as the name in all languages; the entry holds pointers to it, not
    // copies.
    const char *kept = shaderlib_pool_add(name);
    for (const char *&n : entry.names)
        n = kept;
    str_copy_bounded(entry.file, file, sizeof entry.file);
    std::string keep = current_folder();
    dirs_chdir(dirs_folders.user.volume, shaderlib_family_folder(f).c_str());
    int written = item_list_write(&entry);
    dirs_chdir(0, keep.c_str());
    if (!written || !browser_open)
        return written;
    int at = browser_selected_position();
    shaderlib_entry_append(f, &entry);
    // The new entry starts at the end and is swapped down to the selected position, which moves
    // the others up by one in their order. With 6 entries and position 2 the swaps are 5-4, 4-3,
    // 3-2. With no selection, -1, it stops at index 0.
    for (int i = family_item_count(f) - 1; i > at && i > 0; --i)
        shaderlib_entry_swap(f, i, i - 1);
    family_stamp_order();
    family_browser_refresh();
    return 1;
}

// The grabbed picture written as the ".PRW" of the item file in the current folder.
static int write_grab(const char *file) {
    std::vector<std::uint32_t> grab = shader_pick_grab();
    return !grab.empty() && prw_write(file, grab.data());
}

// Preview only: the grab becomes the item's picture in its family's folder; the browser shows it
// at once when that family is the one it shows.
static int save_preview_only(const std::string &source, const char *source_family, const char *shader) {
    std::string keep = current_folder();
    dirs_chdir(dirs_folders.user.volume, source.c_str());
    // The picture is stored under the item's name as spelled on disk, or under the material's
    // spelling when the file isn't found.
    std::string real = real_name_in(source, shader);
    int written = write_grab(real.empty() ? shader : real.c_str());
    dirs_chdir(0, keep.c_str());
    int f = family_index_by_name(source_family);
    if (written && browser_open && f >= 0 && f == browser_shown_family())
        browser_refresh_view();
    return written;
}

// Saves a material as a new item of the current family, or just its picture in preview mode. The
// material must already come from a library item, since its files are copied from that item's
// family. With report 0 a material that doesn't is passed over without a message, which
// family_create uses to try all materials.
int shaderlib_save_material(int material, int from_pick, int report, const char *format) {
    // The mode is read before shader_pick_leave ends the pick.
    int mode = from_pick ? shader_pick_state().mode : pick_mode_new_item;
    if (from_pick)
        shader_pick_leave();
    if (!material_index_valid(material) || family_current() < 0)
        return 0;
    char source_family[32] = "";
    const char *shader = material_shader_file(material);
    if (!shader || !shaderlib_find_item(shader, source_family, 0)) {
        if (report) {
            msg_format_error(error_not_library_item, shader ? shader : "");
            error_show(0);
        }
        return 0;
    }
    std::string source = root() + "/" + source_family, shader_kept = shader;
    if (mode == pick_mode_preview_only)
        return save_preview_only(source, source_family, shader);
    std::string folder = shaderlib_family_folder(family_current());
    std::string keep = current_folder();
    // shaderlib_temp_name tests names in the working folder and write_grab writes there, so the
    // destination has to be the working folder until the end. Each way out below restores the old
    // one.
    dirs_chdir(dirs_folders.user.volume, folder.c_str());
    int maps = 0;
    proptree_count_maps(material_tree(material), &maps);
    // Without a given format a material with maps gets an "M" before the extension: the first free
    // names are "ZZ00M.SDR" with maps and "ZZ00.SDR" without.
    const char *fmt = format ? format : maps > 0 ? "ZZ0%dM.SDR" : "ZZ0%d.SDR";
    char name[256];
    if (!shaderlib_temp_name(fmt, name)) {
        dirs_chdir(0, keep.c_str());
        return 0;
    }
    name_subst_clear();
    shaderlib_copy_material_files(material, base_name(name).c_str(), source, folder);
    std::string path = folder + "/" + name;
    if (material_picker(material))
        cpk_write(path.c_str(), material_picker(material));
    int written = shader_file_write(material_shader_ui(material), material_tree(material), path.c_str());
    if (written) {
        std::string prw = real_name_in(source, prw_of(shader_kept));
        // The picture is put in place before shaderlib_item_insert, because that refreshes an open
        // browser. It comes from the grab after a pick, otherwise from the old item if that has
        // one.
        if (from_pick)
            write_grab(name);
        else if (!prw.empty())
            file_copy(prw.c_str(), dirs_folders.user.volume, source.c_str(), prw_of(name).c_str(),
                      dirs_folders.user.volume, folder.c_str());
        shaderlib_item_insert(name, material_name(material) ? material_name(material) : name);
        // From here the material belongs to the new item. Its texture names and paths are changed
        // while the substitution table still holds the copied names; the table is cleared after
        // that.
        material_set_shader_file(material, name);
        proptree_rename_textures(material_tree(material));
        shader_desc_rebase_paths(material_shader_ui(material));
        cpk_release_files(material_picker(material));
    } else {
        status_error_msg(status_error_write);
    }
    name_subst_clear();
    dirs_chdir(0, keep.c_str());
    return written ? 1 : 0;
}

// Adds a family with its folder and ".fam" file, then saves the scene's materials into it. Returns
// 0 when the family can't be added or its file can't be written, and the entry in memory is taken
// back in the second case.
int family_create(const char *name) {
    if (!name || !name[0])
        return 0;
    int f = shaderlib_family_add(name);
    if (f < 0)
        return 0;
    std::string folder = shaderlib_family_folder(f);
    dirs_mkdir(path_file_name(folder), root().c_str());
    std::string keep = current_folder();
    if (dirs_chdir(dirs_folders.user.volume, folder.c_str()) != 1 || !fam_write(path_file_name(folder), f)) {
        dirs_chdir(0, keep.c_str());
        shaderlib_family_remove(f);
        return 0;
    }
    dirs_chdir(0, keep.c_str());
    family_browser_refresh();
    // shaderlib_save_material saves into the current family, so the new one has to be selected
    // before the loop.
    family_select(f);
    // Item names begin with at most 6 characters of the family name: "Ombrages" gives
    // "Ombrag_0000.SDR" for the first free number.
    std::string format = first_characters(name, family_name_prefix_chars) + "_%04d.SDR";
    for (int m = 0; m < materials_count(); ++m)
        shaderlib_save_material(m, 0, 0, format.c_str());
    return 1;
}

void family_create_from_scene() {
    // The limit is tested first, so a full library also refuses to replace an existing family,
    // which needs room for the new one beside the old.
    if (family_count() >= shaderlib_family_most) {
        msg_format_error(error_family_limit, shaderlib_family_most);
        error_show(0);
        return;
    }
    std::string name = scene_root && !scene_root->path.empty() ? path_file_name(scene_root->path) : "";
    // The name ends at the first dot, so a document "Salon.v2.scn" gives "Salon". A document
    // without a path, or with a name that starts with a dot, gets the untitled name.
    name = name.substr(0, name.find('.'));
    if (name.empty())
        name = msg_text(text_untitled_family);
    int existing = family_index_by_name(name.c_str());
    if (existing < 0) {
        family_create(name.c_str());
        return;
    }
    // Reset before the question, so a dialog that closes without calling back counts as no and an
    // earlier yes isn't used again.
    replace.answer = 0;
    dlg_text_input_msg_plain(text_replace_family, 0, 1, 0, replace_answer, 1);
    if (replace.answer)
        family_replace(existing, name.c_str());
}
