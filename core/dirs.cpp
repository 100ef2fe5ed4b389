// Folders and file utilities (see dirs.h). State: the folder record dirs_folders. Every path
// goes through fixed buffers of FolderRef's size; a longer one is refused, never cut.
#include "core/dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/memory.h"
#include "core/msg.h"
#include "core/paths.h"
#include "core/services.h"
#include "core/strings.h"
#include "platform/disk.h"
#include "platform/files.h"

// Keeps the program's working folders and does much of its file work by entering a folder and then
// using bare names, so the process's current folder is shared state that many calls here change.
// dirs_init fills the record first; later calls enter its folders, choose the library on first
// need and forget a user folder that cannot be entered. dirs_find_file searches these folders in a
// fixed order. Whole-file copies go through AtomicFile, which is begun, written, and then
// committed or abandoned.
DirsFolders dirs_folders;

constexpr int text_user_folder_title = 260; // general texts: the user-folder chooser
constexpr int text_user_folder_prompt = 261;
constexpr int text_user_fallback_sub = 433; // the user sub-folder searched last by name
constexpr int error_folder_gone = 0;        // error texts: (volume, path)
constexpr int error_disk_full = 30;
constexpr int error_user_folder_gone = 35; // (path, volume)
constexpr std::size_t copy_block_bytes = 65000;
constexpr long disk_space_cap = 2147483647;
// Reported when the query fails. It lies above the minimum below, so an unknown amount of space
// passes disk_space_check.
constexpr long disk_space_unknown = 1000000;
constexpr long disk_space_minimum = 100000;

// ---- helpers ----

// Copies path into the folder when it fits; a longer path is refused and the folder cleared.
static bool folder_set(FolderRef &folder, int volume, const char *path) {
    // The volume is stored and the path emptied before the length test, so a refused path leaves
    // an empty folder. A null path counts as success, which is how folder_clear uses it.
    folder.volume = volume;
    folder.path[0] = '\0';
    if (!path)
        return true;
    std::size_t len = std::strlen(path);
    if (len >= sizeof folder.path)
        return false;
    std::memcpy(folder.path, path, len + 1);
    return true;
}

static void folder_clear(FolderRef &folder) { folder_set(folder, 0, nullptr); }

// folder, exactly one "/", name; false when it would not fit in size bytes.
static bool join_into(char *out, std::size_t size, const char *folder, const char *name) {
    std::size_t flen = std::strlen(folder), nlen = std::strlen(name);
    bool slash = flen > 0 && folder[flen - 1] == '/';
    // The slash is counted only when it has to be added, and the last 1 is the terminator: "/a"
    // and "b" need 5 bytes. An empty name gives the folder with a closing slash.
    if (flen + (slash ? 0 : 1) + nlen + 1 > size)
        return false;
    std::memcpy(out, folder, flen);
    if (!slash)
        out[flen++] = '/';
    std::memcpy(out + flen, name, nlen + 1);
    return true;
}

// ---- start ----

static void image_extensions_build() {
    // The list reads like ".tga-.bmp-". The closing dash makes filetypes_match compare whole
    // extensions, so ".tif-" is not found inside ".tiff-".
    char *list = dirs_folders.image_extensions;
    list[0] = '\0';
    for (int i = 0; const char *ext = mif_format_extension(i); ++i) {
        // An empty extension is skipped; only a null one ends the list.
        if (!ext[0])
            continue;
        std::size_t used = std::strlen(list), n = std::strlen(ext);
        // The 2 stands for the dot and the dash. An extension that does not fit is left out whole,
        // and a shorter one after it may still go in.
        if (used + n + 2 > sizeof dirs_folders.image_extensions - 1)
            continue;
        list[used] = '.';
        for (std::size_t k = 0; k < n; ++k) {
            char c = ext[k];
            list[used + 1 + k] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        }
        list[used + 1 + n] = '-';
        list[used + 2 + n] = '\0';
    }
}

static void default_output_locate() {
    const char *home = std::getenv("HOME");
    // HOME is taken only when it is an absolute path that fits; otherwise the user data folder
    // serves.
    if (home && home[0] == '/' && folder_set(dirs_folders.default_output, 0, home))
        return;
    folder_set(dirs_folders.default_output, 0, plat_user_data_folder().c_str());
}

void dirs_init() {
    DirsFolders &d = dirs_folders;
    folder_clear(d.document);
    folder_clear(d.scripts);
    folder_clear(d.app);
    folder_clear(d.plugins);
    // A library already chosen survives a second call. Until then the external library is cleared
    // here, so dirs_set_fallback_library has to be called after this function.
    if (!d.library_known) {
        folder_clear(d.library);
        folder_clear(d.external_library);
        d.external_library_set = false;
    }
    if (!d.user_known)
        folder_clear(d.user);

    const std::string &program = plat_program_folder();
    folder_set(d.app, 0, (program + "/data").c_str());
    folder_set(d.plugins, 0, (program + "/Plug").c_str());

    // Files the program writes for itself never go into the shipped data.
    std::string user_data = plat_user_data_folder();
    // Entering the folder doubles as the test for its existence, so this step can change the
    // current folder. The folder is created only when entering fails.
    if (folder_set(d.scripts, 0, (user_data + "/Scripts").c_str()) && !dirs_chdir(0, d.scripts.path)) {
        dirs_mkdir("Scripts", user_data.c_str());
    }

    // The document folder starts as a copy of the application folder, so that one must be filled
    // in first.
    d.document = d.app;
    d.document_set = true;
    image_extensions_build();
    default_output_locate();
}

std::string dirs_app_folder() {
    // The stored path is empty before dirs_init has run or when the folder was too long to hold;
    // the name is then built afresh.
    if (dirs_folders.app.path[0])
        return dirs_folders.app.path;
    return plat_program_folder() + "/data";
}

// ---- entering folders ----

int dirs_chdir(int volume, const char *path) {
    (void)volume;
    // An empty path is refused because join_into would turn it into "/" and the process would
    // enter the root folder.
    if (!path || !path[0])
        return 0;
    char buffer[1024];
    if (!join_into(buffer, sizeof buffer, path, ""))
        return 0;
    return ::chdir(buffer) == 0 ? 1 : 0;
}

int dirs_chdir_app() { return dirs_chdir(dirs_folders.app.volume, dirs_app_folder().c_str()); }

int dirs_chdir_scripts() { return dirs_chdir(dirs_folders.scripts.volume, dirs_folders.scripts.path); }

const char *dirs_scripts_folder(int *volume) {
    if (volume)
        *volume = dirs_folders.scripts.volume;
    return dirs_folders.scripts.path;
}

int dirs_chdir_document() {
    const FolderRef &doc = dirs_folders.document;
    if (dirs_folders.document_set) {
        if (dirs_chdir(doc.volume, doc.path))
            return 1;
        // On failure the process ends up in the application folder, not where it was before. The
        // document folder stays recorded, so a later call tries it again.
        dirs_chdir_app();
        msg_format_error(error_folder_gone, doc.volume, doc.path);
        error_show(0);
        return 0;
    }
    dirs_chdir_app();
    return 0;
}

void dirs_set_document(int volume, const char *path) {
    dirs_folders.document.volume = volume;
    str_copy_bounded(dirs_folders.document.path, path ? path : "", sizeof dirs_folders.document.path);
    dirs_folders.document_set = true;
}

void dirs_document_is_app() {
    dirs_folders.document = dirs_folders.app;
    dirs_folders.document_set = true;
}

void dirs_set_fallback_library(int volume, const char *path) {
    FolderRef candidate;
    if (!folder_set(candidate, volume, path))
        return; // longer than a folder holds: refused
    // A null path keeps the stored path and changes only the volume.
    if (path)
        dirs_folders.external_library = candidate;
    dirs_folders.external_library.volume = volume;
    dirs_folders.external_library_set = true;
}

static void library_locate() {
    DirsFolders &d = dirs_folders;
    // The external library wins only if it is set and can be entered. The choice is then kept, so
    // later changes to the external folder are not looked at while library_known is true.
    if (d.external_library_set && dirs_chdir(d.external_library.volume, d.external_library.path)) {
        d.library = d.external_library;
    } else {
        folder_set(d.library, d.app.volume, dirs_app_folder().c_str());
    }
    d.library_known = true;
}

int dirs_chdir_library() {
    if (!dirs_folders.library_known)
        library_locate();
    if (dirs_chdir(dirs_folders.library.volume, dirs_folders.library.path))
        return 1;
    dirs_chdir_app();
    return 0;
}

// ---- the user folder ----

int dirs_user_folder_known() { return dirs_folders.user_known ? 1 : 0; }

void dirs_request_user_folder() {
    // This only leaves a mark; the question itself is put by the next dirs_chdir_user.
    if (!dirs_folders.user_known)
        dirs_folders.user_ask_next = true;
}

int dirs_set_user_folder(int volume, const char *path) {
    DirsFolders &d = dirs_folders;
    // The old folder is forgotten before the new one is tested, so a failed call leaves no user
    // folder at all.
    d.user_known = false;
    folder_clear(d.user);
    FolderRef candidate;
    if (!path || !folder_set(candidate, volume, path) || !dirs_chdir(volume, path))
        return 0;
    d.user = candidate;
    d.user_known = true;
    // The test above entered the user folder, so the process moves on to the library, or to the
    // application folder if that fails.
    dirs_chdir_library();
    return 1;
}

int dirs_ask_user_folder() {
    int volume = -1;
    char path[256] = "";
    // The result is 2 when the chooser returns zero, 1 when the folder was set and 0 when the
    // choice could not be used.
    if (!dirs_choose_folder(&volume, path, text_user_folder_title, text_user_folder_prompt))
        return 2;
    if (dirs_set_user_folder(volume, path))
        return 1;
    // An unusable choice is reported and the program goes on: ending it would lose the document.
    msg_format_error(error_folder_gone, volume, path);
    error_show(0);
    return 0;
}

int dirs_chdir_user() {
    DirsFolders &d = dirs_folders;
    if (d.user_ask_next && !d.user_known) {
        // The mark is cleared before the question, so one request asks once, even if the user
        // cancels.
        d.user_ask_next = false;
        int asked = dirs_ask_user_folder();
        if (asked != 1)
            return asked;
        if (!d.user_known)
            return 0;
    }
    if (!d.user_known)
        return 0;
    if (dirs_chdir(d.user.volume, d.user.path))
        return 1;
    dirs_chdir_app();
    // The message is built before folder_clear wipes the path that it shows.
    msg_format_error(error_user_folder_gone, d.user.path, d.user.volume);
    error_show(0);
    d.user_known = false;
    folder_clear(d.user);
    return 0;
}

int dirs_chdir_user_sub(const char *name) {
    int entered = dirs_chdir_user();
    // This passes on 0 or 2, so callers must compare with 1; a plain truth test would take the 2
    // of a cancelled question for success.
    if (entered != 1)
        return entered;
    if (!name)
        return 0;
    char path[1024];
    if (!join_into(path, sizeof path, dirs_folders.user.path, name))
        return 0;
    return dirs_chdir(dirs_folders.user.volume, path);
}

int dirs_chdir_user_default() { return dirs_chdir_user_sub(shaderlib_current_family_name()); }

int dirs_chdir_kind(int kind) {
    switch (kind) {
    // Kinds 0 and 1 succeed without leaving the current folder.
    case 0:
    case 1:
        return 1;
    case 2:
        return dirs_chdir_document();
    case 3:
        return dirs_chdir_user() == 1 ? 1 : 0;
    case 4:
        return dirs_chdir_app();
    case 5:
        return dirs_chdir_library();
    default:
        return 0;
    }
}

// ---- finding a file ----
// Two passes over the same folders: the exact name first, which costs one stat per folder
// tried, then, only when no folder holds it, the name without regard to case, which lists each
// folder. The folders are entered once: the second pass goes back to the folders the first one
// reached, so no error text is shown twice and the user is asked at most once.

struct FindSearch {
    const char *name;
    std::string *real_name;
    std::vector<std::string> tried; // absolute folders, in search order
};

// The exact name in the current folder; the folder is remembered for the second pass.
static bool exact_here(FindSearch &search) {
    std::string here = path_current_folder();
    // The folder is noted before the name is tried, because the second pass needs the folders
    // where the exact name was missing. An immediate repeat, such as the library being the
    // application folder, is noted once.
    if (!here.empty() && (search.tried.empty() || search.tried.back() != here))
        search.tried.push_back(here);
    struct stat st;
    // stat follows links and also accepts a folder of that name.
    if (::stat(search.name, &st) != 0)
        return false;
    if (search.real_name)
        *search.real_name = search.name;
    return true;
}

static int find_walk_folder(const char *path, void *context) {
    (void)path;
    // 0 stops the walk and 1 lets it go on, which is why find_exact reads a walk result of 0 as a
    // hit.
    return exact_here(*static_cast<FindSearch *>(context)) ? 0 : 1;
}

// Steps 6 to 8: the user sub-folders named by the current material's family, the current family
// and general text 433.
static bool find_in_user_subs(FindSearch &search) {
    const char *shader_file = material_cur_shader_file();
    char family[32];
    // Without a shader file or a family for it, this step is skipped and the current family comes
    // next.
    if (shader_file && shaderlib_find_item(shader_file, family, 0)) {
        family[sizeof family - 1] = '\0';
        if (dirs_chdir_user_sub(family) == 1 && exact_here(search))
            return true;
    }
    if (dirs_chdir_user_default() == 1 && exact_here(search))
        return true;
    return dirs_chdir_user_sub(msg_text(text_user_fallback_sub)) == 1 && exact_here(search);
}

// The nine steps with the exact name.
static bool find_exact(FindSearch &search) {
    const DirsFolders &d = dirs_folders;
    if (exact_here(search))
        return true;
    // The search uses the library only if it has been chosen already; it does not choose one
    // itself.
    if (d.library_known && dirs_chdir(d.library.volume, d.library.path) && exact_here(search))
        return true;
    if (dirs_chdir_app() && exact_here(search))
        return true;
    if (dirs_chdir_document() && exact_here(search))
        return true;
    // Without a user folder the remaining steps have nowhere to look, and stopping here keeps the
    // search from asking for one.
    if (!d.user_known)
        return false;
    if (find_in_user_subs(search))
        return true;
    if (!d.user_known)
        return false; // forgotten on the way: it could not be entered
    int walked = dir_enumerate_folders(d.user.path, find_walk_folder, &search, 1);
    return walked == 0;
}

// The same folders again, the name resolved without regard to case.
static bool find_nocase(FindSearch &search) {
    for (const std::string &folder : search.tried) {
        // A folder that has gone since the first pass is passed over.
        if (::chdir(folder.c_str()) != 0)
            continue;
        auto found = plat_resolve_nocase(search.name);
        if (!found)
            continue;
        // The caller gets the spelling found on disk, which may differ in case from the name it
        // asked for.
        if (search.real_name)
            *search.real_name = *found;
        return true;
    }
    return false;
}

int dirs_find_file(const char *name, std::string *real_name) {
    if (!name || !name[0])
        return 0;
    FindSearch search{name, real_name, {}};
    // An exact match in a late folder beats a match by case in an early one: with "Wood.tga" in
    // the first folder and "wood.tga" in the last, a search for "wood.tga" finds the last.
    return find_exact(search) || find_nocase(search) ? 1 : 0;
}

// ---- creating and removing folders ----

int dirs_mkdir(const char *name, const char *parent) {
    if (!name || !parent)
        return -EINVAL;
    char precomposed[512];
    if (std::strlen(name) >= sizeof precomposed)
        return -ENAMETOOLONG;
    // The name is converted in place, so it is copied into a buffer of our own. The parent is used
    // as given.
    std::strcpy(precomposed, name);
    path_precompose(precomposed);
    char path[512];
    if (!join_into(path, sizeof path, parent, precomposed))
        return -ENAMETOOLONG;
    if (::mkdir(path, 0777) == 0)
        return 0;
    // The result is 0 for a new folder, 1 when the name was already taken, by a file as well as by
    // a folder, and a negative error number otherwise.
    return errno == EEXIST ? 1 : -errno;
}

int dirs_mkdir(const char *name, const char *parent, int volume) {
    (void)volume;
    return dirs_mkdir(name, parent);
}

int dirs_rmdir(const char *path) {
    if (!path)
        return EINVAL;
    // Errors are positive here, unlike those of dirs_mkdir. Only an empty folder can be removed.
    return ::rmdir(path) == 0 ? 0 : errno;
}

int folder_exists(const char *path) {
    if (!path || !path[0])
        return 0;
    // The open handle leads back to the current folder after the test, without needing its path.
    int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that exists but may not be entered counts as missing.
    int entered = ::chdir(path) == 0 ? 1 : 0;
    if (here >= 0) {
        int back = ::fchdir(here); // fails only when the folder we came from has gone
        (void)back;
        ::close(here);
    }
    return entered;
}

int folder_move(const char *path, const char *new_path) {
    if (!new_path || !folder_exists(path))
        return 0;
    char precomposed[512];
    if (std::strlen(new_path) >= sizeof precomposed)
        return 0;
    std::strcpy(precomposed, new_path);
    path_precompose(precomposed);
    struct stat st;
    // lstat looks at the link itself, so a link that leads nowhere also counts as a taken name.
    if (::lstat(precomposed, &st) == 0)
        return 0; // the original move never replaced a folder
    // A rename cannot cross file systems; unlike file_move_between, this function then returns 0
    // without copying.
    return ::rename(path, precomposed) == 0 ? 1 : 0;
}

std::uint32_t folder_total_size(int volume, const char *path) {
    // Entering the folder lets the entries be looked up by their bare names below.
    if (!dirs_chdir(volume, path))
        return 0;
    DIR *dir = ::opendir(".");
    if (!dir)
        return 0;
    std::uint32_t total = 0;
    while (struct dirent *entry = ::readdir(dir)) {
        struct stat st;
        // Only regular files directly in the folder count, links to them included; sub-folders add
        // nothing.
        if (::stat(entry->d_name, &st) == 0 && S_ISREG(st.st_mode))
            total += (std::uint32_t)st.st_size;
    }
    ::closedir(dir);
    return total;
}

// ---- choosers ----

int dirs_choose_folder(int *volume, char *path, int text_a, int text_b) {
    pump_message_modal();
    if (volume)
        *volume = -1;
    (void)text_b; // the chooser shows one title line
    return dlg_choose_folder(msg_text(text_a), path);
}

int dirs_choose_file(char *folder, int text, int *volume, char *name) {
    pump_message_modal();
    if (volume)
        *volume = -1;
    return dlg_open_image_preview(msg_text(text), dirs_folders.image_extensions, name, folder);
}

int dirs_choose_file_in(const char *default_name, int text, int *volume, char *name) {
    pump_message_modal();
    if (volume)
        *volume = -1;
    char chosen[256] = "", folder[256] = "";
    // A default name that is too long is dropped, and the chooser starts with an empty one.
    if (default_name && std::strlen(default_name) < sizeof chosen)
        std::strcpy(chosen, default_name);
    if (!dlg_save_document(msg_text(text), chosen, folder))
        return 0;
    char path[256];
    if (!join_into(path, sizeof path, folder, chosen))
        return 0;
    // The caller receives the full path, not the bare name, so its buffer must hold up to 256
    // bytes.
    std::strcpy(name, path);
    return 1;
}

// ---- files ----

int file_exists(const char *path) {
    struct stat st;
    // Folders count as well, and a link counts only when its target exists.
    return path && ::stat(path, &st) == 0 ? 1 : 0;
}

// Opens folder/name for reading after entering the folder; a folder given as the file is refused.
static FILE *open_source(const char *name, int volume, const char *folder) {
    if (!name || !dirs_chdir(volume, folder))
        return nullptr;
    FILE *fp = std::fopen(name, "rbe");
    if (!fp)
        return nullptr;
    struct stat st;
    // On Linux a folder can be opened for reading and fails only at the first read, so it is
    // turned away here.
    if (::fstat(fileno(fp), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(fp);
        return nullptr;
    }
    return fp;
}

// Copies everything from in to out through a buffer of the checked heap; false on a read error
// or a short write. A read error is never taken for the end of the file.
static bool copy_stream(FILE *in, FILE *out) {
    auto *buffer = static_cast<char *>(mem_alloc(copy_block_bytes));
    if (!buffer)
        return false;
    bool ok = true;
    for (;;) {
        std::size_t n = std::fread(buffer, 1, copy_block_bytes, in);
        if (n > 0 && std::fwrite(buffer, 1, n, out) != n)
            ok = false;
        // A short read means either the end of the file or an error, and ferror below tells which.
        // A file of 130000 bytes takes two full reads and one that returns 0.
        if (!ok || n < copy_block_bytes)
            break;
    }
    if (std::ferror(in))
        ok = false;
    mem_free(buffer);
    return ok;
}

int file_copy(const char *src_name, int src_volume, const char *src_folder, const char *dst_name,
              int dst_volume, const char *dst_folder) {
    // The source is opened before the destination folder is entered, since both names may be
    // relative; the open stream is not affected by the change of folder.
    FILE *in = open_source(src_name, src_volume, src_folder);
    if (!in)
        return 0;
    AtomicFile out;
    bool ok = dst_name && dirs_chdir(dst_volume, dst_folder) && file_atomic_begin(out, dst_name);
    // The mark makes file_atomic_commit throw the temporary file away, so an existing destination
    // stays as it was.
    if (ok && !copy_stream(in, out.fp))
        out.failed = true;
    std::fclose(in);
    if (!ok)
        return 0;
    return file_atomic_commit(out);
}

int file_append_copy(const char *src_name, int src_volume, const char *src_folder, const char *dst_name,
                     int dst_volume, const char *dst_folder) {
    FILE *in = open_source(src_name, src_volume, src_folder);
    if (!in)
        return 0;
    // Appending writes straight into the destination, so a result of 0 does not mean that the file
    // is unchanged.
    FILE *out = dst_name && dirs_chdir(dst_volume, dst_folder) ? std::fopen(dst_name, "abe") : nullptr;
    bool ok = out && copy_stream(in, out);
    std::fclose(in);
    // The last buffered bytes may be written only at the close, so its failure counts as a failed
    // copy.
    if (out && std::fclose(out) != 0)
        ok = false;
    return ok ? 1 : 0;
}

// Copies then removes: the move across file systems. The copy is atomic at the destination.
static bool move_by_copy(const char *from, const char *to) {
    FILE *in = std::fopen(from, "rbe");
    if (!in)
        return false;
    AtomicFile out;
    bool ok = file_atomic_begin(out, to) != nullptr;
    if (ok && !copy_stream(in, out.fp))
        out.failed = true;
    std::fclose(in);
    // The source is removed only after the commit has put the copy in place; until then a failure
    // leaves it where it was.
    if (!ok || !file_atomic_commit(out))
        return false;
    ::unlink(from);
    return true;
}

int file_move_between(const char *name, int src_volume, const char *src_folder, int dst_volume,
                      const char *dst_folder) {
    (void)src_volume;
    (void)dst_volume;
    char from[512], to[512];
    if (!name || !src_folder || !dst_folder)
        return 0;
    if (!join_into(from, sizeof from, src_folder, name) || !join_into(to, sizeof to, dst_folder, name))
        return 0;
    file_clear_readonly(from);
    struct stat st;
    if (::lstat(to, &st) == 0)
        return 0; // the original move never replaced a file
    if (::rename(from, to) == 0)
        return 1;
    // Only a rename refused for crossing file systems leads to a copy; any other error is final.
    // errno must be read before another call can change it.
    return errno == EXDEV && move_by_copy(from, to) ? 1 : 0;
}

int file_clear_readonly(const char *path) {
    struct stat st;
    if (!path || ::stat(path, &st) != 0)
        return 0;
    if (st.st_mode & S_IWUSR)
        return 1;
    // The mask drops the file type bits, which are not permissions. Mode 0444 becomes 0644.
    return ::chmod(path, (st.st_mode & 07777) | S_IWUSR) == 0 ? 1 : 0;
}

int file_delete(const char *path) {
    if (!path)
        return 0;
    // The result is ignored, because the unlink below decides whether the deletion worked.
    file_clear_readonly(path);
    return ::unlink(path) == 0 ? 1 : 0;
}

int file_is_readonly(const char *name, int volume, const char *folder) {
    if (!name || !dirs_chdir(volume, folder))
        return 0;
    // The mode bits, never access(): root passes every access test.
    struct stat st;
    // A missing file gives 0, the same answer as a writable one.
    return ::stat(name, &st) == 0 && !(st.st_mode & S_IWUSR) ? 1 : 0;
}

std::uint32_t file_get_creation_time(const char *path) {
    struct stat st;
    if (!path || ::stat(path, &st) != 0)
        return 0;
    // The value is the time of last modification, the same time that file_set_creation_time
    // writes.
    return (std::uint32_t)(std::uint64_t)st.st_mtime;
}

void file_set_creation_time(std::uint32_t value, const char *path) {
    if (!path)
        return;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // The access time is left as it is; only the modification time is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = (time_t)value;
    times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path, times, 0);
}

long disk_free_space() {
    long long bytes = 0;
    // The space is that of the disk holding the current folder, so the caller enters the target
    // folder first.
    if (!plat_disk_free_bytes(".", &bytes))
        return disk_space_unknown;
    if (bytes > disk_space_cap)
        return disk_space_cap;
    return (long)bytes;
}

long long disk_free_bytes() {
    long long bytes = 0;
    return plat_disk_free_bytes(".", &bytes) ? bytes : -1;
}

int disk_space_check() {
    long free_bytes = disk_free_space();
    if (free_bytes >= 0 && free_bytes < disk_space_minimum) {
        msg_format_error(error_disk_full);
        error_show(0);
        return 0;
    }
    return 1;
}

int filetypes_match(const char *file_name) {
    if (!file_name)
        return 0;
    // The dot is looked for after the last slash, so a dot in a folder name is not taken for an
    // extension.
    const char *slash = std::strrchr(file_name, '/');
    const char *base = slash ? slash + 1 : file_name;
    const char *dot = std::strrchr(base, '.');
    if (!dot || !dot[1])
        return 0;
    char key[256];
    std::size_t n = std::strlen(dot + 1);
    // The 3 covers the dot, the dash and the terminator. "pic.TGA" gives the key ".tga-".
    if (n + 3 > sizeof key)
        return 0;
    key[0] = '.';
    for (std::size_t i = 0; i < n; ++i) {
        char c = dot[1 + i];
        key[1 + i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    key[n + 1] = '-';
    key[n + 2] = '\0';
    return std::strstr(dirs_folders.image_extensions, key) ? 1 : 0;
}

// ---- the atomic write operation ----

AtomicFile::~AtomicFile() { file_atomic_abandon(*this); }

FILE *file_atomic_begin(AtomicFile &file, const char *target) {
    // A write still open on this object is dropped before the new one starts.
    file_atomic_abandon(file);
    if (!target || !target[0])
        return nullptr;
    file.target = target;
    // The temporary file sits beside the target, so the final rename stays within one file system.
    // With a relative target, the current folder must not change between begin and commit.
    file.temp = file.target + ".tmp-XXXXXX";
    file.failed = false;
    int fd = ::mkstemp(file.temp.data());
    if (fd < 0) {
        file.temp.clear();
        return nullptr;
    }
    // The replaced file keeps its permissions; a new one gets the usual ones.
    struct stat st;
    mode_t mode = 0666;
    if (::stat(target, &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // The mask can be read only by setting it, so it is set to 0 and put back at once. A mask
        // of 022 turns 0666 into 0644, where mkstemp alone would leave 0600.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    ::fchmod(fd, mode);
    file.fp = ::fdopen(fd, "wb");
    if (!file.fp) {
        ::close(fd);
        ::unlink(file.temp.c_str());
        file.temp.clear();
    }
    return file.fp;
}

int file_atomic_commit(AtomicFile &file) {
    if (!file.fp)
        return 0;
    // The data is forced to disk before the rename, so that a crash does not leave the target's
    // name on a file whose contents never arrived.
    bool ok =
        !file.failed && std::fflush(file.fp) == 0 && !std::ferror(file.fp) && ::fsync(fileno(file.fp)) == 0;
    // The close stands on the left so that it runs even when an earlier step has failed.
    ok = std::fclose(file.fp) == 0 && ok;
    file.fp = nullptr;
    if (ok && ::rename(file.temp.c_str(), file.target.c_str()) == 0) {
        // With the name cleared, the destructor has nothing left to remove.
        file.temp.clear();
        return 1;
    }
    ::unlink(file.temp.c_str());
    file.temp.clear();
    return 0;
}

void file_atomic_abandon(AtomicFile &file) {
    // After a commit or an earlier abandon both members are empty, so a further call does nothing.
    if (file.fp)
        std::fclose(file.fp);
    file.fp = nullptr;
    if (!file.temp.empty())
        ::unlink(file.temp.c_str());
    file.temp.clear();
}
