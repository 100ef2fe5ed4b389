// The picture viewer and the slide show (see viewer.h). State: the viewer slots and the slide-show
// record, below. A viewer reads its picture into a block of its own for each draw, so painting a
// viewer never touches the slide list or the shared buffer that a running show, a conversion or
// a movie builder walks while it pumps messages.
#include "app/viewer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/batch_convert.h"
#include "app/draw.h"
#include "app/itf_reader.h"
#include "app/sysdialogs.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/msg.h"
#include "core/strings.h"
#include "imagefiles/mif.h"
#include "materials/texture.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/message_box.h"
#include "preview/preview_window.h"

// A slot is taken exactly while its window pointer is set: viewer_open stores it last and
// viewer_close clears it first. The slot's index also fixes the window id, so open viewers never
// share one.
PictureViewer picture_viewers[viewer_slots];
void (*slideshow_turn_observer)() = nullptr;
// The values follow the member order of SlideShowState, so a member added or moved in the header
// shifts them. The 5 is the delay in seconds.
SlideShowState slideshow = {nullptr, 0,       0, {0, {}}, nullptr, 0, nullptr, 0, 0,  0,
                            0,       nullptr, 0, 0,       0,       0, 5,       0, {}, 0};

constexpr int viewer_message_title = 217;
constexpr int slideshow_message_title = 337, slideshow_message_prompt = 338;
constexpr int error_no_picture = 75;
constexpr int slideshow_list_step = 50;
constexpr int key_escape = 27, key_return = 13, key_down = 258, key_up = 259, key_left = 260, key_right = 261,
              key_page_down = 338, key_page_up = 339;

// ---- Reading pictures ---------------------------------------------------------------------------

// A trial allocation: a picture too large to hold is unreadable, never the program's end.
static std::uint32_t *viewer_try_alloc(std::size_t pixels) {
    // The flag is shared by the whole memory layer, so its old value is put back right after this
    // one call and other allocations keep the behaviour they had.
    int saved = mem_fail_fatal;
    mem_fail_fatal = 0;
    auto *block = (std::uint32_t *)mem_alloc(pixels * sizeof(std::uint32_t));
    mem_fail_fatal = saved;
    return block;
}

// Reads folder/file into *block, grown to the picture when it is smaller (*capacity pixels).
// The pixels, top row first, or null.
static std::uint32_t *viewer_read(const char *folder, const char *file, std::uint32_t **block,
                                  std::size_t *capacity, int *width, int *height) {
    // The sizes are zeroed first, so that every failing return below leaves the caller with 0 x 0
    // beside the null.
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    // The file is opened by its bare name, so its folder has to be made current first. A null or
    // empty folder reads from whatever folder is current.
    if (!file || !file[0] || (folder && folder[0] && !dirs_chdir(0, folder)))
        return nullptr;
    int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    MifImage *image = mif_open_read(nullptr, file, fd, 0, nullptr);
    // Until the image is open the descriptor belongs to this function and is closed here; after
    // that mif_close alone ends the reading.
    if (!image) {
        ::close(fd);
        return nullptr;
    }
    std::size_t count = (std::size_t)image->width * (std::size_t)image->height;
    if (count > *capacity) {
        // The new block is had before the old one is freed, so a failure leaves the caller's block
        // and capacity as they were. Nothing is copied over, since the whole picture is read into
        // the block anyway.
        std::uint32_t *grown = viewer_try_alloc(count);
        if (!grown) {
            mif_close(image);
            return nullptr;
        }
        mem_free(*block);
        *block = grown;
        *capacity = count;
    }
    mif_read_line(image, *block, (int)count);
    if (image->bottom_up)
        image_flip_rows(*block, image->width, image->height);
    if (width)
        *width = image->width;
    if (height)
        *height = image->height;
    mif_close(image);
    return *block;
}

// May replace slideshow.buffer, so pixels from an earlier load, slideshow.pixels included, must
// not be used after this call.
std::uint32_t *image_load_pixels(const char *file, int *width, int *height) {
    int w = 0, h = 0;
    std::uint32_t *pixels =
        viewer_read(slideshow.folder.path, file, &slideshow.buffer, &slideshow.buffer_pixels, &w, &h);
    if (width)
        *width = w;
    if (height)
        *height = h;
    return pixels;
}

std::uint32_t *image_load_pixels(int index, int *width, int *height) {
    // An index outside the list is answered like an unreadable file, with 0 x 0 and null, so an
    // empty list needs no special case in the caller.
    if (index < 0 || index >= slideshow.count) {
        if (width)
            *width = 0;
        if (height)
            *height = 0;
        return nullptr;
    }
    return image_load_pixels(slideshow.names[index], width, height);
}

// A null path is stored as an empty one, which slideshow_collect treats as a folder without
// pictures. The slide list of the former folder stays until the next collect.
void viewer_set_folder(int volume, const char *path) {
    slideshow.folder.volume = volume;
    str_copy_bounded(slideshow.folder.path, path ? path : "", sizeof slideshow.folder.path);
}

const FolderRef &viewer_folder() { return slideshow.folder; }

// ---- Viewers ------------------------------------------------------------------------------------

static PictureViewer *viewer_of(const WindowRecord *window) {
    // Free slots hold a null window, so a null argument has to be refused or it would match the
    // first of them.
    for (PictureViewer &v : picture_viewers) {
        if (window && v.window == window)
            return &v;
    }
    return nullptr;
}

// Reads the file again on every paint and keeps no pixels between paints. When the file can no
// longer be read, nothing is drawn.
static void viewer_draw(WindowRecord *window) {
    PictureViewer *v = viewer_of(window);
    if (!v)
        return;
    // Starting with no block and capacity 0 makes viewer_read allocate one of the picture's size,
    // which lives only until the end of this paint.
    std::uint32_t *block = nullptr;
    std::size_t capacity = 0;
    int w = 0, h = 0;
    std::uint32_t *pixels = viewer_read(v->folder, v->file, &block, &capacity, &w, &h);
    if (pixels) {
        const std::uint32_t *shown = pixels;
        int sw = w, sh = h;
        // The slot holds the size chosen when the viewer opened. It differs from the file's when
        // the picture was scaled to fit, or when the file was replaced by one of another size
        // since.
        if (w != v->width || h != v->height) {
            sw = v->width, sh = v->height;
            shown = image_resample(pixels, w, h, &sw, &sh);
        }
        if (shown) {
            win_set_current(window);
            gr_move_to(0, 0);
            gr_blit_dib(sw, sh, shown);
        }
    }
    mem_free(block);
}

void viewer_close(WindowRecord *window) {
    PictureViewer *v = viewer_of(window);
    if (!v)
        return;
    // The slot is freed before the window closes, so a draw or close callback that arrives during
    // win_close finds no viewer and returns.
    v->window = nullptr;
    win_close(window);
}

static int viewer_key(WindowRecord *window, int key) {
    // The key sequence hook sees the key first, and Escape closes the viewer only when the hook
    // did not take it. The window record must not be used after that close.
    int taken = key_sequence_hook(key);
    if (!taken && key == key_escape)
        viewer_close(window);
    return taken;
}

// The largest side a viewer may have: the screen class, but never more than the real screen.
static int viewer_limit(int size_class, int screen) { return std::min(size_class, screen) - 50; }

WindowRecord *viewer_open(int format, const char *file, const char *folder) {
    PictureViewer *slot = nullptr;
    for (PictureViewer &v : picture_viewers) {
        if (!v.window) {
            slot = &v;
            break;
        }
    }
    if (!slot || !file)
        return nullptr;
    // mif_get_size is given the bare file name, so the folder has to be current before the size is
    // asked for.
    if (folder && folder[0] && !dirs_chdir(0, folder))
        return nullptr;
    std::int32_t width = 0, height = 0;
    if (!mif_get_size(nullptr, file, -1, 0, nullptr, &width, &height) || width < 1 || height < 1)
        return nullptr;
    char title[600];
    std::snprintf(title, sizeof title, "%s : %d x %d", file, width, height);
    PlatScreen screen = plat_screen();
    // The products below are made in long long, as a side times a limit can exceed an int.
    long long w = width, h = height;
    int limit_w = viewer_limit(screen_width_class(), screen.width);
    int limit_h = viewer_limit(screen_height_class(), screen.height);
    // The width is fitted first and the height then, each step keeping the proportions. With
    // limits 974 x 718, a 4000 x 3000 picture becomes 974 x 730 and then 957 x 718. The lower
    // bound of 1 keeps a very thin picture visible: 10000 x 1 would otherwise get height 0.
    if (w > limit_w) {
        h = std::max(1LL, h * limit_w / w);
        w = limit_w;
    }
    if (h > limit_h) {
        w = std::max(1LL, w * limit_h / h);
        h = limit_h;
    }
    int index = (int)(slot - picture_viewers);
    str_copy_bounded(slot->file, file, sizeof slot->file);
    str_copy_bounded(slot->folder, folder ? folder : "", sizeof slot->folder);
    slot->format = format;
    slot->width = (int)w;
    slot->height = (int)h;
    WindowRecord *window = win_open(viewer_window_base + index, -1, -1, (int)w, (int)h, PLAT_KIND_CAPTIONED,
                                    title, 0, 0, viewer_draw, viewer_close, nullptr, nullptr, nullptr);
    // On failure the slot stays free, because its window is still null; the fields written above
    // are overwritten by the next open.
    if (!window)
        return nullptr;
    win_set_key_callback(window, viewer_key);
    // Until this is stored viewer_of cannot find the slot, so a paint during win_open draws
    // nothing. The direct draw below shows the picture for the first time.
    slot->window = window;
    viewer_draw(window);
    return window;
}

void viewer_open_dialog() {
    // Looks for a slot before the chooser opens, so that nobody picks a file that could not be
    // shown.
    bool free_slot = false;
    for (PictureViewer &v : picture_viewers)
        free_slot = free_slot || !v.window;
    if (!free_slot)
        return;
    char folder[256] = "", name[256] = "";
    int volume = 0;
    if (!dirs_choose_file(folder, viewer_message_title, &volume, name))
        return;
    viewer_open(0, name, folder);
}

// ---- The slide list -----------------------------------------------------------------------------

static void slideshow_free_names() {
    // Frees the names before the array that holds them. With count and capacity back at 0,
    // slideshow_add starts growing from nothing; the shared pixel buffer is left alone.
    for (int i = 0; i < slideshow.count; ++i)
        mem_free(slideshow.names[i]);
    slideshow.names = (char **)mem_free(slideshow.names);
    slideshow.count = slideshow.capacity = 0;
}

void slideshow_free() {
    slideshow_free_names();
    slideshow.buffer = (std::uint32_t *)mem_free(slideshow.buffer);
    slideshow.buffer_pixels = 0;
    // The pixels point into the buffer just freed, so they go with it. Folder, delay and caption
    // mode survive for the next show.
    slideshow.pixels = nullptr;
}

static void slideshow_add(const char *name) {
    // The array grows in steps rather than per name: 120 files take three allocations, for 50, 100
    // and 150 pointers.
    if (slideshow.count == slideshow.capacity) {
        slideshow.capacity += slideshow_list_step;
        slideshow.names =
            (char **)mem_realloc(slideshow.names, (std::size_t)slideshow.capacity * sizeof(char *));
    }
    // The list owns a copy of its own, terminator included, because the name passed in points into
    // the path of the enumeration.
    std::size_t length = std::strlen(name);
    auto *copy = (char *)mem_alloc(length + 1);
    std::memcpy(copy, name, length + 1);
    slideshow.names[slideshow.count++] = copy;
}

static int slideshow_collect_one(const char *path, void *) {
    // Only the part after the last slash is kept, since all later reading and deleting works by
    // bare name inside the viewer's folder.
    const char *slash = std::strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    if (filetypes_match(name))
        slideshow_add(name);
    return 1;
}

int slideshow_collect() {
    // The old list goes first, so that collecting twice does not list files twice.
    slideshow_free_names();
    if (slideshow.folder.path[0])
        dir_enumerate_files(slideshow.folder.path, slideshow_collect_one, nullptr, 0);
    if (slideshow.count == 0) {
        msg_format_error(error_no_picture);
        error_show(0);
        return 0;
    }
    return 1;
}

int slideshow_scan_sizes() {
    // Without the folder none of the bare names can be reached, so the whole list is dropped.
    if (!dirs_chdir(0, slideshow.folder.path)) {
        slideshow_free_names();
        return 0;
    }
    int kept = 0;
    std::size_t largest = 0;
    slideshow.largest_width = slideshow.largest_height = 0;
    // Compacts the list in place. kept never runs ahead of i, so no name is overwritten before it
    // was looked at. With A, B, C and an unreadable B, B is freed, C moves to index 1 and count
    // becomes 2.
    for (int i = 0; i < slideshow.count; ++i) {
        std::int32_t w = 0, h = 0;
        if (!mif_get_size(nullptr, slideshow.names[i], -1, 0, nullptr, &w, &h) || w < 1 || h < 1) {
            mem_free(slideshow.names[i]);
            continue;
        }
        // Largest width and height may come from different pictures, while the buffer needs the
        // largest product. Pictures of 100 x 900 and 800 x 200 give 800 and 900 here, but a buffer
        // of 160000 pixels.
        slideshow.largest_width = std::max(slideshow.largest_width, (int)w);
        slideshow.largest_height = std::max(slideshow.largest_height, (int)h);
        largest = std::max(largest, (std::size_t)w * (std::size_t)h);
        slideshow.names[kept++] = slideshow.names[i];
    }
    slideshow.count = kept;
    // strcmp compares characters and not numbers, so "pic10" comes before "pic2".
    std::sort(slideshow.names, slideshow.names + kept,
              [](const char *a, const char *b) { return std::strcmp(a, b) < 0; });
    if (kept == 0)
        return 0;
    if (largest > slideshow.buffer_pixels) {
        // A buffer that cannot be had now is grown picture by picture as they load.
        if (std::uint32_t *grown = viewer_try_alloc(largest)) {
            // The old contents are not kept, and pixels is cleared because it pointed into the
            // freed block.
            mem_free(slideshow.buffer);
            slideshow.buffer = grown;
            slideshow.buffer_pixels = largest;
            slideshow.pixels = nullptr;
        }
    }
    return 1;
}

void slideshow_delete_files() {
    // When the folder cannot be entered nothing may be deleted, as the bare names would then mean
    // files of another folder. The list itself is not changed by the deleting.
    if (!dirs_chdir(0, slideshow.folder.path))
        return;
    for (int i = 0; i < slideshow.count; ++i)
        file_delete(slideshow.names[i]);
}

void slideshow_set_delay(int seconds) {
    // 0 is accepted: such a slide lasts until the clock reaches the next whole second.
    if (seconds >= 0)
        slideshow.delay = seconds;
}

void slideshow_set_caption_mode(int mode) {
    if (mode >= 0)
        slideshow.caption_mode = mode;
}

// ---- The show -----------------------------------------------------------------------------------

static FontEntry *slideshow_font() {
    // The font of style 0 is preferred and font 0 is the fallback. The caller tests the result for
    // null and then draws no text.
    ItfStyle *style = itf_style_get(0);
    if (style && style->font)
        return style->font;
    return itf_font_get(0);
}

static void slideshow_draw(WindowRecord *window) {
    // During win_open the record is not yet stored in slideshow.window, so a draw at that time is
    // ignored.
    if (!window || window != slideshow.window)
        return;
    PlatScreen screen = plat_screen();
    win_raise(window);
    win_activate(window);
    win_set_current(window);
    // The whole port is blackened first, or the edges of a larger slide would remain around a
    // smaller one.
    gr_fill_port(tes_color(0x000000));
    if (slideshow.pixels) {
        // The picture is centred unscaled: 1000 pixels on a 1920 screen start at 460. One larger
        // than the screen starts at 0.
        gr_move_to(std::max(0, (screen.width - slideshow.width) / 2),
                   std::max(0, (screen.height - slideshow.height) / 2));
        gr_blit_dib(slideshow.width, slideshow.height, slideshow.pixels);
    }
    FontEntry *font = slideshow_font();
    gr_set_color(tes_color(0xFFFFFF));
    if (slideshow.caption_mode && font) {
        // Mode 1 puts the caption at 20; any other non-zero mode puts it 5 pixels above the
        // bottom, at 1059 for a screen height of 1080 and a font height of 16.
        int y = slideshow.caption_mode == 1 ? 20 : screen.height - font->height - 5;
        gr_move_to(0, y);
        gr_draw_text_in_box(slideshow.caption, font, screen.width, font->height, 1, 0);
    }
    if (slideshow.paused && font) {
        gr_move_to(0, 0);
        gr_draw_text_in_box("P", font, -1, -1, 2, 0);
    }
}

// The keys that move on or stop only set flags. slideshow_hold sees them once its pump_message
// returns, and next_now has a reversed sense there: 0 ends the slide.
int slideshow_key(WindowRecord *window, int key) {
    switch (key) {
    case key_return:
    case key_down:
    case key_right:
    case key_page_down:
        slideshow.next_now = 0;
        return 1;
    case key_up:
    case key_left:
    case key_page_up:
        // Holds for one step, as the next slide that can be shown clears it again.
        slideshow.backwards = 1;
        slideshow.next_now = 0;
        return 1;
    case key_escape:
        // The window and the list are released by slideshow_run after its loop, not here, because
        // this runs inside its message pump.
        slideshow.running = 0;
        slideshow.next_now = 0;
        return 1;
    case ' ':
    case 'P':
    case 'p':
        if (slideshow.paused) {
            // Leaving the pause moves on to the next slide at once.
            slideshow.paused = 0;
            slideshow.next_now = 0;
        } else {
            slideshow.paused = 1;
        }
        slideshow_draw(window);
        return 1;
    case '+':
        // slideshow_hold reads the delay on each turn, so a change already counts for the slide on
        // screen.
        slideshow.delay++;
        return 1;
    case '-':
        slideshow.delay = std::max(0, slideshow.delay - 1);
        return 1;
    case 'V':
    case 'v':
        slideshow.caption_mode = (slideshow.caption_mode + 1) % 3;
        slideshow_draw(window);
        return 1;
    default:
        return key_sequence_hook(key);
    }
}

static void slideshow_load(int index) {
    slideshow.current = index;
    slideshow.pixels = image_load_pixels(index, &slideshow.width, &slideshow.height);
}

// One slide: shown until a key moves on, or, unless paused, until more whole seconds than the
// delay have passed. The wait sleeps on the event source until the next event or the deadline.
static void slideshow_hold() {
    // Time is counted in whole seconds. A slide begun at 10.9 s with delay 5 has start 10 and ends
    // at 16.0 s, when 16 - 10 first exceeds 5.
    long long start = plat_clock_ms() / 1000;
    // This branch leaves backwards as it was, so a step back passes over a missing file and goes
    // on backwards.
    if (!slideshow.pixels) {
        // A file that went away since the scan: its empty slide is passed over, without spinning.
        pump_message();
        if (slideshow_turn_observer)
            slideshow_turn_observer();
        plat_wait_event(100);
        return;
    }
    std::snprintf(slideshow.caption, sizeof slideshow.caption, "%s : %d x %d",
                  slideshow.names[slideshow.current], slideshow.width, slideshow.height);
    slideshow_draw(slideshow.window);
    slideshow.next_now = 1;
    slideshow.backwards = 0;
    for (;;) {
        // Messages handled in the last turn may have changed the current port or the active
        // window, so both are claimed again on every turn.
        if (slideshow.window) {
            win_set_current(slideshow.window);
            win_activate(slideshow.window);
        }
        pump_message();
        if (slideshow_turn_observer)
            slideshow_turn_observer();
        // Tested right after the pump, since the key callback running inside it changes these
        // flags.
        if (!slideshow.next_now || !slideshow.running)
            return;
        long long now_ms = plat_clock_ms();
        if (!slideshow.paused && now_ms / 1000 - start > slideshow.delay)
            return;
        // The first millisecond of the second that ends the slide; while paused, a second at most.
        long long deadline = (start + slideshow.delay + 1) * 1000;
        long long wait = slideshow.paused ? 1000 : std::clamp(deadline - now_ms, 1LL, 1000LL);
        plat_wait_event((int)wait);
    }
}

static void slideshow_run() {
    // The scan comes before the window, so a folder without readable pictures never blanks the
    // screen.
    if (!slideshow_scan_sizes()) {
        slideshow_free();
        return;
    }
    if (slideshow.window)
        win_close(slideshow.window);
    PlatScreen screen = plat_screen();
    // The absolute flag makes win_open take 0, 0 as it stands. Without it the margin would push
    // the window in from the corner.
    slideshow.window = win_open(slideshow_window_id, 0, 0, screen.width, screen.height, PLAT_KIND_BORDERLESS,
                                "", 0, 1, slideshow_draw, nullptr, nullptr, nullptr, nullptr);
    if (!slideshow.window) {
        slideshow_free();
        return;
    }
    win_set_key_callback(slideshow.window, slideshow_key);
    slideshow.running = 1;
    slideshow.paused = 0;
    // The successful scan guarantees at least one name, so index 0 exists and the remainder by n
    // below never divides by zero.
    slideshow_load(0);
    while (slideshow.running) {
        slideshow_hold();
        if (!slideshow.running)
            break;
        int n = slideshow.count;
        // Both directions wrap. With 4 slides, back from 0 gives (0 + 4 - 1) % 4 = 3, and forward
        // from 3 gives 0. Adding n keeps the value from going negative.
        int next = slideshow.backwards ? (slideshow.current + n - 1) % n : (slideshow.current + 1) % n;
        slideshow_load(next);
    }
    // The window closes before slideshow_free, so no paint can reach pixels that are already
    // freed.
    win_close(slideshow.window);
    slideshow.window = nullptr;
    slideshow.running = 0;
    slideshow.paused = 0;
    slideshow_free();
}

void slideshow_start() {
    // The show pumps messages while it waits, so this command can arrive again in the middle of
    // it; a second run would rebuild the list under the first.
    if (slideshow.running)
        return;
    if (batch_convert_running()) {
        plat_beep(); // the conversion walks the same list
        return;
    }
    int volume = 0;
    char path[256] = "";
    if (!dirs_choose_folder(&volume, path, slideshow_message_title, slideshow_message_prompt))
        return;
    viewer_set_folder(volume, path);
    if (!slideshow_collect())
        return;
    slideshow_run();
}
