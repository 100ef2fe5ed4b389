// Texture references and their search (see texture_search.h). State: the reference table, the
// search memory and the skip-questions state below.
#include "materials/texture_search.h"

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "app/sysdialogs.h"
#include "app/winproc.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/msg.h"
#include "core/paths.h"
#include "core/strings.h"
#include "library/shaderlib.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "materials/texture.h"
#include "platform/files.h"

TextureRefTable texture_refs = {nullptr, 0, 0};

constexpr int texture_ref_growth = 20; // entries added when the table is full
constexpr int error_picture_missing = 14;
constexpr int text_picture_chooser = 217;
constexpr int text_shared_sub = 433; // the user sub-folder shared by every family

int texture_walk_last_visited = 0;

// ---- The reference table ----------------------------------------------------------------------

void texture_ref_reset() { texture_refs.count = 0; }

static bool texture_ref_make_room() {
    if (texture_refs.count < texture_refs.capacity)
        return true;
    int capacity = texture_refs.capacity + texture_ref_growth;
    auto *refs = (TextureRef *)mem_realloc(texture_refs.refs, sizeof(TextureRef) * (std::size_t)capacity);
    if (!refs)
        return false;
    texture_refs.refs = refs;
    texture_refs.capacity = capacity;
    return true;
}

void texture_ref_add(int material, const char *name, const char *path, int volume, PropMapping *node) {
    if (!texture_ref_make_room())
        return;
    TextureRef &ref = texture_refs.refs[texture_refs.count++];
    str_copy_bounded(ref.name, name ? name : "", sizeof ref.name);
    str_copy_bounded(ref.path, path ? path : "", sizeof ref.path);
    ref.volume = volume;
    ref.node = node;
    ref.material = material;
}

void texture_ref_add(const char *name, const char *path, int volume, PropMapping *node) {
    texture_ref_add(-1, name, path, volume, node);
}

// ---- The search memory ------------------------------------------------------------------------

namespace {

struct ReplacementPair {
    char *old_name;
    char *new_name;
};

struct SearchMemory {
    ReplacementPair pairs[texture_search_max_pairs];
    int pair_count;
    FolderRef folders[texture_search_max_folders];
    int folder_count;
    bool skip_questions;
};

SearchMemory memory = {};

void remember_pair(const char *old_name, const char *new_name) {
    if (memory.pair_count >= texture_search_max_pairs)
        return;
    char *a = str_dup(old_name);
    char *b = str_dup(new_name);
    if (!a || !b) {
        mem_free(a);
        mem_free(b);
        return;
    }
    memory.pairs[memory.pair_count++] = {a, b};
}

void remember_folder(int volume, const char *path) {
    if (memory.folder_count >= texture_search_max_folders || std::strlen(path) >= sizeof(FolderRef::path))
        return;
    FolderRef &f = memory.folders[memory.folder_count++];
    f.volume = volume;
    std::strcpy(f.path, path);
}

} // namespace

void texture_search_skip_questions(int on) { memory.skip_questions = on != 0; }
int texture_search_questions_skipped() { return memory.skip_questions ? 1 : 0; }
int texture_search_pair_count() { return memory.pair_count; }
int texture_search_folder_count() { return memory.folder_count; }

void texture_search_forget() {
    for (int i = 0; i < memory.pair_count; ++i) {
        mem_free(memory.pairs[i].old_name);
        mem_free(memory.pairs[i].new_name);
    }
    memory = SearchMemory{};
}

// ---- Names in a folder --------------------------------------------------------------------------

namespace {

bool regular_file(const char *path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

void to_case(char *s, bool upper) {
    for (; *s; ++s)
        *s = (char)(upper ? std::toupper((unsigned char)*s) : std::tolower((unsigned char)*s));
}

// The name in the current folder as given, in lower case or in upper case; the first that
// exists goes into out (256 bytes).
bool exists_three_ways(const char *name, char *out) {
    if (!name[0] || std::strlen(name) >= texture_ref_text_bytes)
        return false;
    char buffer[texture_ref_text_bytes];
    std::strcpy(buffer, name);
    if (regular_file(buffer)) {
        std::strcpy(out, buffer);
        return true;
    }
    for (bool upper : {false, true}) {
        to_case(buffer, upper);
        if (regular_file(buffer)) {
            std::strcpy(out, buffer);
            return true;
        }
    }
    return false;
}

// Any other letter case in the current folder; a name with a folder part is not looked up.
bool exists_any_case(const char *name, char *out) {
    if (!name[0] || std::strchr(name, '/'))
        return false;
    auto found = plat_resolve_nocase(name);
    if (!found || found->size() >= texture_ref_text_bytes || !regular_file(found->c_str()))
        return false;
    std::strcpy(out, found->c_str());
    return true;
}

// The reference's picture in the current folder; on success its name becomes the name found.
bool found_here(TextureRef &ref) {
    char base[texture_ref_text_bytes] = "";
    std::size_t length = std::strlen(ref.name);
    if (length > 4 && strcasecmp(ref.name + length - 4, ".dat") == 0) {
        std::memcpy(base, ref.name, length - 4);
        base[length - 4] = '\0';
    }
    char found[texture_ref_text_bytes];
    if (exists_three_ways(ref.name, found) || (base[0] && exists_three_ways(base, found)) ||
        exists_any_case(ref.name, found) || (base[0] && exists_any_case(base, found))) {
        std::strcpy(ref.name, found);
        return true;
    }
    return false;
}

bool set_folder(TextureRef &ref, int volume, const char *path) {
    if (std::strlen(path) >= sizeof ref.path)
        return false;
    ref.volume = volume;
    std::strcpy(ref.path, path);
    return true;
}

// A user sub-folder entered; found there, the reference takes the user folder's volume and the
// user folder path followed by the sub-folder's name.
bool found_in_user_sub(TextureRef &ref, const char *sub) {
    if (!sub || !sub[0] || dirs_chdir_user_sub(sub) != 1)
        return false;
    if (!found_here(ref))
        return false;
    std::string path = dirs_folders.user.path;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += sub;
    return set_folder(ref, dirs_folders.user.volume, path.c_str());
}

// ---- Bounded walks ------------------------------------------------------------------------------

struct Walk {
    TextureRef *ref;
    std::size_t root_length;
    int visited;
    bool found;
};

int depth_below(const char *path, std::size_t root_length) {
    int depth = 0;
    for (const char *p = path + root_length; *p; ++p)
        depth += *p == '/';
    return depth;
}

int walk_visit(const char *path, void *context) {
    Walk &walk = *static_cast<Walk *>(context);
    if (++walk.visited > texture_walk_max_folders)
        return 0;
    if (std::strlen(path) < walk.root_length || depth_below(path, walk.root_length) > texture_walk_max_depth)
        return 1;
    if (!found_here(*walk.ref))
        return 1;
    walk.found = set_folder(*walk.ref, -1, path);
    return walk.found ? 0 : 1;
}

// Every folder below root (root included), depth first; the walk's own link rule keeps it off
// symbolic links.
bool found_by_walking(TextureRef &ref, const char *root) {
    if (!root || !root[0])
        return false;
    std::string start = root;
    while (start.size() > 1 && start.back() == '/')
        start.pop_back();
    Walk walk{&ref, start.size(), 0, false};
    dir_enumerate_folders(start.c_str(), walk_visit, &walk, 1);
    texture_walk_last_visited =
        walk.visited > texture_walk_max_folders ? texture_walk_max_folders : walk.visited;
    return walk.found;
}

} // namespace

int file_find_any_case(char *path) {
    if (!path || !path[0])
        return 0;
    if (regular_file(path))
        return 1;
    std::size_t length = std::strlen(path);
    if (length >= texture_ref_text_bytes)
        return 0;
    char buffer[texture_ref_text_bytes];
    std::strcpy(buffer, path);
    const char *slash = std::strrchr(buffer, '/');
    char *name = slash ? buffer + (slash - buffer) + 1 : buffer;
    for (bool upper : {false, true}) {
        to_case(name, upper);
        if (regular_file(buffer)) {
            std::strcpy(path, buffer);
            return 1;
        }
    }
    return 0;
}

int find_texture_file(TextureRef *ref) {
    if (!ref || !ref->name[0])
        return 0;
    TextureRef &r = *ref;
    const DirsFolders &d = dirs_folders;
    // 1. The reference's own folder; a reference without one names the current folder, where the
    // reader of its tree is, and keeps its empty folder when found there.
    if (!r.path[0] ? found_here(r) : dirs_chdir(r.volume, r.path) && found_here(r))
        return 1;
    // 2. The user folder: the sub-folders of the shader's family, of the current family and the
    // shared one, then every folder below it.
    if (dirs_user_folder_known()) {
        const char *shader_file = material_cur_shader_file();
        char family[32] = "";
        if (shader_file && shader_file[0] && shaderlib_find_item(shader_file, family, 1)) {
            family[sizeof family - 1] = '\0';
            if (found_in_user_sub(r, family))
                return 1;
        }
        if (found_in_user_sub(r, shaderlib_current_family_name()))
            return 1;
        if (found_in_user_sub(r, msg_text(text_shared_sub)))
            return 1;
        if (d.user_known && found_by_walking(r, d.user.path))
            return 1;
    }
    // 3. The document folder.
    if (d.document_set && dirs_chdir_document() && found_here(r) &&
        set_folder(r, d.document.volume, d.document.path))
        return 1;
    // 4. The folders the user chose for earlier pictures.
    for (int i = 0; i < memory.folder_count; ++i) {
        const FolderRef &f = memory.folders[i];
        if (dirs_chdir(f.volume, f.path) && found_here(r) && set_folder(r, f.volume, f.path))
            return 1;
    }
    // 5. Every folder below the document folder.
    return d.document_set && found_by_walking(r, d.document.path) ? 1 : 0;
}

// ---- Resolving ----------------------------------------------------------------------------------

namespace {

bool found_by_replacement(TextureRef &ref) {
    for (int i = 0; i < memory.pair_count; ++i) {
        const ReplacementPair &p = memory.pairs[i];
        if (strcasecmp(p.old_name, ref.name) != 0)
            continue;
        char saved[texture_ref_text_bytes];
        std::strcpy(saved, ref.name);
        str_copy_bounded(ref.name, p.new_name, sizeof ref.name);
        if (find_texture_file(&ref))
            return true;
        std::strcpy(ref.name, saved);
    }
    return false;
}

// The chosen file in its folder; the reference takes it. The chosen name is tried as given, in
// lower and in upper case.
void take_chosen(TextureRef &ref, int volume, const char *folder, const char *name) {
    if (!dirs_chdir(volume, folder))
        return;
    char found[texture_ref_text_bytes];
    if (!exists_three_ways(name, found))
        return;
    if (strcasecmp(found, ref.name) != 0)
        remember_pair(ref.name, found);
    std::strcpy(ref.name, found);
    set_folder(ref, volume, folder);
    remember_folder(volume, folder);
}

// Step 3: the message and the chooser. True when a question was asked.
bool ask_user(TextureRef &ref) {
    if (memory.skip_questions)
        return false;
    msg_format_error(error_picture_missing, ref.name);
    error_show(0);
    // The message's turn of the event loop: a held Alt key answers every later question.
    pump_message_modal();
    if (key_alt_down()) {
        memory.skip_questions = true;
        return true;
    }
    char folder[256] = "", name[256] = "";
    int volume = -1;
    if (dirs_choose_file(folder, text_picture_chooser, &volume, name)) {
        take_chosen(ref, volume, folder, name);
    } else if (key_alt_down()) {
        memory.skip_questions = true;
    }
    return true;
}

// Step 4: the map takes its texture, found or not, which is loaded when it can be.
void attach(TextureRef &ref, bool asked) {
    PropMapping *map = ref.node;
    if (!map)
        return;
    map->map_flags &= ~map_flag_unregistered;
    map->texture = texture_acquire(ref.name, ref.volume, ref.path);
    if (map->texture >= 0 && texture_ensure_loaded(map->texture)) {
        texture_user_add(map->texture, map);
        const Texture *t = texture_record(map->texture);
        if (t && map->size_v != 0 && t->height != 0 &&
            std::fabs(map->size_u / map->size_v - (double)t->width / t->height) > 0.001)
            map->map_flags |= map_flag_free_aspect;
        // The own-map orientation to the picked face needs the preview's sample behind the
        // material's picked_sample; until the preview keeps samples the reference stays none.
        return;
    }
    if (!asked && !memory.skip_questions) {
        msg_format_error(error_picture_missing, ref.name);
        error_show(0);
    }
}

} // namespace

void texture_refs_resolve() {
    // Every reference starts from the folder the caller is in: the searches move about.
    std::string start = path_current_folder();
    auto back = [&start] {
        if (!start.empty())
            dirs_chdir(0, start.c_str());
    };
    for (int i = 0; i < texture_refs.count; ++i) {
        TextureRef &ref = texture_refs.refs[i];
        back();
        bool asked = false;
        if (!find_texture_file(&ref) && !found_by_replacement(ref)) {
            back();
            asked = ask_user(ref);
        }
        back();
        attach(ref, asked);
    }
    back();
}
