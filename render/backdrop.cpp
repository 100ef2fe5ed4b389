// The background (see backdrop.h). State: the settings record and the loaded picture.
#include "render/backdrop.h"
#include "render/backdrop_dialog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <string>

#include "app/progress.h"
#include "app/status.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/fastmath.h"
#include "core/memory.h"
#include "core/msg.h"
#include "imagefiles/mif.h"
#include "platform/files.h"
#include "render/camera.h"
#include "scene/scene_document.h"

BackdropSettings backdrop_settings;
BackdropPicture backdrop_picture;

namespace {
constexpr double backdrop_deg_per_rad = 57.295779515;
constexpr int backdrop_progress_step = 8;

// A descriptor on the path, found without regard to letter case; only regular files open, so a
// FIFO or a device counts as missing and never blocks. -1 when none.
int backdrop_open(const char *path) { return path ? plat_open_regular_nocase(path) : -1; }

void backdrop_error(int text, const char *path) {
    msg_format_error(text, path);
    error_show(0);
}

int backdrop_fail(int text, const char *path) {
    if (text >= 0)
        backdrop_error(text, path);
    backdrop_image_free();
    backdrop_settings.image = 0;
    return 0;
}

// Steps 2 and 3: the path, the file name in the document's folder, then the user's choice.
// -1 when the user cancelled or the chosen path does not fit the record.
int backdrop_find_file() {
    BackdropSettings &b = backdrop_settings;
    int fd = backdrop_open(b.image_path);
    if (fd >= 0)
        return fd;
    const char *slash = std::strrchr(b.image_path, '/');
    const char *name = slash ? slash + 1 : b.image_path;
    if (*name && dirs_chdir_document()) {
        fd = backdrop_open(name);
        if (fd >= 0)
            return fd;
    }
    backdrop_error(backdrop_error_missing, b.image_path);
    char folder[256] = "", chosen[256] = "";
    int volume = 0;
    if (!dirs_choose_file(folder, backdrop_chooser_title, &volume, chosen))
        return -1;
    if (scene_root)
        scene_root->backdrop_located = 1;
    std::string path = std::string(folder) + "/" + chosen;
    if (path.size() >= sizeof b.image_path)
        return -1;
    std::memcpy(b.image_path, path.c_str(), path.size() + 1);
    return backdrop_open(b.image_path);
}

// Step 6: the pool, the rows (all black) and the sizes. 0 when the store cannot take them.
int backdrop_rows_alloc(int width, int height) {
    BackdropPicture &p = backdrop_picture;
    if (!app_swapper)
        return 0;
    p.pool = new CFicSwap(app_swapper, "Bg");
    p.rows = new PagedArraySized;
    paged_array_init_sized(p.rows, p.pool, width * 3);
    for (int y = 0; y < height; ++y) {
        try {
            PagedCursor c = paged_array_append_sized(p.rows);
            if (c.empty())
                return 0;
            std::memset(c.address, 0, (std::size_t)width * 3);
        } catch (const std::exception &) {
            return 0; // the provider has reported the shortage
        }
    }
    p.width = width, p.height = height;
    p.width_d = width, p.height_d = height;
    p.inv_width = 1.0 / width, p.inv_height = 1.0 / height;
    p.base_shift = -width * 0.125;
    return 1;
}

// Step 7: the lines in file order; a short line stays black.
int backdrop_read_rows(MifImage *image, int width, int height) {
    auto *line = static_cast<std::uint32_t *>(mem_alloc(sizeof(std::uint32_t) * (std::size_t)width));
    if (!line)
        return 0;
    for (int i = 0; i < height; ++i) {
        int got = mif_read_line(image, line, width);
        unsigned char *row =
            backdrop_picture.rows
                ? paged_array_at(backdrop_picture.rows, image->bottom_up ? height - 1 - i : i).address
                : nullptr;
        if (row && got >= width)
            for (int x = 0; x < width; ++x) {
                row[3 * x] = (unsigned char)(line[x] >> 16);
                row[3 * x + 1] = (unsigned char)(line[x] >> 8);
                row[3 * x + 2] = (unsigned char)line[x];
            }
        else if (row)
            std::memset(row, 0, (std::size_t)width * 3);
        if ((i + 1) % backdrop_progress_step == 0)
            progress_set(0, backdrop_progress_step);
    }
    mem_free(line);
    return 1;
}
} // namespace

int backdrop_mode() {
    const BackdropSettings &b = backdrop_settings;
    if (b.single_colour)
        return 0;
    if (!b.image)
        return b.exponent == 1.0 ? 1 : 2;
    if (b.mosaic)
        return 5;
    return b.panorama ? 4 : 3;
}

void backdrop_update_orientation() {
    BackdropSettings &b = backdrop_settings;
    const double *v = camera.view_direction;
    double m[16];
    mat4_rotate_axis(v[0], v[1], v[2], (360 - b.rotation_angle) / backdrop_deg_per_rad, m);
    for (int i = 0; i < 3; ++i)
        b.gradient_axis[i] =
            m[i * 4] * b.screen_axis[0] + m[i * 4 + 1] * b.screen_axis[1] + m[i * 4 + 2] * b.screen_axis[2];
}

void backdrop_image_free() {
    BackdropPicture &p = backdrop_picture;
    if (p.rows) {
        try {
            paged_array_destroy(p.rows);
        } catch (const std::exception &) {
            // Giving pages back never fails; a corrupt list is left to the provider.
        }
        delete p.rows;
    }
    if (p.pool) {
        try {
            p.pool->close();
            delete p.pool;
        } catch (const std::exception &) {
            // Pages still in use: the provider frees the pool at shutdown.
        }
    }
    p = BackdropPicture{};
}

void backdrop_reset() {
    backdrop_image_free();
    backdrop_free_buffers();
    backdrop_settings.image = 0;
    backdrop_settings.image_path[0] = 0;
}

const unsigned char *backdrop_picture_row(int y) {
    if (!backdrop_picture.rows)
        return nullptr;
    return paged_array_at(backdrop_picture.rows, y).address;
}

int backdrop_load_image() {
    BackdropSettings &b = backdrop_settings;
    backdrop_image_free();
    if (!b.image_path[0])
        return backdrop_fail(-1, nullptr);
    int fd = backdrop_find_file();
    if (fd < 0)
        return backdrop_fail(-1, nullptr);
    MifImage *image = mif_open_read(nullptr, b.image_path, fd, 0, nullptr);
    if (!image) {
        ::close(fd);
        return backdrop_fail(backdrop_error_unreadable, b.image_path);
    }
    int width = image->width, height = image->height;
    // A row is one paged record: a picture wider than a page cannot be stored.
    if (width <= 0 || height <= 0 || width > backdrop_width_max) {
        mif_close(image);
        return backdrop_fail(backdrop_error_unreadable, b.image_path);
    }
    int own_progress = !progress_window();
    if (own_progress) {
        progress_open(-1, nullptr); // no title: block 0 holds no text 0
        progress_bar_init(0, height, backdrop_progress_message, 0);
    }
    int saved_fatal = mem_fail_fatal;
    mem_fail_fatal = 0; // a picture too large for memory fails like an unreadable one
    int ok = backdrop_rows_alloc(width, height) && backdrop_read_rows(image, width, height);
    mem_fail_fatal = saved_fatal;
    mif_close(image);
    if (own_progress)
        progress_close();
    if (!ok)
        return backdrop_fail(backdrop_error_unreadable, b.image_path);
    backdrop_panorama_prepare();
    b.image = 1;
    backdrop_thumbnail_rebuild();
    status_show_memory();
    return 1;
}
