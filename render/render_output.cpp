// Per-render state and output (see render_output.h). State: the globals and render_out.
#include "render/render_output.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/event_turn.h"
#include "app/menu.h"
#include "app/menu_rules.h"
#include "app/status.h"
#include "app/timers.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/pages.h"
#include "imagefiles/mif.h"
#include "library/browser.h"
#include "materials/material_table.h"
#include "render/render_progress.h"
#include "render/render_still.h"
#include "render/shade.h"

// Writes the picture of a final render line by line into its file and carries the good lines of an
// interrupted file over into a new one. For a resume, render_resume_check counts the complete
// lines, render_output_create moves the old file aside, render_copy_kept_lines writes those lines
// first, render_write_line appends the rest and render_output_close settles both files. The order
// matters because these steps pass the line count and the aside name to each other through
// render_out. The remaining functions set up and put back what a render changes: the camera
// region, the shading switches, the material marks and the page pool.
constexpr int text_resuming = 184;
constexpr int text_output_title = 185;
constexpr int error_write = 2;
constexpr int error_unreadable = 9;
constexpr int error_create = 21;
constexpr int error_other_size = 69;

int final_render_active = 0;
int render_bottom_up_output = 0;
int render_abort = 0;
MifImage *render_output_image = nullptr;
CFicSwap *render_pool = nullptr;

RenderOutputState render_out = [] {
    RenderOutputState s{};
    // Set by hand because the zero of an empty state would read as a resume, and
    // render_output_create would then rename an existing file.
    s.kept_lines = -1;
    return s;
}();

// The output folder of the open output, for the close.
static struct {
    int volume;
    char folder[256];
} output_folder;

// A null text becomes an empty one, and a text that is too long is cut, so the fixed buffers stay
// terminated.
static void copy_text(char *out, std::size_t size, const char *text) {
    std::snprintf(out, size, "%s", text ? text : "");
}

static void show_error_path(int text, const char *path) {
    msg_format_error(text, path);
    error_show(0);
}

static void show_error(int text) {
    msg_format_error(text);
    error_show(0);
}

// The extension of a path from its last "." (none: "").
static std::string path_extension(const char *path) {
    const char *dot = std::strrchr(path, '.');
    const char *slash = std::strrchr(path, '/');
    // A dot before the last slash belongs to a folder: "v1.2/pic" has no extension.
    if (!dot || (slash && slash > dot))
        return "";
    return dot;
}

// "old" + extension when free, else the first free "old#N" + extension.
static void aside_name(const char *path, char *out, std::size_t size) {
    std::string ext = path_extension(path);
    // A file without an extension is given one here, so that open_kept can later read the aside
    // file by its name alone.
    if (ext.empty())
        ext = ".tga";
    std::string name = "old" + ext;
    // With old.png and old#2.png present, a.png is moved to old#3.png.
    for (int n = 2; file_exists(name.c_str()); ++n)
        name = "old#" + std::to_string(n) + ext;
    copy_text(out, size, name.c_str());
}

// ---- output ----

int render_output_create(const char *path, int volume, const char *folder, const char *display_name,
                         const char *keyword, int *extra) {
    dirs_chdir(volume, folder);
    // The names are relative to this folder, and render_output_close renames and deletes by name,
    // so it has to return here first.
    output_folder.volume = volume;
    copy_text(output_folder.folder, sizeof output_folder.folder, folder);
    render_out.lines_written = 0;
    render_out.write_error = 0;
    if (render_out.kept_lines != -1) {
        // This has to happen before the open below, which does not truncate: it would otherwise
        // reopen the interrupted file that the kept lines are still to be read from.
        aside_name(path, render_out.old_name, sizeof render_out.old_name);
        if (std::rename(path, render_out.old_name) != 0) {
            // Without the aside file there is nothing to copy: render afresh.
            render_out.old_name[0] = 0;
            render_out.kept_lines = -1;
        }
    }
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd == -1) {
        show_error_path(error_create, path);
        if (extra)
            *extra = -1;
        return 0;
    }
    copy_text(render_out.output_path, sizeof render_out.output_path, path);
    msg_format(text_output_title, display_name ? display_name : path, camera.region.width,
               render_out.output_height);
    // Copied at once, because msg_buffer is shared and the next formatted message replaces its
    // text.
    copy_text(render_out.title, sizeof render_out.title, msg_buffer);
    // The writers recognise their files by extension; a name without one (output type 8) is
    // offered to them as a Targa name, while the descriptor writes the file of the real name.
    std::string probe_name = path;
    if (path_extension(path).empty())
        probe_name += ".tga";
    MifImage *image = mif_create(keyword, probe_name.c_str(), fd, camera.region.width,
                                 render_out.output_height, 0, nullptr);
    if (!image) {
        render_bottom_up_output = 0;
        render_out.open = 0;
        if (extra)
            *extra = -1;
        // No image took over the descriptor, so it is closed here.
        close(fd);
        show_error_path(error_create, path);
        return 0;
    }
    render_output_image = image;
    // The line order is known only from the created image, so code that depends on the flag, such
    // as render_progress_line_reset, has to run after this.
    render_bottom_up_output = image->bottom_up;
    render_out.open = 1;
    render_out.extended = image->format->extended_pixels ? image->format->extended_pixels() : 0;
    if (extra)
        *extra = render_out.extended;
    return 1;
}

// An interrupted output for reading; a name without an extension is read as a Targa file (the
// only writer such names get).
static MifImage *open_kept(const char *path) {
    if (!path_extension(path).empty())
        return mif_open_read(nullptr, path, -1, 0, nullptr);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        return nullptr;
    std::string probe_name = std::string(path) + ".tga";
    MifImage *image = mif_open_read(nullptr, probe_name.c_str(), fd, 0, nullptr);
    // Without an image nothing else holds the descriptor, so it is closed here.
    if (!image)
        close(fd);
    return image;
}

// A JPEG output cannot be resumed: a cut JPEG file decodes as a whole picture.
static bool resumable_path(const char *path) {
    std::string ext = path_extension(path);
    return strcasecmp(ext.c_str(), ".jpg") != 0 && strcasecmp(ext.c_str(), ".jpeg") != 0;
}

// Reads the old file until a line comes back short and decides by the number of whole lines. In a
// 480-line picture cut inside its 201st line, n ends at 200, so kept_lines becomes 200 and
// seed_line receives the 200th line. When not even one line is whole, kept_lines is left as it
// was.
int render_resume_check(int quiet, const char *path, int volume, const char *folder) {
    if (!path || !*path || !render_out.resume)
        return 1;
    dirs_chdir(volume, folder);
    if (!file_exists(path))
        return 1;
    if (!resumable_path(path))
        return 0;
    MifImage *old = open_kept(path);
    if (!old) {
        if (!quiet)
            show_error_path(error_unreadable, path);
        // Nothing can be kept from an unreadable file, but the picture can still be rendered,
        // hence 1.
        return 1;
    }
    int width = camera.region.width, height = camera.region.height;
    if (old->width != width || old->height != height) {
        if (!quiet)
            show_error(error_other_size);
        mif_close(old);
        return 0;
    }
    std::vector<std::uint32_t> line((std::size_t)width), last((std::size_t)width);
    int n = 0;
    while (n < height) {
        // Either sign of a cut line ends the count: fewer pixels than the width, or the short-read
        // flag of the reader.
        if (mif_read_line(old, line.data(), width) < width || (old->flags & mif_short_read))
            break;
        // The swap keeps the newest whole line in last, while the next read, which may be a
        // partial one, overwrites only line.
        last.swap(line);
        ++n;
    }
    mif_close(old);
    if (n == height) {
        render_out.kept_lines = height;
        return 0;
    }
    if (n > 0) {
        msg_format(text_resuming, path);
        status_show_pending(0, 0, 1);
        render_out.kept_lines = n;
        // An earlier resume may have left a line of another width, so the buffer is made anew.
        delete[] render_out.seed_line;
        render_out.seed_line = new unsigned[(std::size_t)width];
        std::memcpy(render_out.seed_line, last.data(), sizeof(unsigned) * (std::size_t)width);
    }
    return 1;
}

void render_kept_lines_clear() {
    render_out.kept_lines = -1;
    delete[] render_out.seed_line;
    // The null lets this be called again without a second delete, and tells render_copy_kept_lines
    // that there is no seed to refresh.
    render_out.seed_line = nullptr;
}

int render_has_kept_lines() { return render_out.kept_lines != -1; }

// Copies in file order and feeds the progress window as rendered lines do, so the kept part shows
// there too. Every early return sets copy_interrupted, by which render_output_close knows that the
// new file does not yet hold all the kept lines.
int render_copy_kept_lines(int volume, const char *folder) {
    dirs_chdir(volume, folder);
    MifImage *old = open_kept(render_out.old_name);
    if (!old) {
        render_out.copy_interrupted = 1;
        return 0;
    }
    int width = camera.region.width;
    std::vector<std::uint32_t> line((std::size_t)width);
    for (int i = 0; i < render_out.kept_lines; ++i) {
        mif_read_line(old, line.data(), width);
        if (mif_write_line(render_output_image, line.data(), width) < width) {
            render_progress_close();
            show_error(error_write);
            mif_close(old);
            render_out.copy_interrupted = 1;
            return 0;
        }
        render_out.lines_written++;
        // Events run before render_abort is tested, since the window's close box and Escape set it
        // from their callbacks.
        timer_run_due();
        ctl_event_loop();
        if (render_abort) {
            mif_close(old);
            render_out.copy_interrupted = 1;
            return 0;
        }
        render_progress_feed(line.data(), width, 0);
        if (i == render_out.kept_lines - 1 && render_out.seed_line)
            std::memcpy(render_out.seed_line, line.data(), sizeof(unsigned) * (std::size_t)width);
    }
    mif_close(old);
    render_out.copy_interrupted = 0;
    return 1;
}

int render_write_line(const void *pixels, int count, int wide) {
    if (!render_output_image)
        return 0;
    // A short write leaves lines_written unchanged, so the count covers only lines that were
    // written whole.
    if (mif_write_line(render_output_image, static_cast<const std::uint32_t *>(pixels), count) < count) {
        render_out.write_error = 1;
        show_error(error_write);
        return 0;
    }
    render_out.lines_written++;
    if (render_out.lines_written % 32 == 0 && !disk_space_check()) {
        render_out.write_error = 1;
        return 0;
    }
    render_progress_feed(pixels, count, wide);
    return 1;
}

int render_lines_written() { return render_out.lines_written; }

// Closes the image before either file is renamed or deleted. With no output open, finished stays 1
// and only the resume state is settled.
int render_output_close() {
    int finished = 1;
    bool known = false;
    char name[256] = {};
    if (render_out.open && render_output_image) {
        copy_text(name, sizeof name, render_out.output_path);
        finished = mif_close(render_output_image);
        render_output_image = nullptr;
        render_out.open = 0;
        known = true;
    }
    dirs_chdir(output_folder.volume, output_folder.folder);
    if (render_out.kept_lines != -1) {
        if (render_out.old_name[0]) {
            // After a copy that was cut short the new file holds fewer lines than the old one, so
            // it is removed and the old file gets its name back. After a full copy the aside file
            // has served its purpose and is deleted.
            if (render_out.copy_interrupted && known) {
                if (file_exists(name))
                    unlink(name);
                std::rename(render_out.old_name, name);
            } else if (file_exists(render_out.old_name)) {
                unlink(render_out.old_name);
            }
        }
        render_out.old_name[0] = 0;
        render_out.copy_interrupted = 0;
        // Back to -1, or the next output would be taken for a resume as well.
        render_kept_lines_clear();
    }
    if (!finished) {
        render_out.write_error = 1;
        show_error(error_write);
        return 0;
    }
    return 1;
}

int render_unique_output_name(char *name, int keep_extension) {
    if (!file_exists(name))
        return 0;
    std::string base, ext;
    if (render_out.unique_valid && std::strcmp(name, render_out.unique_base) == 0) {
        base = render_out.unique_base;
        ext = render_out.unique_extension;
    } else {
        const char *dot = std::strrchr(name, '.');
        base = dot ? std::string(name, (std::size_t)(dot - name)) : std::string(name);
        ext = dot ? dot : "";
        copy_text(render_out.unique_base, sizeof render_out.unique_base, base.c_str());
        copy_text(render_out.unique_extension, sizeof render_out.unique_extension, ext.c_str());
        render_out.unique_valid = 1;
    }
    // An earlier number is dropped so that numbers do not pile up: pic#2 is searched again as pic,
    // not as pic#2#2. Anything after the first # goes with it.
    std::size_t hash = base.find('#');
    if (hash != std::string::npos)
        base.resize(hash);
    // The files are looked for with the extension; without keep extension the name loses it.
    std::string candidate = base;
    for (int n = 2; file_exists((candidate + ext).c_str()); ++n)
        candidate = base + "#" + std::to_string(n);
    if (keep_extension)
        candidate += ext;
    // The caller's buffer must hold 256 bytes, since that is the size assumed here.
    copy_text(name, 256, candidate.c_str());
    return 1;
}

void render_close_all() {
    render_output_close();
    render_progress_close();
}

// ---- per-render operations ----

void render_region_save() {
    // There is one saved copy only: a second save before the restore would replace the user's
    // region with the cleared one.
    render_out.saved_crop = camera.crop;
    render_out.saved_region = camera.region;
    camera.crop = 0;
    camera.region = RenderRegion{};
}

void render_region_restore() {
    camera.crop = render_out.saved_crop;
    camera.region = render_out.saved_region;
}

void render_set_size(int width, int height) {
    // With a crop the region already has its own size, so both arguments are ignored and the
    // output takes the region's height.
    if (!camera.crop) {
        camera.region.width = width;
        camera.region.height = height;
        render_out.output_height = height;
    } else {
        render_out.output_height = camera.region.height;
    }
}

void render_size_store(int width, int height) {
    still_settings.width = width;
    still_settings.height = height;
}

// A second call with the same two variables puts both sides back as they were.
void render_size_swap(int *width, int *height) {
    int w = still_settings.width, h = still_settings.height;
    still_settings.width = *width;
    still_settings.height = *height;
    *width = w;
    *height = h;
}

void render_pool_open() {
    if (!render_pool)
        render_pool = new CFicSwap(app_swapper, "Render");
}

void render_free_buffers() {
    // The progress line store lives in this pool, so it is destroyed before the pool is closed and
    // deleted.
    render_progress_free();
    if (render_pool) {
        render_pool->close();
        delete render_pool;
        render_pool = nullptr;
    }
    render_bottom_up_output = 0;
}

// Billboard materials keep 0x10 whatever the switches: their cut-out texels must show what lies
// behind them, or a billboard renders as an opaque rectangle.
void render_mark_transparent_materials() {
    for (int i = 0; i < material_table.count; ++i) {
        MaterialFlags flags = material_flags(i);
        if (flags & material_flag_billboard)
            continue;
        // Cleared first, so that a mark made under earlier switch settings does not survive.
        material_clear_flags(i, material_flag_seethrough);
        // With both switches on, a transparent and refractive material stays unmarked; turning ray
        // tracing off marks it, and turning transparency off unmarks it again.
        if (render_switch_transparency && (flags & material_flag_transparent) &&
            !((flags & material_flag_refractive) && render_switch_ray_tracing))
            material_set_flags(i, material_flag_seethrough);
    }
}

void render_shading_switches_keep() {
    render_out.switch_copy[0] = preview_options[0];
    render_out.switch_copy[1] = preview_options[1];
}

// Takes over one changed switch per call. When both differ, the second is still different at the
// next call, which then returns 1 as well.
int render_shading_switches_apply() {
    for (int k = 0; k < 2; ++k) {
        if (preview_options[k] != render_out.switch_copy[k]) {
            preview_options[k] = render_out.switch_copy[k];
            render_switch_ray_tracing = preview_options[0];
            render_switch_transparency = preview_options[1];
            return 1;
        }
    }
    return 0;
}

void render_shading_switch_set(int which, int value) {
    if (which != 0 && which != 1)
        return;
    render_out.switch_copy[which] = value;
    // While a render runs only the copy changes, and render_shading_switches_apply finds the
    // difference and takes it over. With no render running the option changes at once.
    if (!final_render_active && !render_still_running)
        preview_options[which] = value;
    menu_update_preview_checks();
}

void render_end() {
    menu_update_all();
    final_render_active = 0;
    // The flag and the region are put back before camera_setup, which would otherwise set the view
    // up for the finished render.
    render_bottom_up_output = 0;
    render_region_restore();
    camera_update_aspect();
    camera_setup(0);
    browser_thaw();
    render_out.resume = 0;
}
