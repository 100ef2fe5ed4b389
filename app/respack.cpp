// The packed interface resources (see respack.h). State: the two index tables with their pack
// names and descriptors, and the progress window of building and unpacking, below. The packs are read with
// pread, so a lookup never moves a file position another reader relies on.
#include "app/respack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/batch_convert.h"
#include "app/draw.h"
#include "app/itf_reader.h"
#include "app/menu.h"
#include "app/menu_rules.h"
#include "app/subimage.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/msg.h"
#include "preview/preview_window.h"

#include "core/dirs.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/scanner.h"
#include "core/strings.h"
#include "library/rle.h"
#include "platform/message_box.h"

// Loads two index files into fixed tables, serves pictures and texts from their packs by name,
// builds new packs from lists, and writes loaded entries back as loose files. respack_load has to
// run before lookups: it fills the tables and opens the descriptors through which each read
// fetches an entry's bytes, decoding them for a picture. Building works from files on disk and
// leaves the loaded tables alone, while unpacking walks those tables and uses the same read
// functions. Index and entry names are relative, so loading and both commands change folder first.
// Both commands poll one stop flag between entries.
RespackTables respack = {{}, 0, {}, -1, {}, 0, {}, -1};

constexpr char respack_image_index[] = "IMG.LST";
constexpr char respack_text_index[] = "TXT.LST";
// Longer than any name an entry may have, so that a name that is too long is seen whole enough
// to be refused rather than cut to a name it never had.
constexpr int respack_token_bytes = 1024;

// ---- Loading the indexes ------------------------------------------------------------------------

static void respack_close_pack(int *fd) {
    // A descriptor of -1 means closed, so a second call does nothing. Resetting it keeps a later
    // load from closing a number the system has since given to another file.
    if (*fd >= 0)
        ::close(*fd);
    *fd = -1;
}

// An empty name gives -1, the same value a failed open gives, so callers have one case to test.
// The name is resolved against the current folder, which respack_load has set.
static int respack_open_pack(const char *name) {
    if (!name[0])
        return -1;
    return ::open(name, O_RDONLY | O_CLOEXEC);
}

// Gives -1 for a pack that is not open. respack_range_inside refuses every entry against that
// size, so an index whose pack is absent loads as an empty table, with one log line for each
// entry.
static long long respack_pack_size(int fd) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return -1;
    return (long long)st.st_size;
}

// Reads the next entry name of an index; false at the end of the index. A name longer than an
// entry holds is consumed and reported through *too_long.
static bool respack_read_name(char *name, bool *too_long) {
    char token[respack_token_bytes];
    scan_read_token(token, sizeof token);
    // An empty token ends the index only when the scanner also reports the end; an empty token
    // before that is passed on as a name.
    if (!token[0] && scan_end_reached())
        return false;
    *too_long = std::strlen(token) >= (std::size_t)respack_name_bytes;
    str_copy_bounded(name, token, respack_name_bytes);
    return true;
}

// Opens an index and reads its first token, the pack's file name; false when there is no index.
static bool respack_open_index(const char *index, char *pack_name) {
    if (!scan_open_file(index))
        return false;
    // From here until respack_close_index the scanner may meet the end of the file. A caller that
    // gets true must make that call; one that gets false has nothing to close.
    scan_set_end_allowed(1);
    char token[respack_token_bytes];
    scan_read_token(token, sizeof token);
    if (std::strlen(token) >= (std::size_t)respack_name_bytes) {
        error_log_printf("%s: the pack name is too long; the index is ignored", index);
        // Emptying the token leaves the pack unopened and its size at -1, so the entries that
        // follow are still read but each of them is refused.
        token[0] = '\0';
    }
    str_copy_bounded(pack_name, token, respack_name_bytes);
    return true;
}

// Puts the scanner's end setting back to 0 as well as closing the file, because the setting
// belongs to the scanner and not to this index.
static void respack_close_index() {
    scan_close();
    scan_set_end_allowed(0);
}

// The values come from 32-bit fields, so their sum cannot overflow a long long. In a pack of 1000
// bytes, 100 bytes at 900 fit and 101 do not; zero bytes at 1000 fit too.
static bool respack_range_inside(long long offset, long long size, long long pack_size) {
    return offset >= 0 && size >= 0 && pack_size >= 0 && offset + size <= pack_size;
}

// The side limits also keep the pixel count within int: 32768 x 32768 is 1073741824, so
// respack_read_image can multiply the sides without overflow. A picture needs at least one coded
// byte, whereas a text may be empty.
static bool respack_image_fits(const RespackImageEntry &e, long long pack_size) {
    return e.width >= 1 && e.width <= respack_max_side && e.height >= 1 && e.height <= respack_max_side &&
           e.coded_size >= 1 && respack_range_inside(e.offset, e.coded_size, pack_size);
}

static bool respack_text_fits(const RespackTextEntry &e, long long pack_size) {
    return respack_range_inside(e.offset, e.size, pack_size);
}

// The name is judged first: an entry that is both too long and outside its pack is reported for
// its name.
static const char *respack_refusal(bool too_long) {
    return too_long ? "its name is longer than 255 bytes" : "it does not fit its pack";
}

static void respack_load_images() {
    if (!respack_open_index(respack_image_index, respack.image_pack))
        return;
    respack.image_fd = respack_open_pack(respack.image_pack);
    long long pack_size = respack_pack_size(respack.image_fd);
    RespackImageEntry e;
    bool too_long = false;
    // The count is tested before the name is read, so a full table ends the loop and the rest of
    // the index stays unread.
    while (respack.image_count < respack_max_images && respack_read_name(e.name, &too_long)) {
        // The numbers are read even after a name that is too long; otherwise the next pass would
        // take the width for a name. Their order must match what respack_write_image_index prints.
        e.width = scan_read_int();
        e.height = scan_read_int();
        e.offset = scan_read_int();
        e.coded_size = scan_read_int();
        if (too_long || !respack_image_fits(e, pack_size)) {
            error_log_printf("%s: entry \"%s\" (%d x %d, %d bytes at %d) skipped: %s", respack_image_index,
                             e.name, e.width, e.height, e.coded_size, e.offset, respack_refusal(too_long));
            continue;
        }
        // The count moves only for an accepted entry, so the table has no gaps. Equal names are
        // both stored, and lookups find the earlier one.
        respack.images[respack.image_count++] = e;
    }
    respack_close_index();
}

static void respack_load_texts() {
    if (!respack_open_index(respack_text_index, respack.text_pack))
        return;
    respack.text_fd = respack_open_pack(respack.text_pack);
    long long pack_size = respack_pack_size(respack.text_fd);
    RespackTextEntry e;
    bool too_long = false;
    while (respack.text_count < respack_max_texts && respack_read_name(e.name, &too_long)) {
        // Texts list the size before the offset, the reverse of pictures. The third number takes
        // no part in the check, but it has to be read to bring the scanner to the next name.
        e.size = scan_read_int();
        e.offset = scan_read_int();
        e.size_again = scan_read_int();
        if (too_long || !respack_text_fits(e, pack_size)) {
            error_log_printf("%s: entry \"%s\" (%d bytes at %d) skipped: %s", respack_text_index, e.name,
                             e.size, e.offset, respack_refusal(too_long));
            continue;
        }
        respack.texts[respack.text_count++] = e;
    }
    respack_close_index();
}

void respack_load() {
    // The earlier packs are closed and the counts zeroed before the folder change, so a failure
    // there leaves both tables empty and both descriptors at -1, and every lookup returns null.
    respack_close_pack(&respack.image_fd);
    respack_close_pack(&respack.text_fd);
    respack.image_count = respack.text_count = 0;
    respack.image_pack[0] = respack.text_pack[0] = '\0';
    // The indexes are read where the library folder (or the application folder it falls back
    // on) is; never from whatever folder happens to be current.
    if (!dirs_chdir_library() && !dirs_chdir_app())
        return;
    respack_load_images();
    respack_load_texts();
}

// ---- Reading entries ----------------------------------------------------------------------------

// Reads exactly size bytes at offset; false on a short read.
static bool respack_read_at(int fd, void *buffer, std::size_t size, long long offset) {
    auto *p = (unsigned char *)buffer;
    while (size > 0) {
        // One pread may return fewer bytes than asked, so the loop goes on from where it stopped.
        // An interrupted call is repeated; zero bytes means the pack ended early and fails the
        // read.
        ssize_t n = ::pread(fd, p, size, (off_t)offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n, size -= (std::size_t)n, offset += n;
    }
    return true;
}

// A block for bytes that a pack entry claims: a shortage fails the lookup, not the program.
static void *respack_alloc(std::size_t size) {
    // The earlier setting is saved and put back, not assumed, so a caller that had already made
    // shortages non-fatal keeps its choice.
    int saved = mem_fail_fatal;
    mem_fail_fatal = 0;
    // At least one byte is asked for, so that an empty text still gets a block and null is left to
    // mean failure.
    void *block = mem_alloc(size ? size : 1);
    mem_fail_fatal = saved;
    return block;
}

// A linear search in index order, where the first match wins. The pointer leads into the table
// itself, and its contents hold only until the next respack_load.
static const RespackImageEntry *respack_find_image(const char *name) {
    for (int i = 0; i < respack.image_count; ++i) {
        if (str_compare_nocase(respack.images[i].name, name) == 0)
            return &respack.images[i];
    }
    return nullptr;
}

static const RespackTextEntry *respack_find_text(const char *name) {
    for (int i = 0; i < respack.text_count; ++i) {
        if (str_compare_nocase(respack.texts[i].name, name) == 0)
            return &respack.texts[i];
    }
    return nullptr;
}

std::uint32_t *respack_read_image(const char *name, int *width, int *height) {
    if (!name || respack.image_fd < 0 || respack.image_count == 0)
        return nullptr;
    const RespackImageEntry *e = respack_find_image(name);
    if (!e)
        return nullptr;
    auto *coded = (unsigned char *)respack_alloc((std::size_t)e->coded_size);
    if (!coded)
        return nullptr;
    std::uint32_t *pixels = nullptr;
    if (respack_read_at(respack.image_fd, coded, (std::size_t)e->coded_size, e->offset)) {
        // The pictures made for the other platform's packs keep their alpha byte.
        int four_byte = std::strstr(e->name, "OSX.") != nullptr;
        // The test uses the name stored in the index, since strstr minds case and the lookup does
        // not: asking for "osx.a.png" still decodes an entry "OSX.a.png" with four bytes.
        pixels = rle_decode_new(four_byte, coded, e->coded_size, e->width * e->height);
    }
    // The coded bytes are freed whether or not the read and the decoding succeeded; only the
    // decoded pixels pass to the caller.
    mem_free(coded);
    if (pixels) {
        // The sizes are written on success alone, so after a null result the caller's variables
        // keep their old values. Either pointer may be null.
        if (width)
            *width = e->width;
        if (height)
            *height = e->height;
    }
    return pixels;
}

char *respack_read_text(const char *name, int *size) {
    // Zeroed before any check, so every failing return leaves a size of 0. An empty text also
    // gives 0 but with a block, so callers must test the pointer to tell the two apart.
    if (size)
        *size = 0;
    if (!name || respack.text_fd < 0 || respack.text_count == 0)
        return nullptr;
    const RespackTextEntry *e = respack_find_text(name);
    if (!e)
        return nullptr;
    auto *text = (char *)respack_alloc((std::size_t)e->size);
    if (!text)
        return nullptr;
    if (!respack_read_at(respack.text_fd, text, (std::size_t)e->size, e->offset))
        return (char *)mem_free(text);
    if (size)
        *size = e->size;
    return text;
}

// ---- The progress window of building and unpacking ---------------------------------------------

constexpr int respack_build_window = 101;
constexpr int respack_unpack_window = 100;
constexpr int respack_window_width = 240, respack_window_height = 50;
constexpr int respack_tolerance = 5;
constexpr int respack_key_escape = 27;
// The largest 32-bit signed value, because the index entries keep offsets and sizes as int32.
constexpr long long respack_offset_limit = 2147483647LL;

// The key callback sets stop and the loops of both commands read it; respack_progress_open clears
// it, so an Escape from an earlier run does not end the next one.
static struct {
    WindowRecord *window;
    int stop;
    char name[respack_name_bytes];
    char text[respack_name_bytes];
} respack_progress = {nullptr, 0, {}, {}};

const char *respack_progress_name() { return respack_progress.name; }
const char *respack_progress_text() { return respack_progress.text; }

static int respack_key(WindowRecord *, int key) {
    int taken = key_sequence_hook(key);
    // Escape counts only when the key sequence hook did not take the key. It merely raises the
    // flag, so the entry in work is finished before the loop ends.
    if (!taken && key == respack_key_escape)
        respack_progress.stop = 1;
    return taken;
}

static void respack_progress_open(int id) {
    respack_progress.stop = 0;
    respack_progress.name[0] = respack_progress.text[0] = '\0';
    respack_progress.window =
        win_open(id, -1, -1, respack_window_width, respack_window_height, PLAT_KIND_BORDERLESS, "", 1, 0,
                 nullptr, nullptr, nullptr, nullptr, nullptr);
    // The commands run on without a window when it could not be opened; respack_progress_show and
    // respack_progress_close test for that.
    if (respack_progress.window)
        win_set_key_callback(respack_progress.window, respack_key);
    menu_set_menus_enabled(0);
    ui_set_wait_cursor(1);
}

static void respack_progress_close() {
    if (respack_progress.window)
        win_close(respack_progress.window);
    respack_progress.window = nullptr;
    menu_update_all();
    ui_set_wait_cursor(0);
}

// One file's line: its name in the left box and the progress text beside it.
static void respack_progress_show(const char *name, const char *text) {
    // The texts are stored before the window is tested, so the two accessors report the latest
    // line even when there is no window to draw in.
    str_copy_bounded(respack_progress.name, name, respack_name_bytes);
    str_copy_bounded(respack_progress.text, text, respack_name_bytes);
    if (!respack_progress.window)
        return;
    win_set_current(respack_progress.window);
    gr_fill_port(tes_color(0x646464));
    gr_set_color(tes_color(0xFFFFFF));
    FontEntry *font = itf_font_get(0);
    gr_move_to(10, 0);
    gr_draw_text_in_box(name, font, 120, 50, 2, 0);
    gr_move_to(120, 0);
    gr_draw_text_in_box(text, font, 121, 50, 2, 0);
}

// The application folder is never written: the commands work only in an external library folder.
static bool respack_library_writable() {
    struct stat lib, app;
    // Device and inode are compared instead of paths, so a library folder that reaches the
    // application folder through a link or another spelling still counts as the same.
    bool same = dirs_chdir_library() && ::stat(".", &lib) == 0 &&
                ::stat(dirs_app_folder().c_str(), &app) == 0 && lib.st_dev == app.st_dev &&
                lib.st_ino == app.st_ino;
    // Entering the library folder again makes it the current one on success, which the relative
    // names used by building and unpacking depend on.
    if (!dirs_chdir_library() || same) {
        plat_beep();
        error_log_append("Packing and unpacking the interface resources need an external library folder; "
                         "set one in the preferences.");
        return false;
    }
    return true;
}

// ---- Building -----------------------------------------------------------------------------------

// The first word of the next line of the open list into word; false at the end of the list.
static bool respack_list_word(char *word, std::size_t size) {
    char line[respack_token_bytes + 1];
    for (;;) {
        int more = scan_read_line(line, respack_token_bytes);
        if (std::strlen(line) == (std::size_t)respack_token_bytes)
            scan_skip_line(); // the rest of an overlong line
        const char *p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        // Leading blanks are skipped and the word ends at the next blank, so "  a.png  note" gives
        // "a.png". A line without a word is passed over.
        std::size_t n = std::strcspn(p, " \t\r\n");
        if (n > 0) {
            // With the callers' buffer of 1024 bytes a longer word is cut to 1023, still over the
            // 255 they accept, so the cut form is never used as a name.
            if (n >= size)
                n = size - 1; // longer than an entry takes: refused by the caller as too long
            std::memcpy(word, p, n);
            word[n] = '\0';
            return true;
        }
        // Tested after the word, so a last line without a line end still yields its name.
        if (!more)
            return false;
    }
}

// Moves an existing pack aside under old_name, an older copy of that name removed first.
static void respack_move_aside(const char *pack, const char *old_name) {
    if (!file_exists(pack))
        return;
    if (file_exists(old_name))
        file_delete(old_name);
    // Renaming keeps the old file's contents intact for the descriptor respack_load opened, so
    // lookups during and after a build still match the loaded offsets. A failure is logged and the
    // build goes on.
    if (::rename(pack, old_name) != 0)
        error_log_printf("%s could not be kept as %s: %s", pack, old_name, std::strerror(errno));
}

static bool respack_write_all(int fd, const void *data, std::size_t size) {
    auto *p = (const unsigned char *)data;
    while (size > 0) {
        // A write may take only part of the bytes; the loop sends the rest and repeats an
        // interrupted call.
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n, size -= (std::size_t)n;
    }
    return true;
}

// Opens a build list and reads its pack name; creates the pack after moving the old one aside.
// -1 when there is no list, no name, or the pack cannot be created.
static int respack_start_pack(const char *list, const char *old_name, char *pack_name) {
    if (!scan_open_file(list))
        return -1;
    scan_set_end_allowed(1);
    char word[respack_token_bytes];
    // The old pack is not touched until the list has given a usable name, so an empty list changes
    // nothing on disk.
    if (!respack_list_word(word, sizeof word) || std::strlen(word) >= (std::size_t)respack_name_bytes) {
        respack_close_index();
        return -1;
    }
    str_copy_bounded(pack_name, word, respack_name_bytes);
    respack_move_aside(pack_name, old_name);
    int fd = ::open(pack_name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // On success the list stays open, placed after the pack name, for the caller to read the
    // entries; the caller then closes both list and pack. On failure nothing is left open.
    if (fd < 0)
        respack_close_index();
    return fd;
}

// A listed file that is not there: beep, show it, and leave the user two seconds to see it.
static void respack_missing(const char *name) {
    plat_beep();
    respack_progress_show(name, "Cannot find ");
    sleep_seconds_pumping(2);
}

static void respack_name_field(FILE *fp, const char *name) {
    int length = (int)std::strlen(name);
    std::fputs(name, fp);
    // Pads to 32 columns: a name of 20 bytes gets 12 blanks. A name of 32 bytes or more is written
    // whole.
    if (length < 32)
        std::fputs(str_repeat_char(' ', 32 - length), fp);
}

static void respack_write_image_index(const char *pack, const RespackImageEntry *entries, int count) {
    AtomicFile file;
    FILE *fp = file_atomic_begin(file, respack_image_index);
    if (!fp) {
        error_log_printf("%s could not be written", respack_image_index);
        return;
    }
    // The pack name comes first because respack_open_index takes the first token as the pack. The
    // numbers below follow the reading order of respack_load_images.
    std::fprintf(fp, "\"%s\"\n", pack);
    for (int i = 0; i < count; ++i) {
        respack_name_field(fp, entries[i].name);
        std::fprintf(fp, "%6d %4d %7d %6d\n", entries[i].width, entries[i].height, entries[i].offset,
                     entries[i].coded_size);
    }
    if (!file_atomic_commit(file))
        error_log_printf("%s could not be written", respack_image_index);
}

static void respack_write_text_index(const char *pack, const RespackTextEntry *entries, int count) {
    AtomicFile file;
    FILE *fp = file_atomic_begin(file, respack_text_index);
    if (!fp) {
        error_log_printf("%s could not be written", respack_text_index);
        return;
    }
    std::fprintf(fp, "\"%s\"\n", pack);
    for (int i = 0; i < count; ++i) {
        respack_name_field(fp, entries[i].name);
        // Size, offset and size again, in the order respack_load_texts reads them; the widths are
        // minimums, so larger numbers are not cut.
        std::fprintf(fp, "%6d %7d %6d\n", entries[i].size, entries[i].offset, entries[i].size_again);
    }
    if (!file_atomic_commit(file))
        error_log_printf("%s could not be written", respack_text_index);
}

// Whether an entry of size bytes at offset keeps every offset within int32.
static bool respack_offset_fits(const char *pack, const char *name, long long offset, long long size) {
    // The end of the entry is limited, not just its start: 647 bytes at 2147483000 end exactly at
    // the limit and are accepted, 648 are refused. This check has to come before the casts to
    // int32.
    if (offset + size <= respack_offset_limit)
        return true;
    error_log_printf("%s is full: %s and the files after it are left out", pack, name);
    return false;
}

// Packs the listed pictures; false when the pack could not be created.
static bool respack_build_images(std::vector<RespackImageEntry> *entries, char *pack) {
    int fd = respack_start_pack("IMG.TMP", "imgold.ext", pack);
    if (fd < 0)
        return false;
    long long offset = 0;
    char name[respack_token_bytes];
    // The full table and the stop flag are tested before the next name is taken from the list. A
    // file that is missing, unreadable or cannot be coded is passed over, while a full pack or a
    // failed write ends the loop.
    while ((int)entries->size() < respack_max_images && !respack_progress.stop &&
           respack_list_word(name, sizeof name)) {
        if (std::strlen(name) >= (std::size_t)respack_name_bytes) {
            error_log_printf("IMG.TMP: \"%.64s...\" is left out: its name is longer than 255 bytes", name);
        } else if (!file_exists(name)) {
            respack_missing(name);
        } else {
            int width = 0, height = 0, error = 0;
            std::uint32_t *pixels = nullptr;
            if (!simage_read_image_file(name, respack_max_side, &width, &height, &pixels, &error)) {
                // Message 9 is used when the reader fails without giving an error number.
                msg_format_error(error ? error : 9, name);
                error_show(0);
            } else {
                char text[64];
                std::snprintf(text, sizeof text, "(%6d) : %3d x %3d", (int)offset, width, height);
                respack_progress_show(name, text);
                // The same test on the same name decides the decoding in respack_read_image;
                // changing one without the other would make these pictures decode wrongly.
                int four_byte = std::strstr(name, "OSX.") != nullptr;
                int length = 0;
                unsigned char *coded =
                    rle_encode_rgba(pixels, width * height, four_byte, &length, respack_tolerance);
                mem_free(pixels);
                if (!coded) {
                    error_log_printf("%s: no memory to code it; left out", name);
                } else if (!respack_offset_fits(pack, name, offset, length)) {
                    break;
                } else if (!respack_write_all(fd, coded, (std::size_t)length)) {
                    error_log_printf("%s could not be written: %s", pack, std::strerror(errno));
                    break;
                } else {
                    RespackImageEntry e;
                    str_copy_bounded(e.name, name, respack_name_bytes);
                    e.width = width, e.height = height;
                    e.offset = (std::int32_t)offset, e.coded_size = length;
                    // An entry is recorded only once all its bytes are written, so a write that
                    // fails midway leaves bytes that no entry points to. With coded lengths 500
                    // and 300 the entries start at 0 and 500, and the next would start at 800.
                    entries->push_back(e);
                    offset += length;
                }
            }
        }
        pump_message();
    }
    respack_close_index();
    ::close(fd);
    return true;
}

// Reads a whole file in binary; false when it cannot be opened or read.
static bool respack_read_whole(const char *name, std::string *bytes) {
    FILE *fp = std::fopen(name, "rb");
    if (!fp)
        return false;
    char chunk[65536];
    std::size_t n;
    bytes->clear();
    while ((n = std::fread(chunk, 1, sizeof chunk, fp)) > 0)
        bytes->append(chunk, n);
    // fread gives 0 both at the end of the file and on an error, so the error flag decides. An
    // empty file succeeds with no bytes.
    bool ok = !std::ferror(fp);
    std::fclose(fp);
    return ok;
}

static void respack_build_texts(std::vector<RespackTextEntry> *entries, char *pack) {
    int fd = respack_start_pack("TXT.TMP", "txtold.ext", pack);
    if (fd < 0)
        return;
    long long offset = 0;
    char name[respack_token_bytes];
    std::string bytes;
    while ((int)entries->size() < respack_max_texts && !respack_progress.stop &&
           respack_list_word(name, sizeof name)) {
        if (std::strlen(name) >= (std::size_t)respack_name_bytes) {
            error_log_printf("TXT.TMP: \"%.64s...\" is left out: its name is longer than 255 bytes", name);
        } else if (!file_exists(name)) {
            respack_missing(name);
        } else if (!respack_read_whole(name, &bytes)) {
            error_log_printf("%s could not be read; left out", name);
        } else if (!respack_offset_fits(pack, name, offset, (long long)bytes.size())) {
            break;
        } else if (!respack_write_all(fd, bytes.data(), bytes.size())) {
            error_log_printf("%s could not be written: %s", pack, std::strerror(errno));
            break;
        } else {
            char text[64];
            std::snprintf(text, sizeof text, "(%6d) : %5d", (int)offset, (int)bytes.size());
            respack_progress_show(name, text);
            RespackTextEntry e;
            str_copy_bounded(e.name, name, respack_name_bytes);
            // Both casts rely on respack_offset_fits having passed above. A text is stored as it
            // is, so the two sizes are equal.
            e.size = e.size_again = (std::int32_t)bytes.size();
            e.offset = (std::int32_t)offset;
            entries->push_back(e);
            offset += (long long)bytes.size();
        }
        pump_message();
    }
    respack_close_index();
    ::close(fd);
    if (!respack_progress.stop)
        respack_write_text_index(pack, entries->data(), (int)entries->size());
}

void respack_build() {
    if (!respack_library_writable())
        return;
    respack_progress_open(respack_build_window);
    std::vector<RespackImageEntry> images;
    std::vector<RespackTextEntry> texts;
    char pack[respack_name_bytes];
    bool created = respack_build_images(&images, pack);
    // The pack name is filled in only when the pack was created, so the index is written under
    // that condition alone.
    if (created) {
        // A stopped build still indexes what its pack holds, so the two stay consistent.
        respack_write_image_index(pack, images.data(), (int)images.size());
    }
    // A missing picture list does not prevent the texts from being built, but a stop does, and
    // then the old text pack is not moved aside. The name buffer is used again here.
    if (!respack_progress.stop)
        respack_build_texts(&texts, pack);
    respack_progress_close();
}

// ---- Unpacking ----------------------------------------------------------------------------------

// Entries are written in the library folder only: a plain name, no folder part, no hidden or
// special name.
static bool respack_plain_name(const char *name) {
    // "a.png" passes; an empty name, ".a", ".." and "sub/a.png" do not. The names come from the
    // index, and this keeps the files written from them in the current folder.
    return name[0] && name[0] != '.' && !std::strchr(name, '/');
}

// True means refused, the reverse of respack_plain_name, and the refusal is already logged;
// callers write the entry on false.
static bool respack_refuse_name(const char *name) {
    if (respack_plain_name(name))
        return false;
    error_log_printf("Unpacking: the entry \"%s\" is not a plain file name and is not written", name);
    return true;
}

static void respack_unpack_image(const RespackImageEntry &e) {
    int width = 0, height = 0;
    // The entry is read again by name, so of two entries with equal names both write the picture
    // of the first.
    std::uint32_t *pixels = respack_read_image(e.name, &width, &height);
    if (!pixels) {
        error_log_printf("Unpacking: the picture \"%s\" could not be decoded", e.name);
        return;
    }
    // The picture format follows the text after the last dot, so "a.b.png" is written as "png". A
    // name with no dot, or with nothing after it, is reported as not written.
    const char *dot = std::strrchr(e.name, '.');
    std::string temp;
    if (!dot || !dot[1] || !image_write_temp(dot + 1, pixels, width, height, &temp)) {
        error_log_printf("Unpacking: the picture \"%s\" could not be written", e.name);
    } else if (::rename(temp.c_str(), e.name) != 0) {
        // The error is reported before the temporary file is removed, since unlink could change
        // errno.
        error_log_printf("Unpacking: %s could not be replaced: %s", e.name, std::strerror(errno));
        ::unlink(temp.c_str());
    }
    mem_free(pixels);
}

static void respack_unpack_text(const RespackTextEntry &e) {
    int size = 0;
    char *bytes = respack_read_text(e.name, &size);
    if (!bytes) {
        error_log_printf("Unpacking: the text \"%s\" could not be read", e.name);
        return;
    }
    AtomicFile file;
    FILE *fp = file_atomic_begin(file, e.name);
    bool ok = fp && std::fwrite(bytes, 1, (std::size_t)size, fp) == (std::size_t)size;
    // The flag tells file_atomic_commit of a short write. The commit is called whenever a file was
    // begun, even after such a failure.
    if (!ok)
        file.failed = true;
    if (!fp || !file_atomic_commit(file))
        error_log_printf("Unpacking: the text \"%s\" could not be written", e.name);
    mem_free(bytes);
}

void respack_unpack() {
    if (!respack_library_writable())
        return;
    respack_progress_open(respack_unpack_window);
    char text[64];
    // The stop flag is tested before each entry, and the loop over the texts tests it too, so one
    // Escape ends both.
    for (int i = 0; i < respack.image_count && !respack_progress.stop; ++i) {
        const RespackImageEntry &e = respack.images[i];
        // The number counts the entries still to come: with ten pictures the first line shows 9
        // and the last 0.
        std::snprintf(text, sizeof text, "(%6d) : %3d x %3d", respack.image_count - i - 1, e.width, e.height);
        respack_progress_show(e.name, text);
        if (!respack_refuse_name(e.name))
            respack_unpack_image(e);
        pump_message();
    }
    // The entries are those loaded by respack_load, so packs built since then are not what is
    // unpacked here.
    for (int i = 0; i < respack.text_count && !respack_progress.stop; ++i) {
        const RespackTextEntry &e = respack.texts[i];
        std::snprintf(text, sizeof text, "(%6d) : %3d", respack.text_count - i - 1, e.size);
        respack_progress_show(e.name, text);
        if (!respack_refuse_name(e.name))
            respack_unpack_text(e);
        pump_message();
    }
    respack_progress_close();
}
