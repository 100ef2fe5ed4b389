// The shader library (see shaderlib.h). State: the one record `lib` below (the family table, the
// string pool, the limit-shown flag and an index of the item files held by any family), and the
// record of copy calls. Folders are named by paths under the root, so the current folder matters
// only where the callers expect it to change.
#include "library/shaderlib.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <unordered_map>

#include "app/draw.h"
#include "app/pref_manager.h"
#include "app/prefs.h"
#include "app/tools_panels.h"
#include "app/winproc.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/msg.h"
#include "core/paths.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "library/bb_reader.h"
#include "library/library_list.h"
#include "materials/matfile.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "materials/shader_file.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "preview/preview_refresh.h"

namespace {

// A string has to fit whole into one fresh block, because shaderlib_pool_add doesn't check the
// size again after taking one. This must therefore stay at least library_name_bytes.
constexpr int pool_block_bytes = 4096;
constexpr int item_array_step = 20;
constexpr int text_default_family = 468; // block 0: the name of a family without one
constexpr int text_default_item = 469;   // block 0: the name of an item without one
constexpr int error_item_elsewhere = 160;
constexpr int error_too_many_families = 164;
constexpr std::size_t folder_name_most = 255 - 4; // room for ".fam"

// One block of the string pool. start is the address handed back to mem_free, free is where the
// next string goes and left counts the bytes from there to the end. New blocks go to the head of
// the list, and only the head is written to.
struct PoolBlock {
    char *start;
    char *free;
    int left;
    PoolBlock *next;
};

// Slots of the family table from count upwards are kept zeroed, so their items pointers are null.
// The names in the table are pointers into the pool and are not owned by the entries, while each
// family owns its items array.
struct {
    ShaderFamilyTable table;
    PoolBlock *pool;
    bool limit_shown;
    // Lower-case item file -> how many entries of all families hold it: the "does any family
    // have it" test of every item load, which a linear search would make quadratic.
    std::unordered_map<std::string, int> files;
} lib = {{}, nullptr, false, {}};

// The library language as a usable index: anything outside 0 to library_language_count - 1 is read
// as 1, so callers can index the names arrays with the result directly.
int language() {
    return shaderlib_language_index >= 0 && shaderlib_language_index < library_language_count
               ? shaderlib_language_index
               : 1;
}

// Folds ASCII letters only and leaves the bytes of multi-byte characters alone. Null gives an
// empty string. The keys of lib.files and of the maps in family_select are made with it, so
// lookups in them need the same folding.
std::string lower(const char *text) {
    std::string s = text ? text : "";
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return s;
}

bool family_valid(int f) { return f >= 0 && f < lib.table.count; }

// The pointer leads into the family's items array. It stops being valid when entry_append enlarges
// that array, and it names another item once item_remove has moved the later ones down.
ShaderLibraryEntry *entry_at(int f, int i) {
    if (!family_valid(f) || i < 0 || i >= lib.table.families[f].item_count)
        return nullptr;
    return &lib.table.families[f].items[i];
}

std::string root() { return dirs_folders.user_known ? dirs_folders.user.path : ""; }

// Cuts at the first dot, not the last: "Red.v2.SDR" gives "Red". family_files also looks at the
// first dot, so a name with two dots is not taken as an item list file in the first place.
std::string base_of(const char *file) {
    std::string base = file ? file : "";
    std::size_t dot = base.find('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

// The direct sub-folders of the root, in ascending byte order; links are passed over. Deeper
// folders (a family's own sub-folders, a download folder) are no families.
std::vector<std::string> root_folders(const std::string &root_path) {
    std::vector<std::string> folders;
    DIR *dir = ::opendir(root_path.c_str());
    if (!dir)
        return folders;
    while (struct dirent *e = ::readdir(dir)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        struct stat st;
        std::string path = root_path + "/" + e->d_name;
        // lstat describes the link itself, so a link to a folder fails the S_ISDIR test; stat
        // would let it through.
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            folders.push_back(e->d_name);
    }
    ::closedir(dir);
    // readdir promises no order. Sorting fixes the order in which families are loaded, and with it
    // which ones get in when there are more than shaderlib_family_most.
    std::sort(folders.begin(), folders.end());
    return folders;
}

// The name of the entry of folder that equals name without regard to case, or "".
std::string name_in(const std::string &folder, const std::string &name) {
    std::optional<std::string> real = plat_resolve_nocase(folder + "/" + name);
    return real ? std::string(path_file_name(*real)) : std::string();
}

// A language whose name is empty in the file is left null before names_fill receives the array
// together with the default text.
void set_names(const char *(&names)[library_language_count], const LibraryNames &read, int default_text) {
    for (int i = 0; i < library_language_count; ++i)
        names[i] = read[i][0] ? shaderlib_pool_add(read[i]) : nullptr;
    names_fill(names, shaderlib_pool_add(msg_text(default_text)));
}

// A count and not a mere mark: if two entries hold "red.sdr" the count is 2, and dropping one
// leaves 1, so the file is still reported as held. Each entry that enters or leaves an items array
// must be matched by files_add or files_drop.
void files_add(const char *file) { lib.files[lower(file)]++; }
void files_drop(const char *file) {
    auto it = lib.files.find(lower(file));
    if (it != lib.files.end() && --it->second <= 0)
        lib.files.erase(it);
}
bool files_held(const std::string &file) { return lib.files.count(lower(file.c_str())) != 0; }

// Returns the free slot behind the last item without counting it; the caller fills it and then
// calls entry_commit. Until that call a second append would return the same slot. The array grows
// in steps of 20, so the 21st item moves it to a capacity of 40 and earlier entry pointers may no
// longer hold.
ShaderLibraryEntry *entry_append(int f) {
    ShaderFamily &fam = lib.table.families[f];
    if (fam.item_count >= fam.item_capacity) {
        int capacity = fam.item_capacity + item_array_step;
        auto *grown = (ShaderLibraryEntry *)mem_realloc(fam.items, sizeof(ShaderLibraryEntry) * capacity);
        std::memset(grown + fam.item_capacity, 0, sizeof(ShaderLibraryEntry) * item_array_step);
        fam.items = grown;
        fam.item_capacity = capacity;
    }
    return &fam.items[fam.item_count];
}

// The entry's file must already be set, because it is the key added to the index. Counting comes
// last, so an entry becomes visible to lookups by position only when complete.
void entry_commit(int f, ShaderLibraryEntry *e) {
    files_add(e->file);
    lib.table.families[f].item_count++;
}

// An item file must fit its 31 bytes: a cut name would name another file.
bool item_file_fits(const std::string &folder, const char *list, const std::string &file) {
    // The comparison is strict because the stored name needs one byte for its terminating zero.
    if (file.size() < (std::size_t)shaderlib_item_file_bytes)
        return true;
    error_log_printf("The library item %s/%s is not loaded: its file name %s is too long.", folder.c_str(),
                     list, file.c_str());
    return false;
}

// For a billboard the list file is itself the item file, so the name is kept as it is, with its
// ".bb". A file already held by any family is passed over without a message.
void item_load_billboard(int f, const std::string &folder, const char *list) {
    std::string file = list;
    if (!item_file_fits(folder, list, file) || files_held(file))
        return;
    bb_reader reader((folder + "/" + list).c_str());
    if (reader.number_of_textures() < 1)
        return;
    std::vector<nom_bb> names = reader.names();
    ShaderLibraryEntry *e = entry_append(f);
    for (int i = 0; i < library_language_count; ++i) {
        e->names[i] = nullptr;
        int code = language_code(i);
        // A language whose code is 0 matches no name. For the others the first name with the right
        // code and valid UTF-8 wins; an invalid one is skipped and the search goes on to later
        // names with that code.
        for (const nom_bb &n : names) {
            if (!code || n.code != code || !utf8_valid(n.text.c_str()))
                continue;
            // utf8_cut gives the length to keep, so that shortening the name does not split a
            // multi-byte character.
            std::string cut = n.text.substr(0, utf8_cut(n.text.c_str(), library_name_bytes - 1));
            e->names[i] = shaderlib_pool_add(cut.c_str());
            break;
        }
    }
    names_fill(e->names, shaderlib_pool_add(msg_text(text_default_item)));
    str_copy_bounded(e->file, file.c_str(), sizeof e->file);
    entry_commit(f, e);
}

void item_load_shader(int f, const std::string &folder, const char *list) {
    // The item is known by its shader file, not by the list file that was found: "Red.txt" is
    // entered as "Red.SDR". The index test below therefore also catches "Red.TXT" and "Red.txt"
    // lying side by side.
    std::string file = base_of(list) + ".SDR";
    if (!item_file_fits(folder, list, file))
        return;
    if (files_held(file)) {
        // A duplicate is normally passed over in silence. With Control held during loading, the
        // message names the list file, this family, the shader file and the family that already
        // has it.
        int holder = -1, item = -1;
        if (key_control_down() && shaderlib_find_item_pos(file.c_str(), &holder, &item)) {
            msg_format_error(error_item_elsewhere, list, family_name(f, language()), file.c_str(),
                             family_name(holder, language()));
            error_show(0);
        }
        return;
    }
    // The names are read before a slot is taken, so a list file that cannot be read leaves the
    // table and the index as they were.
    LibraryNames read;
    if (!names_file_read((folder + "/" + list).c_str(), read))
        return;
    ShaderLibraryEntry *e = entry_append(f);
    set_names(e->names, read, text_default_item);
    str_copy_bounded(e->file, file.c_str(), sizeof e->file);
    entry_commit(f, e);
}

// Loading one item: the list file (".TXT" or ".bb") of family f, lying in its folder.
void item_load(int f, const std::string &folder, const char *list) {
    ui_idle_hook();
    if (path_ends_with_nocase(list, "bb"))
        item_load_billboard(f, folder, list);
    else
        item_load_shader(f, folder, list);
}

// The caller has checked f and i. The file leaves the index first, since the move overwrites its
// entry. With 5 items and i = 1, the 3 later entries move down and slot 4 is cleared; for the last
// item nothing moves.
void item_remove(int f, int i) {
    ShaderFamily &fam = lib.table.families[f];
    files_drop(fam.items[i].file);
    std::memmove(&fam.items[i], &fam.items[i + 1], sizeof(ShaderLibraryEntry) * (fam.item_count - i - 1));
    fam.item_count--;
    std::memset(&fam.items[fam.item_count], 0, sizeof(ShaderLibraryEntry));
}

// The item files are dropped and the array freed before the move, because afterwards fam refers to
// the family that took the slot. The removed family's names stay in the pool until
// shaderlib_clear.
void family_remove(int f) {
    ShaderFamily &fam = lib.table.families[f];
    for (int i = 0; i < fam.item_count; ++i)
        files_drop(fam.items[i].file);
    mem_free(fam.items);
    std::memmove(&lib.table.families[f], &lib.table.families[f + 1],
                 sizeof(ShaderFamily) * (lib.table.count - f - 1));
    lib.table.count--;
    // After the move the old last slot still holds a copy of the last family's items pointer.
    // Clearing it matters because shaderlib_clear frees the pointer of every slot, and would
    // otherwise free that array twice.
    std::memset(&lib.table.families[lib.table.count], 0, sizeof(ShaderFamily));
    // The selection stays with the same family: when family 2 is removed, a current of 4 becomes
    // 3, a current of 1 stays and a current of 2 becomes -1, meaning none.
    if (lib.table.current == f)
        lib.table.current = -1;
    else if (lib.table.current > f)
        lib.table.current--;
}

// A family name as a folder name: the characters forbidden in file names and trailing dots
// and blanks removed, cut so that the folder's family file ("<name>.fam") still has a name of
// at most 255 bytes. "" when what is left cannot name one folder under the
// root (empty, "." or "..", or holding a control character): the folder then keeps its name.
std::string folder_name_clean(const char *name) {
    // For example "Glass/Metal. " becomes "GlassMetal": the slash is left out, then the blank and
    // the dot are taken off the end.
    std::string clean;
    for (const char *p = name ? name : ""; *p; ++p)
        if (!std::strchr("*/\\?\"<>|", *p))
            clean += *p;
    // The cut comes before the trimming, because it can itself leave a dot or a blank at the end.
    clean.resize(utf8_cut(clean.c_str(), folder_name_most));
    while (!clean.empty() && (clean.back() == '.' || clean.back() == ' '))
        clean.pop_back();
    if (clean.empty() || clean == "." || clean == ".." || !utf8_valid(clean.c_str()))
        return "";
    for (unsigned char c : clean)
        if (c < 0x20 || c == 0x7F)
            return "";
    return clean;
}

// The name of the family file in the folder, found without regard to case ("" when none).
std::string fam_file_in(const std::string &folder_path, const std::string &folder_name) {
    return name_in(folder_path, folder_name + ".fam");
}

// Loading a family from folder F of the root; false when F holds no family file.
bool family_load(const std::string &root_path, const std::string &folder) {
    ui_idle_hook();
    std::string folder_path = root_path + "/" + folder;
    // The family file must bear the folder's own name, letter case aside. A folder without one, or
    // whose file cannot be read, changes nothing in the table.
    std::string fam = fam_file_in(folder_path, folder);
    LibraryNames read;
    if (fam.empty() || !names_file_read((folder_path + "/" + fam).c_str(), read))
        return false;
    // The new family takes the slot at count, so the caller must have checked that count is below
    // shaderlib_family_most.
    int f = lib.table.count;
    std::memset(&lib.table.families[f], 0, sizeof(ShaderFamily));
    set_names(lib.table.families[f].names, read, text_default_family);
    // The family is counted before the folder is matched, since family_folder_match_name reads the
    // name through family_name, which refuses an index not below count.
    lib.table.count++;
    family_folder_match_name(f, fam.c_str(), folder.c_str(), 0, 2);
    return true;
}

void limit_message() {
    // The flag holds the message back on later scans. It is lifted by shaderlib_clear and by a
    // shaderlib_sync that gets through the folders without meeting the limit.
    if (lib.limit_shown)
        return;
    lib.limit_shown = true;
    msg_format_error(error_too_many_families, shaderlib_family_most);
    error_show(0);
}

// The library's language follows the interface once the preferences have set it.
void language_follow_interface() {
    // While the preferences are not loaded, or when their number is outside the library's
    // languages, the index keeps its value.
    if (prefs_load_state() != 0) {
        int n = prefs_language_number();
        if (n >= 0 && n < library_language_count)
            shaderlib_language_index = n;
    }
}

// The list file of an item (its ".TXT", or the ".bb" itself) as it lies in folder.
std::string item_list_path(const std::string &folder, const ShaderLibraryEntry &e) {
    // The name found in the folder is preferred because the file may be written as "Red.txt" or
    // "Red.TXT". When neither is there, the path is built with ".TXT" all the same, so the result
    // is no proof that the file exists.
    std::string list = path_ends_with_nocase(e.file, "bb") ? std::string(e.file) : base_of(e.file) + ".TXT";
    std::string real = name_in(folder, list);
    return folder + "/" + (real.empty() ? list : real);
}

} // namespace

// May be set to any value from outside; the code here reads it through language(), which replaces
// one out of range by 1.
int shaderlib_language_index = 1;

// ---- the table and its names ----------------------------------------------------------------

void shaderlib_clear() {
    // Goes over all the slots and not just the first count, relying on unused ones holding a null
    // pointer.
    for (int f = 0; f < shaderlib_family_most; ++f)
        mem_free(lib.table.families[f].items);
    std::memset(&lib.table, 0, sizeof lib.table);
    // Zeroing the table would leave family 0 selected, so "none" has to be put back.
    lib.table.current = -1;
    // Frees the text behind each name handed out so far, so pointers got from family_name,
    // item_name or shaderlib_pool_add must not be used after this. The characters come from
    // mem_alloc and the block record from new, hence the two kinds of release.
    while (PoolBlock *b = lib.pool) {
        lib.pool = b->next;
        mem_free(b->start);
        delete b;
    }
    lib.limit_shown = false;
    lib.files.clear();
}

int shaderlib_has_families() { return lib.table.count > 0 ? 1 : 0; }
int family_count() { return lib.table.count; }
int family_current() { return lib.table.current; }

const char *shaderlib_current_family_name() { return family_name(lib.table.current, language()); }

const char *family_name(int f, int l) {
    if (!family_valid(f) || l < 0 || l >= library_language_count)
        return nullptr;
    return lib.table.families[f].names[l];
}

// Changes the table only; family_name_save or one of the folder functions carries the name to
// disk. The old text stays in the pool, so a pointer to it taken earlier can still be read.
void family_name_set(const char *text, int f, int l) {
    if (family_valid(f) && l >= 0 && l < library_language_count)
        lib.table.families[f].names[l] = shaderlib_pool_add(text);
}

int family_item_count(int f) { return family_valid(f) ? lib.table.families[f].item_count : 0; }

const char *item_name(int f, int i, int l) {
    ShaderLibraryEntry *e = entry_at(f, i);
    return e && l >= 0 && l < library_language_count ? e->names[l] : nullptr;
}

void item_name_set(const char *text, int f, int i, int l, int flags) {
    ShaderLibraryEntry *e = entry_at(f, i);
    if (!e || l < 0 || l >= library_language_count)
        return;
    // The table takes the name whether or not the save succeeds. For an item whose file is a ".bb"
    // the save returns 0 at once, so the new name lives in memory only.
    e->names[l] = shaderlib_pool_add(text);
    item_name_save(f, i, l, flags);
}

int item_name_save(int f, int i, int l, int flags) {
    ShaderLibraryEntry *e = entry_at(f, i);
    if (!e || l < 0 || l >= library_language_count || path_ends_with_nocase(e->file, "bb"))
        return 0;
    std::string path = item_list_path(shaderlib_family_folder(f), *e);
    return names_file_set_line(path.c_str(), e->names[l], l, flags); // keeps the stamp
}

const char *item_file(int f, int i) {
    ShaderLibraryEntry *e = entry_at(f, i);
    return e ? e->file : nullptr;
}

// An exact match with regard to case, in the library language. shaderlib_sync relies on it to tell
// whether a folder already has its family.
int family_index_by_name(const char *text) {
    if (!text)
        return -1;
    for (int f = 0; f < lib.table.count; ++f)
        if (const char *n = family_name(f, language()); n && !std::strcmp(n, text))
            return f;
    return -1;
}

// Unlike family_index_by_name this ignores ASCII case, so "glass" is not free while "Glass"
// exists.
int family_name_is_free(const char *text) {
    for (int f = 0; f < lib.table.count; ++f)
        if (const char *n = family_name(f, language()); n && text && !strcasecmp(n, text))
            return 0;
    return 1;
}

const char *shaderlib_pool_add(const char *text) {
    if (!text)
        return nullptr;
    // The stored text, its zero included, takes at most library_name_bytes; longer text is cut at
    // a character boundary.
    std::size_t n = utf8_cut(text, library_name_bytes - 1);
    // Only the head block is tried. If it has 10 bytes left and a 12-byte name needs 13, a new
    // block becomes the head, 4083 bytes of it stay free and the 10 bytes are given up. Strings
    // never move once stored, so their addresses stay good until shaderlib_clear.
    if (!lib.pool || lib.pool->left < (int)n + 1) {
        auto *b = new PoolBlock;
        b->start = b->free = (char *)mem_alloc(pool_block_bytes);
        b->left = pool_block_bytes;
        b->next = lib.pool;
        lib.pool = b;
    }
    char *copy = lib.pool->free;
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    lib.pool->free += n + 1;
    lib.pool->left -= (int)n + 1;
    return copy;
}

const char *shaderlib_entry_name(const ShaderLibraryEntry *entry) {
    return entry ? entry->names[language()] : nullptr;
}

// The path is built from the family's name in the library language, so that name and the folder's
// name must be equal. family_folder_match_name restores this after loading and after a change of
// language. Empty when there is no such family or name, or when the root is not known.
std::string shaderlib_family_folder(int f) {
    const char *name = family_name(f, language());
    return name && dirs_folders.user_known ? root() + "/" + name : std::string();
}

int shaderlib_is_billboard(int f, int i) {
    ShaderLibraryEntry *e = entry_at(f, i);
    if (!e)
        return 0;
    if (path_ends_with_nocase(e->file, "bb"))
        return 1;
    // An item entered by its shader file also counts as a billboard when a ".bb" with the same
    // base lies in the family folder, so this test reads the disk.
    return name_in(shaderlib_family_folder(f), base_of(e->file) + ".bb").empty() ? 0 : 1;
}

// ---- lookups --------------------------------------------------------------------------------

int shaderlib_find_item_pos(const char *file, int *family, int *item) {
    // The index answers the common miss at once, and the walk over all families runs only for a
    // file that is held. On a miss neither output is written.
    if (!file || !files_held(file))
        return 0;
    std::string wanted = lower(file);
    for (int f = 0; f < lib.table.count; ++f)
        for (int i = 0; i < lib.table.families[f].item_count; ++i)
            if (lower(lib.table.families[f].items[i].file) == wanted) {
                if (family)
                    *family = f;
                if (item)
                    *item = i;
                return 1;
            }
    return 0;
}

const ShaderLibraryEntry *shaderlib_find_item_by_file(const char *file, int *family) {
    int f = -1, i = -1;
    if (!shaderlib_find_item_pos(file, &f, &i))
        return nullptr;
    if (family)
        *family = f;
    return entry_at(f, i);
}

// The receiving buffer must have at least shaderlib_item_file_bytes bytes; a longer family name is
// shortened to fit.
static void family_name_out(char *out, int f) {
    if (out)
        str_copy_bounded(out, family_name(f, language()), shaderlib_item_file_bytes);
}

const ShaderLibraryEntry *shaderlib_find_item_by_file(const char *file, char *family) {
    int f = -1;
    const ShaderLibraryEntry *e = shaderlib_find_item_by_file(file, &f);
    if (e)
        family_name_out(family, f);
    return e;
}

int shaderlib_find_item(const char *file, char *family, int mode) {
    if (!file || !file[0])
        return 0;
    int f = -1;
    if (shaderlib_find_item_pos(file, &f, nullptr)) {
        family_name_out(family, f);
        return 1;
    }
    // With mode 1 a miss in the table leads to a search on disk: the first family folder holding
    // both the shader file and its ".TXT" gets the item loaded and is reported.
    if (mode != 1)
        return 0;
    std::string list = base_of(file) + ".TXT";
    for (f = 0; f < lib.table.count; ++f) {
        std::string folder = shaderlib_family_folder(f);
        if (folder.empty() || name_in(folder, file).empty())
            continue;
        std::string real_list = name_in(folder, list);
        if (real_list.empty())
            continue;
        item_load(f, folder, real_list.c_str());
        // f is both the loop counter and the output. That works because a miss leaves it
        // unchanged: when item_load did not enter the item, the loop goes on with the next family.
        if (shaderlib_find_item_pos(file, &f, nullptr)) {
            family_name_out(family, f);
            return 1;
        }
    }
    return 0;
}

// ---- scanning and keeping in step -----------------------------------------------------------

int shaderlib_scan_folders() {
    // A table with families is kept as it is; shaderlib_sync is what brings a filled one up to
    // date.
    if (lib.table.count > 0)
        return 1;
    if (!dirs_user_folder_known())
        return 0;
    shaderlib_offer_conversion();
    shaderlib_clear();
    int entered = dirs_chdir_user();
    if (entered != 1)
        return entered;
    // The language must be settled before the first family is loaded, because family_load compares
    // the folder's name with the family's name in that language and may rename the folder.
    language_follow_interface();
    ui_set_wait_cursor(1);
    std::string root_path = root();
    // The folder names are collected before the loop starts, so a rename done by family_load does
    // not disturb the walk.
    for (const std::string &folder : root_folders(root_path)) {
        if (lib.table.count == shaderlib_family_most) {
            limit_message();
            break;
        }
        family_load(root_path, folder);
    }
    ui_set_wait_cursor(0);
    return 1;
}

int shaderlib_sync() {
    if (dirs_chdir_user() != 1)
        return 0;
    std::string root_path = root();
    bool added = false, stopped = false;
    for (const std::string &folder : root_folders(root_path)) {
        // A folder that already has a family by its exact name, or holds no family file, is passed
        // over before the limit is tested. Ordinary folders therefore don't cause the message.
        if (family_index_by_name(folder.c_str()) >= 0 ||
            fam_file_in(root_path + "/" + folder, folder).empty())
            continue;
        if (lib.table.count == shaderlib_family_most) {
            limit_message();
            stopped = true;
            break;
        }
        added |= family_load(root_path, folder);
    }
    if (!stopped)
        lib.limit_shown = false;
    // When a family was added the function ends here, and folders that have gone are looked for in
    // a later call.
    if (added)
        return 1;
    bool dropped = false;
    // Runs from the end because family_remove moves the later families down; those have already
    // been examined.
    for (int f = lib.table.count - 1; f >= 0; --f)
        if (!path_folder_exists(shaderlib_family_folder(f))) {
            family_remove(f);
            dropped = true;
        }
    return dropped ? 1 : 0;
}

namespace {

struct ListedFile {
    std::uint32_t stamp;
    std::string name;
};

// The item list files of a family folder ("X.TXT", "X.txt", "X.bb"), in stamp order and by name
// where two stamps are equal; every name of the folder goes into names in lower case.
std::vector<ListedFile> family_files(const std::string &folder, std::unordered_map<std::string, int> &names) {
    std::vector<ListedFile> files;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return files;
    while (struct dirent *e = ::readdir(dir)) {
        // The name is noted before any filter. "Red.Txt" is not listed as an item file, yet it is
        // present as "red.txt" and keeps an item Red from being dropped in family_select.
        names[lower(e->d_name)] = 1;
        const char *dot = std::strchr(e->d_name, '.');
        if (!dot || (std::strcmp(dot, ".TXT") && std::strcmp(dot, ".txt") && std::strcmp(dot, ".bb")))
            continue;
        std::string path = folder + "/" + e->d_name;
        struct stat st;
        // stat follows links, so a link to a regular file counts as an item list file here, unlike
        // the links among the family folders.
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files.push_back({file_get_creation_time(path.c_str()), e->d_name});
    }
    ::closedir(dir);
    std::sort(files.begin(), files.end(), [](const ListedFile &a, const ListedFile &b) {
        return a.stamp != b.stamp ? a.stamp < b.stamp : a.name < b.name;
    });
    return files;
}

} // namespace

void family_select(int f) {
    if (!family_valid(f))
        return;
    lib.table.current = f;
    ui_set_wait_cursor(1);
    std::string folder = shaderlib_family_folder(f);
    // The current folder is left at the family's folder when this returns.
    dirs_chdir(dirs_folders.user.volume, folder.c_str());
    std::unordered_map<std::string, int> present;
    std::vector<ListedFile> files = family_files(folder, present);
    // The reference stays good while items are loaded: loading may replace the items array but not
    // the family's slot in the table, and fam.items is read afresh at each use.
    ShaderFamily &fam = lib.table.families[f];
    std::unordered_map<std::string, int> known;
    // Items are noted by their list file, so "Red.SDR" is known as "red.txt". A "Tree.bb" is noted
    // as "tree.txt" and so is passed to item_load again, where the file index stops a second
    // entry.
    for (int i = 0; i < fam.item_count; ++i)
        known[lower((base_of(fam.items[i].file) + ".TXT").c_str())] = 1;
    for (const ListedFile &file : files)
        if (!known.count(lower(file.name.c_str())))
            item_load(f, folder, file.name.c_str());
    // The count now includes the items just loaded. Going backwards lets item_remove close the gap
    // without an item being skipped. An item goes only when neither a ".txt" nor a ".bb" with its
    // base is in the folder.
    for (int i = fam.item_count - 1; i >= 0; --i) {
        std::string base = lower(base_of(fam.items[i].file).c_str());
        if (!present.count(base + ".txt") && !present.count(base + ".bb"))
            item_remove(f, i);
    }
    ui_set_wait_cursor(0);
}

void family_move_last(int f) {
    if (!family_valid(f) || f == lib.table.count - 1)
        return;
    // The plain copy hands the items array over with the slot, so nothing is allocated or freed.
    // With families A B C D and f = 1 the order becomes A C D B; a current of 1 becomes 3 and a
    // current of 2 becomes 1.
    ShaderFamily moved = lib.table.families[f];
    std::memmove(&lib.table.families[f], &lib.table.families[f + 1],
                 sizeof(ShaderFamily) * (lib.table.count - f - 1));
    lib.table.families[lib.table.count - 1] = moved;
    int &c = lib.table.current;
    if (c == f)
        c = lib.table.count - 1;
    else if (c > f)
        --c;
}

void shaderlib_rescan(int old_language) {
    // Taken before the language is updated, so that it can stand in for an old_language out of
    // range: the folders still bear the names of the language used until now.
    int previous = language();
    language_follow_interface();
    if (old_language < 0 || old_language >= library_language_count)
        old_language = previous;
    if (!dirs_user_folder_known())
        return;
    ui_set_wait_cursor(1);
    std::string root_path = root();
    // Each folder's family, matched by its old name before any family moves.
    std::vector<const char *> matched; // the families' old-language names identify them
    std::vector<std::string> folders;
    for (const std::string &folder : root_folders(root_path)) {
        ui_idle_hook();
        for (int f = 0; f < lib.table.count; ++f) {
            const char *n = family_name(f, old_language);
            // matched holds addresses in the pool and std::find compares those, not the letters.
            // Two families with the same text therefore stay distinct, and each is paired with at
            // most one folder.
            if (n && folder == n && std::find(matched.begin(), matched.end(), n) == matched.end()) {
                matched.push_back(n);
                folders.push_back(folder);
                break;
            }
        }
    }
    // Indexes could not have been kept, since each family_move_last shifts them, so the family is
    // found again by the address of its old name. Matched families end up in the sorted order of
    // their folders, behind those without one, and each folder takes the name in the new language
    // where possible.
    for (std::size_t k = 0; k < matched.size(); ++k) {
        for (int f = 0; f < lib.table.count; ++f) {
            if (family_name(f, old_language) != matched[k])
                continue;
            std::string fam = fam_file_in(root_path + "/" + folders[k], folders[k]);
            family_folder_match_name(f, fam.c_str(), folders[k].c_str(), 0, 2);
            family_move_last(f);
            break;
        }
    }
    ui_set_wait_cursor(0);
}

void family_stamp_order() {
    int f = lib.table.current;
    if (!family_valid(f) || lib.table.families[f].item_count == 0)
        return;
    ui_set_wait_cursor(1);
    ShaderFamily &fam = lib.table.families[f];
    std::string folder = shaderlib_family_folder(f);
    // The last item's stamp stays and the earlier ones count down from it: with 1000 on the last
    // of three, the others get 999 and 998. family_files sorts by stamp, so the order on screen
    // comes back at the next load.
    std::uint32_t stamp =
        file_get_creation_time(item_list_path(folder, fam.items[fam.item_count - 1]).c_str());
    for (int i = fam.item_count - 2; i >= 0; --i)
        file_set_creation_time(--stamp, item_list_path(folder, fam.items[i]).c_str());
    ui_set_wait_cursor(0);
}

void shaderlib_refresh_shader_names() { matfile_resolve_shader_names(); }

void family_folder_match_name(int f, const char *old_fam_name, const char *folder, int rewrite, int flags) {
    const char *name = family_name(f, language());
    if (!name || !folder)
        return;
    std::string root_path = root(), final_name = folder;
    // Makes the folder's name and the family's name in the library language equal. First the
    // folder is renamed after the family; whatever name the folder ends up with is then put back
    // into the table and the family file. After a successful rename to the very same name neither
    // needs writing.
    if (std::strcmp(name, folder) != 0) {
        std::string clean = folder_name_clean(name), candidate = clean;
        // Looks for a name not taken yet: with "Glass" and "Glass01" present the candidate becomes
        // "Glass02". The counter ends at 99, which is why the existence test is repeated before
        // the rename.
        for (int k = 1;
             !clean.empty() && clean != folder && path_exists(root_path + "/" + candidate) && k < 100; ++k) {
            char counter[16];
            std::snprintf(counter, sizeof counter, "%.2d", k);
            candidate = clean + counter;
        }
        if (!clean.empty() && clean != folder && !path_exists(root_path + "/" + candidate) &&
            std::rename((root_path + "/" + folder).c_str(), (root_path + "/" + candidate).c_str()) == 0) {
            final_name = candidate;
            std::string inside = root_path + "/" + candidate, new_fam = candidate + ".fam";
            if (old_fam_name && old_fam_name[0] && new_fam != old_fam_name) {
                std::remove((inside + "/" + new_fam).c_str());
                std::rename((inside + "/" + old_fam_name).c_str(), (inside + "/" + new_fam).c_str());
            }
        } else if (clean == folder) {
            final_name = folder;
        }
    }
    // The family file is looked up again because both the folder and the file may have been
    // renamed above.
    std::string fam_path =
        root_path + "/" + final_name + "/" + fam_file_in(root_path + "/" + final_name, final_name);
    // Covers a name that had to be cleaned or numbered as well as a rename that failed. The table
    // takes the folder's real name, since shaderlib_family_folder builds its path from it.
    if (final_name != name) {
        family_name_set(final_name.c_str(), f, language());
        names_file_set_line(fam_path.c_str(), final_name.c_str(), language(), flags);
    } else if (rewrite) {
        names_file_set_line(fam_path.c_str(), name, language(), flags);
    }
}

void family_folder_rename(const char *folder, int f, int flags) {
    if (!folder)
        return;
    std::string fam = fam_file_in(root() + "/" + folder, folder);
    // With rewrite set to 1 the name goes to the family file even when folder and family already
    // agree.
    family_folder_match_name(f, fam.c_str(), folder, 1, flags);
}

void family_folder_rename_from(const char *old_folder) {
    int f = lib.table.current;
    const char *name = family_name(f, language());
    if (!old_folder || !name)
        return;
    // The table already holds the new name and old_folder is what the folder is still called. When
    // nothing usable remains of the name, or the folder cannot be renamed, the disk stays as it
    // is.
    std::string clean = folder_name_clean(name);
    if (clean.empty())
        return;
    std::string root_path = root(), from = root_path + "/" + old_folder, to = root_path + "/" + clean;
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return;
    // The folder has moved but the file inside still has the old name, so it is searched for in
    // the new place under the old folder's name.
    std::string old_fam = fam_file_in(to, old_folder), new_fam = to + "/" + clean + ".fam";
    // If the direct rename fails, the file is taken to its new name in two steps, by way of a
    // "_tmp" name.
    if (!old_fam.empty() && std::rename((to + "/" + old_fam).c_str(), new_fam.c_str()) != 0) {
        std::string temp = new_fam + "_tmp";
        if (std::rename((to + "/" + old_fam).c_str(), temp.c_str()) == 0)
            std::rename(temp.c_str(), new_fam.c_str());
    }
    names_file_set_line(new_fam.c_str(), name, language(), 2);
}

int family_name_save(const char *folder, int f, int l, int flags) {
    if (!folder || !family_valid(f) || l < 0 || l >= library_language_count)
        return 0;
    // The folder is given by the caller and not derived from the family's name, so the two may
    // differ during a rename. Without a family file in it nothing is written and 0 is returned.
    std::string folder_path = root() + "/" + folder;
    std::string fam = fam_file_in(folder_path, folder);
    if (fam.empty())
        return 0;
    return names_file_set_line((folder_path + "/" + fam).c_str(), family_name(f, l), l, flags);
}

// ---- the first run --------------------------------------------------------------------------

namespace {

namespace fs = std::filesystem;

// The items of one family folder in the order they get their stamps: the list's order for a
// family of the list, name order otherwise.
std::vector<std::string> seed_order(const fs::path &folder, const LibraryListFamily *listed) {
    std::vector<std::string> lists;
    if (listed) {
        for (const LibraryListItem &item : listed->items)
            lists.push_back(item.base + ".TXT");
        return lists;
    }
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(folder, ec)) {
        std::string name = e.path().filename().string();
        const char *dot = std::strchr(name.c_str(), '.');
        if (dot && (!std::strcmp(dot, ".TXT") || !std::strcmp(dot, ".txt") || !std::strcmp(dot, ".bb")))
            lists.push_back(name);
    }
    std::sort(lists.begin(), lists.end());
    return lists;
}

bool seed_family(const fs::path &from, const fs::path &to, const LibraryListFamily *listed,
                 std::uint32_t &stamp) {
    // create_directory also returns false for a folder that already exists, so a family is never
    // mixed into existing files.
    std::error_code ec;
    if (!fs::create_directory(to, ec))
        return false;
    for (const fs::directory_entry &e : fs::directory_iterator(from, ec)) {
        // Sub-folders of a family are not copied.
        if (!e.is_regular_file())
            continue;
        std::string name = e.path().filename().string();
        if (!file_copy(name.c_str(), 0, from.c_str(), name.c_str(), 0, to.c_str()))
            return false;
    }
    // If the source folder cannot be opened, the loop above runs zero times and only ec tells this
    // apart from an empty folder.
    if (ec)
        return false;
    for (const std::string &list : seed_order(to, listed)) {
        std::string path = (to / list).string();
        // A list named in library.txt but absent from the folder uses up no stamp. stamp is shared
        // by the caller's families, so the numbers go on rising from one family to the next.
        if (file_exists(path.c_str()))
            file_set_creation_time(stamp++, path.c_str());
    }
    return true;
}

} // namespace

int shaderlib_seed_library(const char *source, const char *target) {
    if (!source || !target || path_exists(target) || !path_folder_exists(source))
        return 0;
    fs::path to(target);
    // The copy is built beside the target, for "Library" in a folder like ".Library-XXXXXX". Being
    // in the same parent folder, it can take its final name by one rename, and a half-copied
    // library never appears under that name.
    std::string temp_pattern = (to.parent_path() / ("." + to.filename().string() + "-XXXXXX")).string();
    // mkdtemp writes the chosen name over the X characters, so it needs a writable array with its
    // terminating zero.
    std::vector<char> temp(temp_pattern.begin(), temp_pattern.end());
    temp.push_back('\0');
    if (!::mkdtemp(temp.data()))
        return 0;
    fs::path temp_path(temp.data());
    std::vector<LibraryListFamily> list = library_list_read((fs::path(source) / "library.txt").c_str());
    // Stamps start 100000 below the present time and rise by one per list, so up to that many
    // seeded items sort before anything stamped from now on.
    std::uint32_t stamp = (std::uint32_t)std::time(nullptr) - 100000;
    bool ok = true;
    for (const std::string &folder : root_folders(source)) {
        const LibraryListFamily *listed = nullptr;
        for (const LibraryListFamily &family : list)
            if (family.folder == folder)
                listed = &family;
        if (!seed_family(fs::path(source) / folder, temp_path / folder, listed, stamp)) {
            ok = false;
            break;
        }
    }
    std::error_code ec;
    if (ok && std::rename(temp_path.c_str(), target) == 0)
        return 1;
    // Reached when a copy or the final rename failed; whatever was copied so far goes with the
    // temporary folder.
    fs::remove_all(temp_path, ec);
    return 0;
}

int shaderlib_default_user_folder() {
    std::string target = plat_user_data_folder() + "/Library";
    if (!path_folder_exists(target))
        shaderlib_seed_library((dirs_app_folder() + "/library").c_str(), target.c_str());
    // The folder itself is tested and not the seeding's result, so one that came into being in the
    // meantime is accepted too.
    if (!path_folder_exists(target))
        return 0;
    return dirs_set_user_folder(0, target.c_str());
}

// ---- edits of the table -------------------------------------------------------------------------

std::string shaderlib_name_in(const std::string &folder, const std::string &name) { return name_in(folder, name); }

int shaderlib_entry_remove(int f, int i, ShaderLibraryEntry *out) {
    if (!family_valid(f) || i < 0 || i >= lib.table.families[f].item_count)
        return 0;
    // Copied out before the removal closes the gap. The copy's names point into the pool and
    // remain usable, so the entry can be given to shaderlib_entry_append for another family.
    if (out)
        *out = lib.table.families[f].items[i];
    item_remove(f, i);
    return 1;
}

int shaderlib_entry_append(int f, const ShaderLibraryEntry *entry) {
    if (!family_valid(f) || !entry)
        return 0;
    // entry must not point into family f's own items, since the array may be enlarged and moved
    // here before the entry is read.
    ShaderLibraryEntry *e = entry_append(f);
    *e = *entry;
    entry_commit(f, e);
    return 1;
}

void shaderlib_entry_swap(int f, int a, int b) {
    if (!family_valid(f))
        return;
    ShaderFamily &fam = lib.table.families[f];
    // The same files stay in the family, so the index needs no change. The stamps on disk are
    // untouched; family_stamp_order writes the new order for the current family.
    if (a >= 0 && b >= 0 && a < fam.item_count && b < fam.item_count)
        std::swap(fam.items[a], fam.items[b]);
}

int shaderlib_family_add(const char *name) {
    if (lib.table.count >= shaderlib_family_most || !name)
        return -1;
    int f = lib.table.count++;
    std::memset(&lib.table.families[f], 0, sizeof(ShaderFamily));
    // One pooled string serves all the languages until family_name_set gives one of them its own.
    // No folder or family file is made here, and the selection stays as it was.
    const char *kept = shaderlib_pool_add(name);
    for (const char *&n : lib.table.families[f].names)
        n = kept;
    return f;
}

void shaderlib_family_remove(int f) {
    // Takes the family out of memory only. While its folder and family file remain under the root,
    // a later shaderlib_sync loads it again.
    if (family_valid(f))
        family_remove(f);
}
