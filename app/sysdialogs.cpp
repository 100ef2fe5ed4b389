// System dialogs and folder walks (see sysdialogs.h). State: none; the scripted answers live in
// the platform layer. The choosers are the least real ones: no window is shown yet.
#include "app/sysdialogs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/dirs.h"
#include "platform/answers.h"
#include "platform/display.h"
#include "platform/message_box.h"

constexpr std::size_t dialog_path_bytes = 256;

// Splits a chosen path at its last "/" into folder and name; the root keeps its slash.
static int split_choice(const std::string &path, char *out_name, char *out_folder) {
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (folder.size() >= dialog_path_bytes || name.size() >= dialog_path_bytes)
        return 0;
    if (out_folder)
        std::memcpy(out_folder, folder.c_str(), folder.size() + 1);
    if (out_name)
        std::memcpy(out_name, name.c_str(), name.size() + 1);
    return 1;
}

int dlg_choose_folder(const char *title, char *out_path) {
    (void)title;
    std::string path;
    if (plat_answer_take(path) != 1 || path.empty() || path.size() >= dialog_path_bytes)
        return 0;
    std::memcpy(out_path, path.c_str(), path.size() + 1);
    return 1;
}

int dlg_open_image_preview(const char *title, const char *extension_list, char *out_name, char *out_folder) {
    (void)title;
    (void)extension_list;
    std::string path;
    if (plat_answer_take(path) != 1)
        return 0;
    return split_choice(path, out_name, out_folder);
}

int dlg_save_document(const char *title, char *name, char *out_folder) {
    (void)title;
    std::string path;
    if (plat_answer_take(path) != 1)
        return 0;
    return split_choice(path, name, out_folder);
}

static std::vector<std::string> sub_folders(const std::string &folder) {
    std::vector<std::string> names;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (struct dirent *entry = ::readdir(dir)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, ".."))
            continue;
        struct stat st;
        std::string path = folder + "/" + entry->d_name;
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

static int walk_folder(const std::string &folder, DirFolderCallback callback, void *context, int recursive) {
    if (!dirs_chdir(0, folder.c_str()))
        return 1;
    if (!callback(folder.c_str(), context))
        return 0;
    if (!recursive)
        return 1;
    for (const std::string &name : sub_folders(folder)) {
        std::string sub = folder.back() == '/' ? folder + name : folder + "/" + name;
        if (!walk_folder(sub, callback, context, recursive))
            return 0;
    }
    return 1;
}

int dir_enumerate_folders(const char *folder, DirFolderCallback callback, void *context, int recursive) {
    if (!folder || !folder[0] || !callback)
        return 1;
    std::string start = folder;
    if (start[0] != '/') {
        // The walk changes the current folder, so a relative start is made absolute first.
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd))
            return 1;
        start = std::string(cwd) + "/" + start;
    }
    while (start.size() > 1 && start.back() == '/')
        start.pop_back();
    return walk_folder(start, callback, context, recursive);
}

// The regular files and the real sub-folders of a folder, each list in ascending byte order.
static void folder_entries(const std::string &folder, std::vector<std::string> *files,
                           std::vector<std::string> *folders) {
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (struct dirent *entry = ::readdir(dir)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, ".."))
            continue;
        struct stat st;
        std::string path = folder + "/" + entry->d_name;
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode))
            files->emplace_back(entry->d_name);
        else if (S_ISDIR(st.st_mode))
            folders->emplace_back(entry->d_name);
        else if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files->emplace_back(entry->d_name); // a link to a file is read as the file
    }
    ::closedir(dir);
    std::sort(files->begin(), files->end());
    std::sort(folders->begin(), folders->end());
}

static int walk_files(const std::string &folder, DirFolderCallback callback, void *context, int depth) {
    std::vector<std::string> files, folders;
    folder_entries(folder, &files, &folders);
    std::string prefix = folder == "/" ? folder : folder + "/";
    for (const std::string &name : files) {
        if (!callback((prefix + name).c_str(), context))
            return 0;
    }
    if (depth <= 0)
        return 1;
    for (const std::string &name : folders) {
        if (!walk_files(prefix + name, callback, context, depth - 1))
            return 0;
    }
    return 1;
}

int dir_enumerate_files(const char *folder, DirFolderCallback callback, void *context, int depth) {
    if (!folder || !folder[0] || !callback)
        return 1;
    std::string start = folder;
    while (start.size() > 1 && start.back() == '/')
        start.pop_back();
    return walk_files(start, callback, context, depth);
}

void print_setup() { plat_beep(); }
void print_window() { plat_beep(); }

void filter_list_init(FilterText *filter) {
    filter->text.assign(1, '\0');
    filter->length = 0;
}

void filter_list_add(FilterText *filter, const char *name, const char *pattern) {
    std::string pair = std::string(name) + '\0' + '*' + pattern + '\0';
    filter->text.insert(filter->length, pair);
    filter->length += pair.size();
}

const char *filter_list_text(const FilterText *filter) { return filter->text.data(); }

void filter_list_free(FilterText *filter) {
    filter->text.clear();
    filter->length = 0;
}

int dlg_open_file(const char * /*title*/, const FilterText & /*filter*/, int first_filter,
                  std::string &out_path, int *out_filter_index) {
    for (;;) {
        std::string path;
        int filter_index = first_filter;
        if (plat_answer_take(path, &filter_index) != 1)
            return 0;
        struct stat st;
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        out_path = path;
        if (out_filter_index)
            *out_filter_index = filter_index;
        return 1;
    }
}
// ---- Screen classes -----------------------------------------------------------------------------

constexpr int screen_width_classes[] = {640, 800, 1024, 1152, 1280, 1600};
constexpr int screen_height_classes[] = {480, 600, 768, 864, 882, 1024, 1200};

void screen_rect(int *top, int *left, int *bottom, int *right) {
    PlatScreen screen = plat_screen();
    if (top)
        *top = 0;
    if (left)
        *left = 0;
    if (bottom)
        *bottom = screen.height;
    if (right)
        *right = screen.width;
}

template <std::size_t N> static int size_class(const int (&classes)[N], int side) {
    for (int c : classes)
        if (c >= side)
            return c;
    return classes[N - 1];
}

int screen_width_class() { return size_class(screen_width_classes, plat_screen().width); }
int screen_height_class() { return size_class(screen_height_classes, plat_screen().height); }
