// The image batch conversion tool (see batch_convert.h). State: the running and abort flags and
// the progress window, below. A source is replaced only by a complete new file: the new picture
// goes to a unique temporary file of the chosen folder, is checked and flushed to disk, and is
// then renamed in one step, over the source when the names are the same, else onto a name that
// no file holds yet; the source goes only after that.
#include "app/batch_convert.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/draw.h"
#include "app/itf_reader.h"
#include "app/viewer.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "imagefiles/mif.h"
#include "platform/message_box.h"
#include "preview/preview_window.h"

constexpr int batch_window_id = 105;
constexpr int batch_window_width = 200, batch_window_height = 50;
constexpr int batch_message_title = 339, batch_message_prompt = 338;
constexpr int batch_key_escape = 27;

static struct {
    int running;
    int abort;
    WindowRecord *window;
} batch = {0, 0, nullptr};

int batch_convert_running() { return batch.running; }

// ---- The safe writer ----------------------------------------------------------------------------

int image_write_temp(const char *ext, const std::uint32_t *pixels, int width, int height, std::string *temp) {
    if (!ext || !ext[0] || std::strchr(ext, '/') || !pixels || width < 1 || height < 1)
        return 0;
    std::vector<char> name(std::strlen("-outXXXXXX.") + std::strlen(ext) + 1);
    std::snprintf(name.data(), name.size(), "-outXXXXXX.%s", ext);
    // mkstemps creates the file with O_EXCL: no file of the user's is ever opened or replaced.
    int fd = ::mkstemps(name.data(), (int)std::strlen(ext) + 1);
    if (fd < 0)
        return 0;
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);                 // the permissions of a file the program creates normally
    int keep = ::fcntl(fd, F_DUPFD_CLOEXEC, 0); // for the flush once the library closed its own
    MifImage *image = keep < 0 ? nullptr : mif_create(nullptr, name.data(), fd, width, height, 0, nullptr);
    bool ok = image != nullptr;
    if (!image)
        ::close(fd);
    if (image) {
        bool bottom_up = image->bottom_up != 0;
        for (int i = 0; i < height && ok; ++i) {
            int row = bottom_up ? height - 1 - i : i;
            ok = mif_write_line(image, pixels + (std::size_t)row * (std::size_t)width, width) != 0;
        }
        // The close finishes the file; a close after a failed write still frees the slot.
        ok = mif_close(image) != 0 && ok;
    }
    if (keep >= 0) {
        ok = ok && ::fsync(keep) == 0;
        ::close(keep);
    }
    if (!ok) {
        ::unlink(name.data());
        return 0;
    }
    *temp = name.data();
    return 1;
}

// ---- The conversion -----------------------------------------------------------------------------

int batch_convert_key(WindowRecord *, int key) {
    int taken = key_sequence_hook(key);
    if (!taken && key == batch_key_escape)
        batch.abort = 1;
    return taken;
}

static void batch_show(const char *file, int width, int height) {
    if (!batch.window)
        return;
    char text[600];
    std::snprintf(text, sizeof text, "%s : %d x %d", file, width, height);
    win_set_current(batch.window);
    gr_fill_port(tes_color(0x646464));
    gr_set_color(tes_color(0xFFFFFF));
    gr_move_to(0, 0);
    gr_draw_text_in_box(text, itf_font_get(0), batch_window_width, batch_window_height, 1, 0);
}

// The file name up to its last "." (all of it without one), "." and the extension.
static std::string batch_new_name(const char *file, const char *ext) {
    const char *dot = std::strrchr(file, '.');
    std::string base = dot ? std::string(file, (std::size_t)(dot - file)) : std::string(file);
    return base + "." + ext;
}

// Puts the finished temporary file in place of the source. False, with the temporary removed
// and the source kept, when the new name is held by another file or the rename fails.
static bool batch_replace(const char *file, const std::string &temp, const std::string &new_name) {
    if (new_name == file) {
        if (::rename(temp.c_str(), file) == 0)
            return true;
        error_log_printf("Converting %s: the new file could not replace it: %s", file, std::strerror(errno));
        ::unlink(temp.c_str());
        return false;
    }
    // The new name may belong to another file (also one whose name differs only in letter case,
    // which Linux keeps apart): it is never replaced.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, new_name.c_str(), RENAME_NOREPLACE) != 0) {
        error_log_printf("Converting %s: %s could not be written: %s", file, new_name.c_str(),
                         std::strerror(errno));
        ::unlink(temp.c_str());
        return false;
    }
    if (::unlink(file) != 0)
        error_log_printf("Converting %s: the source could not be removed: %s", file, std::strerror(errno));
    return true;
}

static void batch_convert_one(const char *file, const char *ext) {
    pump_message();
    int width = 0, height = 0;
    std::uint32_t *pixels = image_load_pixels(file, &width, &height);
    pump_message();
    if (!pixels)
        return;
    batch_show(file, width, height);
    std::string new_name = batch_new_name(file, ext);
    std::string temp;
    // The loader left the chosen folder current: the temporary goes beside the source.
    if (!dirs_chdir(0, viewer_folder().path) || !image_write_temp(ext, pixels, width, height, &temp)) {
        error_log_printf("Converting %s: %s could not be written", file, new_name.c_str());
        return;
    }
    batch_replace(file, temp, new_name);
}

void batch_convert_run(const char *ext) {
    if (!slideshow_scan_sizes())
        return;
    batch.running = 1;
    if (batch.window)
        win_close(batch.window);
    batch.abort = 0;
    batch.window = win_open(batch_window_id, -1, -1, batch_window_width, batch_window_height,
                            PLAT_KIND_BORDERLESS, "", 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (batch.window)
        win_set_key_callback(batch.window, batch_convert_key);
    for (int i = 0; i < slideshow.count && !batch.abort; ++i)
        batch_convert_one(slideshow.names[i], ext);
    if (batch.window)
        win_close(batch.window);
    batch.window = nullptr;
    batch.running = 0;
    slideshow_free();
}

void batch_convert_images(int type) {
    static const char *const extensions[] = {"tga", nullptr, "bmp", "jpg", "aro", "prw"};
    if (batch.running || type < 1 || type > 6)
        return;
    if (slideshow.running) {
        plat_beep(); // the show walks the same list
        return;
    }
    dirs_chdir_library();
    int volume = 0;
    char path[256] = "";
    if (!dirs_choose_folder(&volume, path, batch_message_title, batch_message_prompt))
        return;
    viewer_set_folder(volume, path);
    if (!slideshow_collect())
        return;
    if (extensions[type - 1])
        batch_convert_run(extensions[type - 1]);
    else
        slideshow_free(); // type 2 lists the pictures and converts nothing
}
