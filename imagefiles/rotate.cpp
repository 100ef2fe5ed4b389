// Image rotation (see rotate.h). The read phase copies each source line into the tiles it
// crosses; the write phase builds each destination line from one column of tiles, walked from
// the bottom tile row up. The temporary file is created new ("_" + name, else "_2_" + name, ...),
// so no file of the user's is ever opened for writing, and it is renamed over the source in one
// step, so the source stays whole until the turned picture is complete.
#include "imagefiles/rotate.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/progress.h"
#include "app/shell_services.h"
#include "app/winproc.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/paged_array.h"
#include "core/pages.h"
#include "imagefiles/mif.h"

int rotate_test_stop_line[2] = {-1, -1};

namespace {

constexpr int msg_error_cannot_find = 14;
constexpr int msg_error_not_a_picture = 9;
constexpr int msg_error_cannot_create = 21;
constexpr int msg_error_write = 2;
constexpr int msg_title_rotation = 68;
constexpr int msg_bar_rotation = 340;
constexpr int rotate_work_unit = 1000; // work units a step of the progress bar
constexpr int rotate_temp_tries = 1000;

struct RotateTile {
    int first_col, first_row, last_col, last_row, width, height, record;
};

struct RotateState {
    MifImage *source, *dest;
    int source_fd = -1, dest_fd = -1;
    std::string temp; // the temporary file, once created, relative to the folder
    int volume;
    std::string folder;
    CFicSwap *pool; // "Rotate"
    PagedArraySized *tiles;
    std::vector<RotateTile> table;
    int progress_opened;
    int work;
    RotateGrid grid;
    std::vector<std::uint32_t> line;
};

RotateState rot;
RotateGrid last_grid;

void rotate_error(int text, const char *name) {
    if (name)
        msg_format_error(text, name);
    else
        msg_format_error(text);
    error_show(0);
}

void rotate_work_add(int units) {
    rot.work += units;
    while (rot.work >= rotate_work_unit) {
        rot.work -= rotate_work_unit;
        if (rot.progress_opened)
            progress_set(0, 1);
    }
}

void rotate_cleanup() {
    if (!rot.temp.empty())
        dirs_chdir(rot.volume, rot.folder.c_str());
    if (rot.progress_opened)
        progress_close();
    if (rot.source)
        mif_close(rot.source); // closes its descriptor
    else if (rot.source_fd >= 0)
        ::close(rot.source_fd);
    if (rot.dest)
        mif_close(rot.dest);
    else if (rot.dest_fd >= 0)
        ::close(rot.dest_fd);
    if (!rot.temp.empty())
        ::unlink(rot.temp.c_str());
    if (rot.tiles) {
        try {
            paged_array_destroy(rot.tiles);
        } catch (const std::exception &) {
            // Giving pages back never fails; a corrupt list is left to the provider.
        }
        delete rot.tiles;
    }
    if (rot.pool) {
        try {
            rot.pool->close();
            delete rot.pool;
        } catch (const std::exception &) {
            // Pages still in use: the provider frees the pool at shutdown.
        }
    }
    rot = RotateState{};
}

int rotate_fail() {
    rotate_cleanup();
    return 0;
}

// After every line: one message turn, then the stop test.
bool rotate_stopped(int phase, int lines_done) {
    pump_message();
    if (rotate_test_stop_line[phase] >= 0 && lines_done >= rotate_test_stop_line[phase])
        progress_stop_flag = 1;
    return progress_abort || progress_stop_flag;
}

void rotate_grid_make(int width, int height) {
    RotateGrid &g = rot.grid;
    g.cols = (width + rotate_tile_side - 1) / rotate_tile_side;
    g.rows = (height + rotate_tile_side - 1) / rotate_tile_side;
    g.tiles = g.cols * g.rows;
    g.progress_maximum =
        (int)(((long long)g.cols * height + (long long)g.rows * width + g.tiles * 100LL + 1000) / 1000);
    last_grid = g;
}

// Step 4: the pool, the paged array of tiles and the table, one record a tile.
bool rotate_tiles_make(int width, int height) {
    if (!app_swapper)
        return false;
    rotate_work_add(rotate_work_unit);
    try {
        rot.pool = new CFicSwap(app_swapper, "Rotate");
        rot.tiles = new PagedArraySized;
        paged_array_init_sized(rot.tiles, rot.pool, rotate_tile_bytes);
        for (int i = 0; i < rot.grid.rows; ++i)
            for (int j = 0; j < rot.grid.cols; ++j) {
                RotateTile t;
                t.first_col = j * rotate_tile_side;
                t.first_row = i * rotate_tile_side;
                t.last_col = std::min(t.first_col + rotate_tile_side - 1, width - 1);
                t.last_row = std::min(t.first_row + rotate_tile_side - 1, height - 1);
                t.width = t.last_col - t.first_col + 1;
                t.height = t.last_row - t.first_row + 1;
                t.record = rot.tiles->count;
                if (paged_array_append_sized(rot.tiles).empty())
                    return false;
                rot.table.push_back(t);
                rotate_work_add(100);
            }
    } catch (const std::exception &) {
        return false; // the provider has reported the shortage
    }
    return true;
}

unsigned char *rotate_tile_memory(const RotateTile &t) { return paged_array_at(rot.tiles, t.record).address; }

// Step 5.
bool rotate_read_phase(int width, int height) {
    rot.line.assign((std::size_t)width, 0);
    for (int line = 0; line < height; ++line) {
        mif_read_line(rot.source, rot.line.data(), width); // a short line comes back zero-filled
        int row = rot.source->bottom_up ? height - 1 - line : line;
        int i = row / rotate_tile_side;
        for (int j = 0; j < rot.grid.cols; ++j) {
            const RotateTile &t = rot.table[(std::size_t)(i * rot.grid.cols + j)];
            unsigned char *p = rotate_tile_memory(t) + (std::size_t)(row - t.first_row) * t.width * 3;
            for (int x = t.first_col; x <= t.last_col; ++x, p += 3) {
                std::uint32_t v = rot.line[(std::size_t)x];
                p[0] = (unsigned char)(v >> 16);
                p[1] = (unsigned char)(v >> 8);
                p[2] = (unsigned char)v;
            }
            rotate_work_add(1);
        }
        if (rotate_stopped(0, line + 1))
            return false;
    }
    return true;
}

// "_" + name beside the source, else "_2_" + name, "_3_" + name ...: created new, never opened
// when it exists. -1 when none could be made.
int rotate_temp_create(const std::string &name, mode_t mode) {
    std::size_t slash = name.rfind('/');
    std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    for (int n = 1; n <= rotate_temp_tries; ++n) {
        std::string temp = dir + (n == 1 ? "_" : "_" + std::to_string(n) + "_") + base;
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            rot.temp = temp;
            return fd;
        }
        if (errno != EEXIST) {
            rot.temp = temp;
            return -1;
        }
    }
    rot.temp = dir + "_" + base;
    return -1;
}

// Step 7.
bool rotate_write_phase(int width, int height) {
    rot.line.assign((std::size_t)height, 0);
    for (int l = 0; l < width; ++l) {
        int r = rot.dest->bottom_up ? width - 1 - l : l;
        int j = r / rotate_tile_side;
        int c = 0;
        for (int i = rot.grid.rows - 1; i >= 0; --i) {
            const RotateTile &t = rot.table[(std::size_t)(i * rot.grid.cols + j)];
            const unsigned char *base = rotate_tile_memory(t) + (std::size_t)(r - t.first_col) * 3;
            for (int y = t.height - 1; y >= 0; --y, ++c) {
                const unsigned char *p = base + (std::size_t)y * t.width * 3;
                rot.line[(std::size_t)c] = (std::uint32_t)p[0] << 16 | (std::uint32_t)p[1] << 8 | p[2];
            }
            rotate_work_add(1);
        }
        if (mif_write_line(rot.dest, rot.line.data(), height) != height) {
            rotate_error(msg_error_write, nullptr);
            return false;
        }
        if (rotate_stopped(1, l + 1))
            return false;
    }
    return true;
}

// Step 8: the destination finished and synced, then renamed over the source in one step.
bool rotate_finish(const char *name, int volume, const char *folder) {
    mif_close(rot.source);
    rot.source = nullptr;
    int finished = mif_close(rot.dest); // closes the descriptor
    rot.dest = nullptr;
    rot.dest_fd = -1;
    // The message turns may have moved the current folder; the names are relative to it.
    dirs_chdir(volume, folder);
    int fd = finished ? ::open(rot.temp.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!synced || ::rename(rot.temp.c_str(), name) != 0) {
        rotate_error(msg_error_write, nullptr);
        return false;
    }
    rot.temp.clear();
    return true;
}

} // namespace

RotateGrid rotate_last_grid() { return last_grid; }

int mif_rotate_file(const char *name, int volume, const char *folder) {
    rotate_cleanup();
    last_grid = RotateGrid{};
    if (is_null_word(name) || !dirs_chdir(volume, folder)) {
        rotate_error(msg_error_cannot_find, name ? name : "");
        return 0;
    }
    rot.volume = volume;
    rot.folder = folder;
    rot.source_fd = ::open(name, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (rot.source_fd < 0 || ::fstat(rot.source_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        rotate_error(msg_error_cannot_find, name);
        return rotate_fail();
    }
    rot.source = mif_open_read(nullptr, name, rot.source_fd, volume, folder);
    if (!rot.source) {
        rotate_error(msg_error_not_a_picture, name);
        return rotate_fail();
    }
    int width = rot.source->width, height = rot.source->height;
    if (!progress_open(msg_title_rotation, nullptr))
        return rotate_fail();
    rot.progress_opened = 1;
    rotate_grid_make(width, height);
    progress_bar_init(0, rot.grid.progress_maximum, msg_bar_rotation, 0);
    progress_abort = 0;
    if (!rotate_tiles_make(width, height) || !rotate_read_phase(width, height))
        return rotate_fail();
    dirs_chdir(volume, folder);
    rot.dest_fd = rotate_temp_create(name, st.st_mode & 07777);
    if (rot.dest_fd < 0) {
        rotate_error(msg_error_cannot_create, rot.temp.c_str());
        rot.temp.clear(); // nothing of ours to remove
        return rotate_fail();
    }
    rot.dest =
        mif_create(rot.source->format->name, rot.temp.c_str(), rot.dest_fd, height, width, volume, folder);
    if (!rot.dest) {
        // No writer for this format: the file keeps its form, and its name is the one reported.
        rotate_error(msg_error_cannot_create, name);
        return rotate_fail();
    }
    if (!rotate_write_phase(width, height) || !rotate_finish(name, volume, folder))
        return rotate_fail();
    rotate_cleanup();
    return 1;
}
