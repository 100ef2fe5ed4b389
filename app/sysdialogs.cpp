// System dialogs and folder walks (see sysdialogs.h). State: the three folder buffers; the
// scripted answers live in the platform layer and the chooser's window in chooser_window.cpp.
#include "app/sysdialogs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/chooser_window.h"
#include "app/dlg_text_input.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "platform/answers.h"
#include "platform/display.h"
#include "platform/message_box.h"

constexpr std::size_t dialog_path_bytes = DIALOG_PATH_BYTES;
constexpr int image_filter_name = 321; // "Pictures", block 0
constexpr int replace_question = 730;  // block 0: the file exists, replace it?
constexpr int replace_first_button = 731;

char dialog_save_folder[DIALOG_PATH_BYTES];
char dialog_open_folder[DIALOG_PATH_BYTES];
char dialog_choose_folder[DIALOG_PATH_BYTES];

// A current folder too long for the buffers leaves them empty: a cut path would name another
// folder.
void dialog_folders_init() {
    char cwd[4096];
    const char *folder = ::getcwd(cwd, sizeof cwd) && std::strlen(cwd) < DIALOG_PATH_BYTES ? cwd : "";
    for (char *buffer : {dialog_save_folder, dialog_open_folder, dialog_choose_folder}) {
        std::memcpy(buffer, folder, std::strlen(folder) + 1);
    }
}

// Splits a chosen path at its last "/" into folder and name; the root keeps its slash. "/" is a
// single byte that never occurs inside a UTF-8 sequence, so the split never cuts a character.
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

static bool is_folder(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static bool is_file(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The replace question of the save mode: a scripted answer first, else the alert window.
static int replace_answer;
static void replace_end(int answer) { replace_answer = answer; }

static bool replace_agreed() {
    PlatQuestionAnswer scripted;
    if (plat_question_take(&scripted))
        return scripted == PlatQuestionAnswer::accept;
    replace_answer = 1;
    if (!dlg_alert(replace_question, replace_end, 1, replace_first_button))
        return false;
    return replace_answer == 0;
}

// Whether the chooser may close on the path, as its window decides on OK: a path that does not
// fit the buffers beeps; in open mode with must_exist a missing file beeps; in save mode a
// folder beeps and an existing file asks. A scripted answer stands for what the user confirmed
// in the window, so a folder or picture is taken as given: its callers report one they cannot use.
static bool choice_acceptable(const ChooserRequest &request, const std::string &path) {
    if (path.empty() || path.size() >= dialog_path_bytes) {
        plat_beep();
        return false;
    }
    switch (request.mode) {
    case ChooserMode::open:
        if (request.must_exist && !is_file(path)) {
            plat_beep();
            return false;
        }
        return true;
    case ChooserMode::save:
        if (is_folder(path)) {
            plat_beep();
            return false;
        }
        return !is_file(path) || replace_agreed();
    case ChooserMode::folder:
        return true;
    }
    return false;
}

// A relative answer names a file of the chooser's folder, as a name typed into its window does;
// the start folder itself may be relative to the current one.
static std::string absolute_answer(const ChooserRequest &request, const std::string &path) {
    if (path.empty() || path[0] == '/')
        return path;
    char cwd[4096];
    std::string folder = request.start_folder ? request.start_folder : "";
    if (folder.empty() || folder[0] != '/')
        folder = std::string(::getcwd(cwd, sizeof cwd) ? cwd : "/") + (folder.empty() ? "" : "/" + folder);
    return chooser_resolve(folder, path);
}

int chooser_run(const ChooserRequest &request, std::string &out_path, int *out_filter_index) {
    for (;;) {
        std::string path;
        int filter_index = request.first_filter;
        int scripted = plat_answer_take(path, &filter_index);
        if (scripted < 0)
            return chooser_window_run(request, out_path, out_filter_index);
        if (scripted == 0)
            return 0;
        path = absolute_answer(request, path);
        if (!choice_acceptable(request, path))
            continue; // the window stays open for another choice
        out_path = path;
        if (out_filter_index)
            *out_filter_index = filter_index;
        return 1;
    }
}

int dlg_choose_folder(const char *title, char *out_path) {
    ChooserRequest request{ChooserMode::folder, title ? title : "", dialog_choose_folder, {}, 1, "", false};
    std::string path;
    if (!chooser_run(request, path, nullptr))
        return 0;
    std::memcpy(dialog_choose_folder, path.c_str(), path.size() + 1);
    if (out_path)
        std::memcpy(out_path, path.c_str(), path.size() + 1);
    return 1;
}

std::string image_pattern_of(const char *extension_list) {
    std::string pattern;
    for (const char *c = extension_list ? extension_list : ""; *c; ++c) {
        if (*c == '.')
            pattern += "*.";
        else if (*c == '-')
            pattern += ';';
        else
            pattern += *c;
    }
    return pattern;
}

int dlg_open_image_preview(const char *title, const char *extension_list, char *out_name, char *out_folder) {
    ChooserRequest request{ChooserMode::open,
                           title ? title : "",
                           dialog_open_folder,
                           {{msg_text(image_filter_name), image_pattern_of(extension_list)}},
                           1,
                           "",
                           false};
    std::string path;
    char folder[DIALOG_PATH_BYTES];
    if (!chooser_run(request, path, nullptr) || !split_choice(path, out_name, folder))
        return 0;
    std::memcpy(dialog_open_folder, folder, sizeof folder);
    if (out_folder)
        std::memcpy(out_folder, folder, std::strlen(folder) + 1);
    return 1;
}

static int save_in(const char *title, ChooserFilter filter, char *name, char *out_folder) {
    ChooserRequest request{
        ChooserMode::save, title ? title : "", dialog_save_folder, {filter}, 1, name ? name : "", false};
    std::string path;
    char folder[DIALOG_PATH_BYTES];
    char chosen[DIALOG_PATH_BYTES];
    if (!chooser_run(request, path, nullptr) || !split_choice(path, chosen, folder))
        return 0;
    std::memcpy(dialog_save_folder, folder, sizeof folder);
    if (out_folder)
        std::memcpy(out_folder, folder, std::strlen(folder) + 1);
    if (name)
        std::memcpy(name, chosen, std::strlen(chosen) + 1);
    return 1;
}

int dlg_save_document(const char *title, char *name, char *out_folder) {
    return save_in(title, {"Tessarine QDL", "*.qdl"}, name, out_folder);
}

int dlg_save_picture(const char *title, char *name, char *out_folder) {
    return save_in(title, {"Targa", "*.tga"}, name, out_folder);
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

// Runs of "/" become one; a trailing "/" goes, except for the root.
static std::string single_slashes(const std::string &path) {
    std::string out;
    for (char c : path)
        if (c != '/' || out.empty() || out.back() != '/')
            out += c;
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

// The walk changes the current folder, so a relative start is made absolute first.
static bool absolute_start(const char *folder, std::string *out) {
    if (!folder || !folder[0])
        return false;
    std::string start = folder;
    if (start[0] != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd))
            return false;
        start = std::string(cwd) + "/" + start;
    }
    *out = single_slashes(start);
    return true;
}

int dir_enumerate_folders(const char *folder, DirFolderCallback callback, void *context, int recursive) {
    std::string start;
    if (!callback || !absolute_start(folder, &start))
        return 1;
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

int dir_enumerate_files(const char *folder, DirFileCallback callback, void *context, int depth) {
    std::string start;
    if (!callback || !absolute_start(folder, &start))
        return 1;
    return walk_files(start, callback, context, depth);
}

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

std::vector<ChooserFilter> filter_pairs(const FilterText &filter) {
    std::vector<ChooserFilter> pairs;
    std::size_t at = 0;
    while (at < filter.length) {
        std::string name = filter.text.c_str() + at;
        at += name.size() + 1;
        if (at >= filter.length)
            break;
        std::string pattern = filter.text.c_str() + at;
        at += pattern.size() + 1;
        pairs.push_back({name, pattern});
    }
    return pairs;
}

void filter_list_free(FilterText *filter) {
    filter->text.clear();
    filter->length = 0;
}

int dlg_open_file(const char *title, const FilterText &filter, int first_filter, std::string &out_path,
                  int *out_filter_index) {
    ChooserRequest request{ChooserMode::open,
                           title ? title : "",
                           dialog_open_folder,
                           filter_pairs(filter),
                           first_filter,
                           "",
                           true};
    return chooser_run(request, out_path, out_filter_index);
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
