// The shader library (see shaderlib.h). State: the record of copy calls and the items found on
// disk (file name and family sub-folder).
#include "library/shaderlib.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>

#include "app/tools_panels.h"
#include "core/dirs.h"
#include "platform/message_box.h"

namespace {

struct FoundItem {
    std::string file;
    std::string family;
};
std::vector<FoundItem> shaderlib_found;

// The base name of a file with ".TXT": the item list that lies beside a library shader.
std::string item_list_name(const char *file_name) {
    std::string base = file_name;
    std::size_t slash = base.rfind('/');
    if (slash != std::string::npos)
        base.erase(0, slash + 1);
    std::size_t dot = base.rfind('.');
    if (dot != std::string::npos)
        base.erase(dot);
    return base + ".TXT";
}

// 1 when folder holds an entry of that name without regard to case.
bool folder_holds_nocase(const std::string &folder, const std::string &name) {
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (struct dirent *entry = ::readdir(dir))
        if (strcasecmp(entry->d_name, name.c_str()) == 0) {
            found = true;
            break;
        }
    ::closedir(dir);
    return found;
}

void family_out(char *family, const std::string &name) {
    if (!family)
        return;
    std::size_t n = name.size() < 31 ? name.size() : 31;
    std::memcpy(family, name.data(), n);
    family[n] = '\0';
}

bool remembered(const char *file_name, char *family) {
    for (const FoundItem &item : shaderlib_found)
        if (strcasecmp(item.file.c_str(), file_name) == 0) {
            family_out(family, item.family);
            return true;
        }
    return false;
}

// Each sub-folder of the user folder that holds the file and its item list, in listing order.
bool search_user_folder(const char *file_name, char *family) {
    if (!dirs_user_folder_known())
        return false;
    std::string user = dirs_folders.user.path;
    DIR *dir = ::opendir(user.c_str());
    if (!dir)
        return false;
    std::string list = item_list_name(file_name);
    bool found = false;
    while (struct dirent *entry = ::readdir(dir)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, ".."))
            continue;
        std::string sub = user + "/" + entry->d_name;
        struct stat st;
        if (::lstat(sub.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        if (folder_holds_nocase(sub, file_name) && folder_holds_nocase(sub, list)) {
            shaderlib_found.push_back({file_name, entry->d_name});
            family_out(family, entry->d_name);
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

} // namespace

int shaderlib_find_item(const char *file_name, char *family, int mode) {
    if (!file_name || !file_name[0])
        return 0;
    if (remembered(file_name, family))
        return 1;
    return mode == 1 && search_user_folder(file_name, family) ? 1 : 0;
}

void shaderlib_forget_items() { shaderlib_found.clear(); }

const ShaderlibEntry *shaderlib_find_item_by_file(const char *file_name, char *family) {
    (void)file_name;
    (void)family;
    return nullptr;
}

const char *shaderlib_entry_name(const ShaderlibEntry *entry) {
    (void)entry;
    return nullptr;
}

const char *shaderlib_current_family_name() { return nullptr; }

// The families live under the library root, which is always known (the application folder
// unless an external library is set); scanning fails only when the root cannot be entered.
int shaderlib_scan_folders() { return dirs_chdir_library() == 1 ? 1 : 0; }

std::vector<ShaderlibCopyCall> shaderlib_copy_calls;

static std::string shaderlib_text(const char *text) { return text ? text : ""; }

void shaderlib_copy_renamed_file(int kind, const char *file, int source_volume, const char *source_folder,
                                 const char *prefix, int dest_volume, const char *dest_folder) {
    shaderlib_copy_calls.push_back({kind, shaderlib_text(file), source_volume, shaderlib_text(source_folder),
                                    shaderlib_text(prefix), dest_volume, shaderlib_text(dest_folder)});
}

int shaderlib_has_families() { return shaderlib_found.empty() ? 0 : 1; }

int shaderlib_language_index = 1;
ShaderlibCalls shaderlib_calls;

void shaderlib_rescan(int language_index) {
    shaderlib_language_index = language_index;
    shaderlib_calls.rescans++;
}
void shaderlib_clear() { shaderlib_calls.clears++; }
void shaderlib_refresh_shader_names() { shaderlib_calls.name_refreshes++; }
void shader_pick_save() { plat_beep(); }
void family_create_from_scene() { plat_beep(); }
void shader_pick_save_as() { plat_beep(); }
void shader_from_picked_image() { plat_beep(); }
void shaderlib_convert_old_at_start() { plat_beep(); }
void shaderlib_import_list(int) { plat_beep(); }
void family_dialog_open() { current_panel_id = 58; }
void family_dialog_close() {}
