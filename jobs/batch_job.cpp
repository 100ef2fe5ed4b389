// Render jobs and their working files (see batch_job.h). State: the open saves (keyed by the
// record's address, so a copied record never carries one), the damaged files already reported
// and the count of the last load.
#include "jobs/batch_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "animation/anim_table.h"
#include "animation/anim_time.h"
#include "animation/pano_table.h"
#include "animation/sun.h"
#include "app/draw.h"
#include "app/shell_services.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/paths.h"
#include "core/utf8.h"
#include "editors/camera_table.h"
#include "imagefiles/avi.h"
#include "jobs/parallel_view_set.h"
#include "jobs/rendering_parameter.h"
#include "render/render_still.h"
#include "scene/document_openers.h"

namespace {

constexpr int text_sun_kind = 1150;         // "Sun study", the kind's name in the queue window
constexpr int text_damaged_file = 990;       // "The working file %s is damaged at line %d (%s) ..."
// This is 1048576 bytes. file_text stops reading shortly past it, and batch_read_job_file then
// refuses the text without parsing it.
constexpr long job_file_max_bytes = 1 << 20; // a working file is a few hundred bytes

// An entry lives from batch_open_job_file until the job is closed or abandoned. Do one of the two
// before deleting a record: a later record at the same address would otherwise find the old save.
struct OpenSave {
    AtomicFile file;
};
std::map<const RenderJob *, std::unique_ptr<OpenSave>> open_saves;
std::set<std::string> damaged_reported; // name, size and modification time
// Counts every damaged read, also of files whose message was already logged, until it is reset.
int damaged_count = 0;

// bytes is the size of the whole field and must be at least 1, since one byte is kept for the
// terminator. A longer text is cut by utf8_cut instead of overflowing. The source must not overlap
// the target.
void copy_cut(char *to, std::size_t bytes, const char *text) {
    std::size_t n = utf8_cut(text, bytes - 1);
    std::memcpy(to, text, n);
    to[n] = 0;
}

std::string scripts_path(const char *name) {
    const char *folder = dirs_scripts_folder(nullptr);
    return path_join(folder ? folder : "", name);
}

// ---- the kinds' own lines ----

void appendf(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
// A formatted piece holds at most 1023 bytes; anything beyond is dropped, including the line end.
// Keep one short line to a call.
void appendf(std::string &out, const char *format, ...) {
    char line[1024];
    va_list list;
    va_start(list, format);
    std::vsnprintf(line, sizeof line, format, list);
    va_end(list);
    out += line;
}

// Shared by the IMAGE, PANO, OBJECT and SUN kinds; the reader takes these three keywords for a job
// of any kind.
void image_lines(std::string &out, const RenderJobSettings &s) {
    appendf(out, "-SpatialQuality  %d\n", s.spatial_quality);
    appendf(out, "-Codec\t\t      %d\n", s.codec);
    appendf(out, "-Depth           %d\n", s.depth);
}

void lines_image(std::string &out, const RenderJob &job) { image_lines(out, job.settings); }

// No -RenderAll line is written here. For panoramas and images the flag comes back through a
// -LastToRender of 999, which the reader turns into render_all.
void lines_pano(std::string &out, const RenderJob &job) {
    const RenderJobSettings &s = job.settings;
    out += "\n\n";
    appendf(out, "-GroupIndex      %d\n", s.group_index);
    appendf(out, "-PanoIndex       %d\n", s.pano_index);
    image_lines(out, s);
    appendf(out, "-Resolution      %d\n", s.pano_resolution);
    out += "\n\n";
}

void lines_anim(std::string &out, const RenderJob &job) {
    const RenderJobSettings &s = job.settings;
    // The current AVI options serve only jobs that never read their own. Once read_avi has set
    // avi_read, the job's six values win, so saving a loaded job again does not take over settings
    // changed since.
    std::uint32_t avi[6] = {avi_options.stream_type,        avi_options.handler,
                            avi_options.key_frame_interval, avi_options.quality,
                            avi_options.bytes_per_second,   avi_options.flags};
    if (job.avi_read)
        std::memcpy(avi, job.avi, sizeof avi);
    // The unsigned values are printed as signed ones: 0x80000000 appears as -2147483648.
    // JobParser::integer accepts that number and read_avi casts it back to the same bits.
    appendf(out, "-AviSettings %d %d %d %d %d %d\n", (int)avi[0], (int)avi[1], (int)avi[2], (int)avi[3],
            (int)avi[4], (int)avi[5]);
    // Either the flag or the range is written, not both, because a range means nothing when all
    // frames are rendered.
    if (s.render_all) {
        out += "-RenderAll\n";
    } else {
        appendf(out, "-anim_start    %d\n", s.anim_start);
        appendf(out, "-anim_end      %d\n", s.anim_end);
    }
    if (s.anti_flicker)
        out += "-AntiFlicker\n";
    out += "\n\n";
}

void lines_object(std::string &out, const RenderJob &job) {
    const RenderJobSettings &s = job.settings;
    out += "\n\n";
    if (s.render_all)
        out += "-RenderAll\n";
    appendf(out, "-MovieName \"%s\"\n", s.movie_name);
    image_lines(out, s);
    out += "\n\n";
}

void lines_parallel(std::string &out, const RenderJob &job) {
    const RenderJobSettings &s = job.settings;
    if (s.render_all)
        out += "-RenderAll\n";
    if (s.pv_use_scale)
        out += "-pv_use_scale\n";
    appendf(out, "-pv_scale       %d\n", s.pv_scale);
    appendf(out, "-pv_resolution  %d\n", s.pv_resolution);
}

// The frame folder, the three IMAGE lines and the range, each value in its setter's range.
void lines_sun(std::string &out, const RenderJob &job) {
    const RenderJobSettings &s = job.settings;
    const HeliodonRange &r = s.sun_range;
    // The frame folder the study writes into, so that a resumed study finds its frames.
    appendf(out, "-MovieName \"%s\"\n", s.movie_name);
    image_lines(out, s);
    appendf(out, "-SunTimes %d %d\n", r.start_time, r.end_time);
    appendf(out, "-SunDates %d %d %d %d\n", r.start_day, r.start_month, r.end_day, r.end_month);
    appendf(out, "-SunSteps %d %d %d %d\n", r.minute_step, r.hour_step, r.day_step, r.month_step);
    appendf(out, "-SunModes %d %d\n", r.time_step_mode, r.date_step_mode);
    if (r.step_by_date)
        out += "-StepByDate\n";
    if (r.one_date)
        out += "-OneDate\n";
    if (r.one_time)
        out += "-OneTime\n";
    appendf(out, "-SunMovie %d %d\n", r.movie_seconds, r.extra_frames);
    // Three decimals are kept, so 29.97 is written as 29.970. On reading, the value goes to
    // settings.frame_rate first, and batch_parse_job copies it into the sun range once the whole
    // file is read.
    appendf(out, "-FrameRate %.3f\n", (double)r.frame_rate);
    out += "\n\n";
}

// The word in a row is both written after -BEGIN and looked up on reading, so renaming one makes
// existing files of that kind unreadable. The table is not constant because the null run functions
// are filled in later by job_kind_set_run.
JobKindRow job_kinds[] = {
    {job_kind_image, "IMAGE", lines_image, nullptr, 446},
    {job_kind_pano, "PANO", lines_pano, nullptr, 445},
    {job_kind_anim, "ANIM", lines_anim, nullptr, 444},
    {job_kind_object, "OBJECT", lines_object, nullptr, 459},
    {job_kind_parallel, "PARALLEL", lines_parallel, nullptr, 568},
    {job_kind_sun, "SUN", lines_sun, nullptr, text_sun_kind},
};

// ---- conversions ----

constexpr int type_other = 2;
constexpr int still_to_job[] = {0, 1, 2, 3, 4, 5};
// The index is the panorama's type and the entry the job's. Types 6 and 7 both become 6, and 8
// becomes 9, so a 7 comes back from a job as 6.
constexpr int pano_to_job[] = {0, 1, 2, 3, 4, 5, 6, 6, 9};
// The way back: 9 returns to 8, while 7 and 8, which no panorama type maps to, fall to type_other.
constexpr int job_to_pano[] = {0, 1, 2, 3, 4, 5, 6, 2, 2, 8};
constexpr int anim_both[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};

// A type outside the table, negative ones included, becomes type_other, so a bad number never
// indexes past the end.
template <std::size_t N> int convert(const int (&table)[N], int type) {
    return type >= 0 && type < (int)N ? table[type] : type_other;
}

} // namespace

const JobKindRow *job_kind_row(std::int32_t kind) {
    for (const JobKindRow &row : job_kinds)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

const JobKindRow *job_kind_row_of_word(const char *word) {
    for (const JobKindRow &row : job_kinds)
        if (std::strcmp(row.word, word) == 0)
            return &row;
    return nullptr;
}

// Fills the run column of the matching row; a kind that is not in the table is ignored.
void job_kind_set_run(std::int32_t kind, int (*run)(RenderJob &job)) {
    for (JobKindRow &row : job_kinds)
        if (row.kind == kind)
            row.run = run;
}

int job_type_from_still(int type) { return convert(still_to_job, type); }
int job_type_to_still(int type) { return convert(still_to_job, type); }
int job_type_from_pano(int type) { return convert(pano_to_job, type); }
int job_type_to_pano(int type) { return convert(job_to_pano, type); }
int job_type_from_anim(int type) { return convert(anim_both, type); }
int job_type_to_anim(int type) { return convert(anim_both, type); }

// Panorama types pass unchanged because 9 is in use there. For other kinds anything outside 0 to 7
// becomes 8: both -1 and 12 give 8, and 8 stays 8.
int job_type_clamped(std::int32_t kind, int type) {
    if (kind == job_kind_pano)
        return type;
    return type >= 0 && type <= 7 ? type : 8;
}

static bool plain_name(const char *name, std::size_t max_bytes) {
    // Refusing a slash and a leading dot keeps the file directly in its folder: "..", "../x" and
    // hidden names all fail.
    if (!name || !*name || name[0] == '.' || std::strchr(name, '/'))
        return false;
    return std::strlen(name) <= max_bytes;
}

// The limit counts bytes, not characters. A longer name is refused rather than cut, since a cut
// name could be that of another job's file.
int job_name_plain(const char *name) { return plain_name(name, 31) ? 1 : 0; }

// ---- the writer and the atomic saves ----

std::string batch_job_text(const RenderJob &job) {
    const RenderJobSettings &s = job.settings;
    const JobKindRow *row = job_kind_row(job.kind);
    std::string out;
    out += "\n#  Working File version 2.0 for Tessarine Render\n\n";
    // The kind must come before the other keywords: the reader's handlers for the render type, the
    // parallel-view values and -LastToRender look at job.kind while they run. A kind without a row
    // is written as IMAGE and gets no lines of its own.
    appendf(out, "-BEGIN %s\n", row ? row->word : "IMAGE");
    appendf(out, "-Index %d\n", job.index);
    appendf(out, "-ToRender %d\n", job.to_render);
    appendf(out, "-PercentDone %d\n", job.percent_done);
    appendf(out, "-File \"%s\" \"%s\"\n", s.document_name, s.document_folder);
    appendf(out, "-View \"%s\"\n", s.view_name);
    appendf(out, "-OutFile \"%s\" \"%s\"\n", s.output_name, s.output_folder);
    // The reader applies the same clamp, so a written type reads back as the same number.
    appendf(out, "-RenderType %d\n", job_type_clamped(job.kind, s.render_type));
    if (s.ray_tracing)
        out += "-RayTracing\n";
    if (s.transparency)
        out += "-Transparency\n";
    if (s.shadows)
        out += "-Shadows\n";
    // The keyword table spells this word the same way. Change both together, or the reader will
    // skip the line as unknown and lose the flag.
    if (s.alpha_channel)
        out += "-AlphaChanel\n";
    appendf(out, "-AntiAliasing %d\n", s.antialiasing);
    appendf(out, "-Reflections  %d\n", s.reflection_depth);
    appendf(out, "-Refractions  %d\n", s.refraction_depth);
    appendf(out, "-Size %d %d\n", s.width, s.height);
    if (row)
        row->write_lines(out, job);
    appendf(out, "-LastRendered %d\n", job.last_rendered);
    appendf(out, "-LastToRender %d\n", job.last_to_render);
    out += "-END\n\n";
    return out;
}

static OpenSave *open_save_of(const RenderJob *job) {
    auto it = open_saves.find(job);
    return it == open_saves.end() ? nullptr : it->second.get();
}

int batch_open_job_file(RenderJob *job) {
    if (!job || !job_name_plain(job->name) || !dirs_chdir_scripts())
        return 0;
    // A job has at most one open save. Opening again drops the unfinished one, together with
    // whatever had been written to it.
    batch_abandon_job_file(job);
    auto save = std::make_unique<OpenSave>();
    // If this fails the map has not been touched, so the job counts as having no open save.
    if (!file_atomic_begin(save->file, scripts_path(job->name).c_str()))
        return 0;
    open_saves[job] = std::move(save);
    return 1;
}

RenderJob *batch_new_job_for_file(const char *name) {
    if (!job_name_plain(name) || !dirs_chdir_scripts())
        return nullptr;
    // The caller owns the returned record, which already has an open save. It has to be closed or
    // abandoned before the record is deleted.
    auto *job = new RenderJob{};
    copy_cut(job->name, sizeof job->name, name);
    if (!batch_open_job_file(job)) {
        delete job;
        return nullptr;
    }
    return job;
}

static int write_text(OpenSave *save, const std::string &text) {
    std::FILE *f = save->file.fp;
    // fwrite may only fill the buffer; the flush makes a full disk show up here. The failed mark
    // is what later stops batch_close_job_file from putting the incomplete text in place.
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fflush(f) != 0) {
        save->file.failed = true;
        return 0;
    }
    return 1;
}

// Works only between opening and closing. Each call writes at the current position, so a second
// one would add a second text, and the reader stops at the first -END. To replace the text use
// batch_rewrite_last_rendered.
int batch_write_job(RenderJob *job) {
    OpenSave *save = job ? open_save_of(job) : nullptr;
    if (!save || !save->file.fp)
        return 0;
    return write_text(save, batch_job_text(*job));
}

int batch_rewrite_last_rendered(RenderJob *job) {
    OpenSave *save = job ? open_save_of(job) : nullptr;
    if (!save || !save->file.fp)
        return 0;
    std::FILE *f = save->file.fp;
    // Flush first, then truncate: buffered bytes of the old text would otherwise reach the file
    // after it had been emptied.
    if (std::fflush(f) != 0 || ftruncate(fileno(f), 0) != 0) {
        save->file.failed = true;
        return 0;
    }
    // Truncating does not move the write position. Without the rewind the new text would start at
    // the old offset, behind a gap of zero bytes.
    std::rewind(f);
    return write_text(save, batch_job_text(*job));
}

int batch_close_job_file(RenderJob *job) {
    auto it = job ? open_saves.find(job) : open_saves.end();
    if (it == open_saves.end())
        return 0;
    // The entry leaves the map before the commit is tried, so the job has no open save whatever
    // the outcome, and a later batch_open_job_file starts afresh.
    std::unique_ptr<OpenSave> save = std::move(it->second);
    open_saves.erase(it);
    bool failed = save->file.failed;
    // An earlier write failure skips the commit altogether. Both cases end in the abandon, so the
    // file under the final name keeps its previous content.
    if (failed || !file_atomic_commit(save->file)) {
        file_atomic_abandon(save->file);
        error_log_printf("The working file %s could not be saved; the old one was kept.", job->name);
        return 0;
    }
    return 1;
}

void batch_abandon_job_file(RenderJob *job) {
    auto it = job ? open_saves.find(job) : open_saves.end();
    if (it == open_saves.end())
        return;
    file_atomic_abandon(it->second->file);
    open_saves.erase(it);
}

static std::string file_text(const char *name, bool *ok) {
    std::string text;
    *ok = false;
    std::FILE *f = std::fopen(scripts_path(name).c_str(), "rbe");
    if (!f)
        return text;
    char buffer[4096];
    std::size_t n;
    // Reading goes on while the text is no longer than the limit, so a larger file ends up at most
    // one 4096-byte block above it. That excess is how batch_read_job_file recognises it.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && (long)text.size() <= job_file_max_bytes)
        text.append(buffer, n);
    *ok = !std::ferror(f);
    std::fclose(f);
    return text;
}

int batch_save_job(RenderJob *job) {
    if (!job)
        return 0;
    std::string text = batch_job_text(*job);
    // An unchanged job is not written again. The test for the file matters: if it was deleted
    // meanwhile, equal text alone would leave the job without a file.
    if (!job->saved.empty() && job->saved == text && file_exists(scripts_path(job->name).c_str()))
        return 1;
    if (!batch_open_job_file(job))
        return 0;
    if (!batch_write_job(job)) {
        // Closing after a failed write is deliberate: the close sees the failed mark, drops the
        // new file, logs the message and clears the map entry.
        batch_close_job_file(job);
        return 0;
    }
    if (!batch_close_job_file(job))
        return 0;
    // Remembered only after the commit succeeded. After a failure the old text stays here, so the
    // next call tries to save again.
    job->saved = text;
    return 1;
}

void batch_unlink_job_file(const RenderJob *job) {
    // The name test comes first because the path is built from it: a name with a slash could lead
    // to a file outside the scripts folder.
    if (!job || !job_name_plain(job->name))
        return;
    std::string path = scripts_path(job->name);
    if (file_exists(path.c_str()))
        ::unlink(path.c_str());
}

// ---- the reader ----

namespace {

// Reads one working file's text. Values stay on their keyword's line; "#" starts a comment.
struct JobParser {
    // Only a reference, so the caller's text must outlive the parser.
    const std::string &text;
    std::size_t at = 0;
    int line = 1;
    std::string reason;
    RenderJob *job = nullptr;
    bool seen_begin = false;
    int sun_lines = 0; // sun_times_line | sun_dates_line

    // Only the first reason is kept, as later ones are often consequences of it. It returns false
    // so that handlers can report and leave in one statement.
    bool fail(const char *why) {
        if (reason.empty())
            reason = why;
        return false;
    }
    // The cast keeps bytes of 0x80 and above positive, so -1 can only mean the end of the text.
    int peek() const { return at < text.size() ? (unsigned char)text[at] : -1; }
    void skip_line() {
        // Stops in front of the line end, so skip_space still sees it and counts the line.
        while (at < text.size() && text[at] != '\n')
            ++at;
    }
    // Blanks and comments across lines, before a keyword.
    void skip_space() {
        for (;;) {
            int c = peek();
            if (c == '\n') {
                // The only place where lines are counted. That suffices because no value reader
                // crosses a line end.
                ++line, ++at;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++at;
            } else if (c == '#') {
                skip_line();
            } else {
                return;
            }
        }
    }
    // Blanks within the line.
    void skip_blanks() {
        // Line ends are left alone. A keyword without its value therefore yields an empty word
        // instead of swallowing the next line's keyword.
        while (peek() == ' ' || peek() == '\t' || peek() == '\r')
            ++at;
    }
    std::string word() {
        std::size_t start = at;
        // strchr also finds the terminator of its list, so a zero byte ends a word as well. The
        // empty-word branch in batch_parse_job then steps over such a byte.
        while (at < text.size() && !std::strchr(" \t\r\n#", text[at]))
            ++at;
        return text.substr(start, at - start);
    }
    bool integer(std::int32_t &value) {
        skip_blanks();
        std::string w = word();
        const char *p = w.c_str();
        // The sign is taken off and the digits are added up as a positive number. A plus sign, a
        // decimal point or trailing letters make the word fail.
        bool negative = *p == '-';
        if (negative)
            ++p;
        if (!*p)
            return fail("a number is missing");
        long long v = 0;
        for (; *p; ++p) {
            if (*p < '0' || *p > '9')
                return fail("not a whole number");
            v = v * 10 + (*p - '0');
            // Tested after each digit, so v cannot overflow however long the number is. One more
            // than the largest positive value is let through here, because -2147483648 is valid.
            if (v > 2147483648LL)
                return fail("a number does not fit in 32 bits");
        }
        if (negative)
            v = -v;
        // Refuses 2147483648 without a minus sign, the one value the loop let through that does
        // not fit.
        if (v > 2147483647LL)
            return fail("a number does not fit in 32 bits");
        value = (std::int32_t)v;
        return true;
    }
    bool integer_in(std::int32_t &value, long long lo, long long hi, const char *why) {
        // Read into a local first, so a value out of range leaves the field as it was.
        std::int32_t v;
        if (!integer(v))
            return false;
        if (v < lo || v > hi)
            return fail(why);
        value = v;
        return true;
    }
    bool string(char *field, std::size_t size) {
        skip_blanks();
        std::string s;
        if (peek() == '"') {
            ++at;
            std::size_t end = text.find('"', at);
            std::size_t nl = text.find('\n', at);
            // The closing quote must come before the line end. Without this test a forgotten quote
            // would take in the following lines up to the next quote in the file.
            if (end == std::string::npos || (nl != std::string::npos && nl < end))
                return fail("a quoted text is not closed on its line");
            s = text.substr(at, end - at);
            at = end + 1;
        } else {
            // An unquoted text ends at the first blank or "#". With nothing left on the line it is
            // empty, and string accepts that.
            s = word();
        }
        for (unsigned char c : s) {
            if (c < 0x20 || c == 0x7f)
                return fail("a text holds a control character");
            if (c == '"')
                return fail("a text holds a double quote"); // the writer could not write it back
        }
        // A text too long for the field is cut rather than refused.
        copy_cut(field, size, s.c_str());
        return true;
    }
    bool name(char *field, std::size_t size) {
        if (!string(field, size))
            return false;
        // An empty name is allowed. The length test cannot fail here since string has already cut
        // the text to fit; what counts are the slash and the leading dot.
        if (field[0] && !plain_name(field, size - 1))
            return fail("a file name reaches outside its folder");
        return true;
    }
    bool folder(char *field, std::size_t size, bool may_be_empty) {
        if (!string(field, size))
            return false;
        // An empty document folder is accepted, but an empty output folder is refused because
        // there would be nowhere to write the picture.
        if (!field[0])
            return may_be_empty || fail("an output folder is missing");
        if (field[0] != '/')
            return fail("a folder is not an absolute path");
        std::string f = field;
        for (std::size_t start = 0; start < f.size();) {
            std::size_t end = f.find('/', start);
            if (end == std::string::npos)
                end = f.size();
            // Each part between slashes is compared whole: "/a/../b" splits into "", "a", ".." and
            // fails, while a folder named "..b" passes.
            std::string part = f.substr(start, end - start);
            if (part == "." || part == "..")
                return fail("a folder holds a \".\" or \"..\" part");
            start = end + 1;
        }
        if (f.back() != '/') {
            // Room is needed for the slash and the terminator. In a field of 256 bytes a folder of
            // 254 bytes still fits and one of 255 is refused.
            if (f.size() + 1 >= size)
                return fail("a folder is too long");
            f += '/';
            copy_cut(field, size, f.c_str());
        }
        return true;
    }
};

using Handler = bool (*)(JobParser &p, RenderJob &job);

bool ok_int(JobParser &p, std::int32_t &field) { return p.integer(field); }

// The handlers the AVI writer knows: its codec rows, the other names of its DIB row, and the
// handler of its default options.
constexpr std::uint32_t avi_handlers[] = {0,
                                          avi_code("DIB "),
                                          avi_code("RGB "),
                                          avi_code("raw "),
                                          avi_code("mrle"),
                                          avi_code("MJPG"),
                                          avi_options_default.handler};

bool read_avi(JobParser &p, RenderJob &job) {
    std::int32_t v[6];
    for (std::int32_t &x : v)
        if (!p.integer(x))
            return false;
    bool handler = false;
    // The handler is compared as an unsigned code, because the file holds it as a signed number.
    for (std::uint32_t h : avi_handlers)
        handler = handler || (std::uint32_t)v[1] == h;
    if (!handler)
        return p.fail("the AVI codec is not one the writer knows");
    if (v[2] < 0 || v[2] > 10000 || v[3] < 0 || v[3] > 10000 || v[4] < 0)
        return p.fail("an AVI setting is out of range");
    // Any bit outside avi_options_valid refuses the file.
    if ((std::uint32_t)v[5] & ~avi_options_valid)
        return p.fail("the AVI flags hold unknown bits");
    // Stored only after every check has passed; avi_read then makes lines_anim prefer these values
    // to the current options.
    for (int k = 0; k < 6; ++k)
        job.avi[k] = (std::uint32_t)v[k];
    job.avi_read = true;
    return true;
}

bool read_begin(JobParser &p, RenderJob &job) {
    p.skip_blanks();
    std::string w = p.word();
    const JobKindRow *row = job_kind_row_of_word(w.c_str());
    if (!row)
        return p.fail("the kind after -BEGIN is unknown");
    // Later handlers read this kind, so -BEGIN has to stand ahead of the lines that depend on it.
    job.kind = row->kind;
    return true;
}

bool read_frame_rate(JobParser &p, RenderJob &job) {
    p.skip_blanks();
    std::string w = p.word();
    char *end = nullptr;
    errno = 0;
    double v = std::strtod(w.c_str(), &end);
    // The whole word must be a number: "25fps" fails on *end, and "inf" or "nan" fails on
    // isfinite. Both 0 and 100 pass here; a sun study is held to a tighter range at the end of
    // batch_parse_job.
    if (w.empty() || *end || !std::isfinite(v) || v < 0 || v > 100)
        return p.fail("the frame rate is not a number of 0 to 100");
    job.settings.frame_rate = (float)v;
    return true;
}

bool read_pv(JobParser &p, RenderJob &job, std::int32_t &field) {
    if (!p.integer(field))
        return false;
    // The range is tested only if the kind is already known to be parallel. batch_parse_job tests
    // it again at the end, which covers lines that stand before -BEGIN.
    if (job.kind == job_kind_parallel && (field < 1 || field > 100000))
        return p.fail("a parallel-view scale or resolution is out of range");
    return true;
}

constexpr int sun_times_line = 1, sun_dates_line = 2;
// This is 1499, hour 24 with 59 minutes, and small enough for the 16-bit fields.
constexpr int sun_time_max = 24 * 60 + 59;

bool read_sun_times(JobParser &p, RenderJob &job) {
    HeliodonRange &r = job.settings.sun_range;
    std::int32_t start = 0, end = 0;
    if (!p.integer_in(start, 0, sun_time_max, "a sun-study time is out of range") ||
        !p.integer_in(end, 0, sun_time_max, "a sun-study time is out of range"))
        return false;
    if (start % 60 > 59 || end % 60 > 59)
        return p.fail("a sun-study time is out of range");
    r.start_time = (std::int16_t)start, r.end_time = (std::int16_t)end;
    // Marks the line as seen, so that batch_parse_job can tell a missing line from times of 0.
    p.sun_lines |= sun_times_line;
    return true;
}

bool read_sun_dates(JobParser &p, RenderJob &job) {
    HeliodonRange &r = job.settings.sun_range;
    std::int32_t v[4];
    for (std::int32_t &x : v)
        if (!p.integer(x))
            return false;
    // The order is day, month, day, month. Both months are tested before either is passed to
    // calendar_days_in_month, so the function is not asked about a month outside 1 to 12.
    if (v[1] < 1 || v[1] > 12 || v[3] < 1 || v[3] > 12 || v[0] < 1 || v[0] > calendar_days_in_month(v[1]) ||
        v[2] < 1 || v[2] > calendar_days_in_month(v[3]))
        return p.fail("a sun-study date is out of range");
    r.start_day = (std::int16_t)v[0], r.start_month = (std::int16_t)v[1];
    r.end_day = (std::int16_t)v[2], r.end_month = (std::int16_t)v[3];
    p.sun_lines |= sun_dates_line;
    return true;
}

bool read_sun_steps(JobParser &p, RenderJob &job) {
    HeliodonRange &r = job.settings.sun_range;
    std::int32_t m = 0, h = 0, d = 0, mo = 0;
    constexpr const char *why = "a sun-study step is out of range";
    // All four are read into locals and stored together, so a bad fourth step does not leave the
    // first three changed. Every lower limit is 1, which rules out a step that does not advance.
    if (!p.integer_in(m, 1, 99, why) || !p.integer_in(h, 1, 24, why) || !p.integer_in(d, 1, 99, why) ||
        !p.integer_in(mo, 1, 12, why))
        return false;
    r.minute_step = (std::int16_t)m, r.hour_step = (std::int16_t)h;
    r.day_step = (std::int16_t)d, r.month_step = (std::int16_t)mo;
    return true;
}

bool read_sun_modes(JobParser &p, RenderJob &job) {
    std::int32_t t = 0, d = 0;
    constexpr const char *why = "a sun-study mode is not 0 to 2";
    if (!p.integer_in(t, 0, 2, why) || !p.integer_in(d, 0, 2, why))
        return false;
    job.settings.sun_range.time_step_mode = (std::int16_t)t;
    job.settings.sun_range.date_step_mode = (std::int16_t)d;
    return true;
}

bool read_sun_movie(JobParser &p, RenderJob &job) {
    std::int32_t seconds = 0, extra = 0;
    // Both upper limits fit the 16-bit fields, so the casts below lose nothing.
    if (!p.integer_in(seconds, 1, 5999, "the sun-study movie length is not 1 to 5999") ||
        !p.integer_in(extra, 0, 32767, "the sun-study extra frames are not 0 to 32767"))
        return false;
    job.settings.sun_range.movie_seconds = (std::int16_t)seconds;
    job.settings.sun_range.extra_frames = (std::int16_t)extra;
    return true;
}

struct JobKeywordRow {
    const char *keyword;
    Handler handler;
};

#define S job.settings
// Keywords are matched exactly, case included, and without their leading dash. The END row must
// stay last: batch_parse_job recognises the end of the job by the handler of the last row.
constexpr JobKeywordRow keywords[] = {
    {"BEGIN", read_begin},
    {"Index", [](JobParser &p, RenderJob &job) { return ok_int(p, job.index); }},
    {"ToRender",
     [](JobParser &p, RenderJob &job) {
         std::int32_t v;
         if (!p.integer(v))
             return false;
         // Any number other than 0 counts as yes and is stored as 1, so the next save writes 1
         // too.
         job.to_render = v != 0;
         return true;
     }},
    {"PercentDone",
     [](JobParser &p, RenderJob &job) { return p.integer_in(job.percent_done, 0, 100, "the percent done is not 0 to 100"); }},
    {"Infos", [](JobParser &p, RenderJob &job) { return p.string(job.infos, sizeof job.infos); }},
    {"File",
     [](JobParser &p, RenderJob &job) {
         return p.name(S.document_name, sizeof S.document_name) &&
                p.folder(S.document_folder, sizeof S.document_folder, true);
     }},
    {"View", [](JobParser &p, RenderJob &job) { return p.string(S.view_name, sizeof S.view_name); }},
    {"OutFile",
     [](JobParser &p, RenderJob &job) {
         return p.name(S.output_name, sizeof S.output_name) &&
                p.folder(S.output_folder, sizeof S.output_folder, false);
     }},
    {"MovieName", [](JobParser &p, RenderJob &job) { return p.name(S.movie_name, sizeof S.movie_name); }},
    {"RenderType",
     [](JobParser &p, RenderJob &job) {
         if (!p.integer(S.render_type))
             return false;
         // The clamp depends on the kind: type 9 stays 9 in a PANO job but becomes 8 in an IMAGE
         // job.
         S.render_type = job_type_clamped(job.kind, S.render_type);
         return true;
     }},
    {"RayTracing", [](JobParser &, RenderJob &job) { return (S.ray_tracing = 1) != 0; }},
    {"Transparency", [](JobParser &, RenderJob &job) { return (S.transparency = 1) != 0; }},
    {"Shadows", [](JobParser &, RenderJob &job) { return (S.shadows = 1) != 0; }},
    {"AlphaChanel", [](JobParser &, RenderJob &job) { return (S.alpha_channel = 1) != 0; }},
    {"AntiAliasing",
     [](JobParser &p, RenderJob &job) { return p.integer_in(S.antialiasing, 0, 3, "the antialiasing is not 0 to 3"); }},
    {"Reflections",
     [](JobParser &p, RenderJob &job) {
         return p.integer_in(S.reflection_depth, 1, 6, "the reflection depth is not 1 to 6");
     }},
    {"Refractions",
     [](JobParser &p, RenderJob &job) {
         return p.integer_in(S.refraction_depth, 1, 16, "the refraction depth is not 1 to 16");
     }},
    {"Size",
     [](JobParser &p, RenderJob &job) {
         return p.integer_in(S.width, 1, 65535, "a side is not 1 to 65535") &&
                p.integer_in(S.height, 1, 65535, "a side is not 1 to 65535");
     }},
    {"AviSettings", read_avi},
    {"KeyFrameRate",
     [](JobParser &p, RenderJob &job) {
         return p.integer_in(S.key_frame_rate, 0, 2147483647, "the key-frame rate is negative");
     }},
    {"TemporalQuality",
     [](JobParser &p, RenderJob &job) {
         return p.integer_in(S.temporal_quality, 0, 1024, "a quality is not 0 to 1024");
     }},
    {"SpatialQuality",
     [](JobParser &p, RenderJob &job) {
         return p.integer_in(S.spatial_quality, 0, 1024, "a quality is not 0 to 1024");
     }},
    {"FrameRate", read_frame_rate},
    {"Codec", [](JobParser &p, RenderJob &job) { return ok_int(p, S.codec); }},
    {"Depth", [](JobParser &p, RenderJob &job) { return p.integer_in(S.depth, 0, 40, "the depth is not 0 to 40"); }},
    {"AntiFlicker", [](JobParser &, RenderJob &job) { return (S.anti_flicker = 1) != 0; }},
    {"Resolution",
     [](JobParser &p, RenderJob &job) {
         return p.integer_in(S.pano_resolution, 0, 2, "the panorama resolution is not 0 to 2");
     }},
    {"GroupIndex",
     [](JobParser &p, RenderJob &job) { return p.integer_in(S.group_index, 0, 2147483647, "an index is negative"); }},
    {"PanoIndex",
     [](JobParser &p, RenderJob &job) { return p.integer_in(S.pano_index, 0, 2147483647, "an index is negative"); }},
    {"RenderAll", [](JobParser &, RenderJob &job) { return (S.render_all = 1) != 0; }},
    {"anim_start",
     [](JobParser &p, RenderJob &job) { return p.integer_in(S.anim_start, 0, 2147483647, "a frame is negative"); }},
    {"anim_end",
     [](JobParser &p, RenderJob &job) { return p.integer_in(S.anim_end, 0, 2147483647, "a frame is negative"); }},
    {"pv_use_scale", [](JobParser &, RenderJob &job) { return (S.pv_use_scale = 1) != 0; }},
    {"pv_scale", [](JobParser &p, RenderJob &job) { return read_pv(p, job, S.pv_scale); }},
    {"pv_resolution", [](JobParser &p, RenderJob &job) { return read_pv(p, job, S.pv_resolution); }},
    {"SunTimes", read_sun_times},
    {"SunDates", read_sun_dates},
    {"SunSteps", read_sun_steps},
    {"SunModes", read_sun_modes},
    {"SunMovie", read_sun_movie},
    {"StepByDate", [](JobParser &, RenderJob &job) { return (S.sun_range.step_by_date = 1) != 0; }},
    {"OneDate", [](JobParser &, RenderJob &job) { return (S.sun_range.one_date = 1) != 0; }},
    {"OneTime", [](JobParser &, RenderJob &job) { return (S.sun_range.one_time = 1) != 0; }},
    {"LastRendered",
     [](JobParser &p, RenderJob &job) {
         // The range starts at -1, one below the first frame number 0.
         return p.integer_in(job.last_rendered, -1, 2147483647, "the last rendered is below -1");
     }},
    {"LastToRender",
     [](JobParser &p, RenderJob &job) {
         if (!p.integer_in(job.last_to_render, -1, 2147483647, "the last to render is below -1"))
             return false;
         // The fillers write 999 for "all" in image and panorama jobs, and here it becomes the
         // flag again. Animations are left out because 999 can be a real last frame there.
         if (job.last_to_render == 999 && job.kind != job_kind_anim)
             S.render_all = 1;
         return true;
     }},
    {"END", [](JobParser &, RenderJob &) { return true; }},
};
#undef S

const JobKeywordRow *keyword_row(const std::string &word) {
    // A word that is not in the table returns null, and the caller skips the rest of its line.
    // Files with additional keywords can therefore still be read.
    for (const JobKeywordRow &row : keywords)
        if (word == row.keyword)
            return &row;
    return nullptr;
}

} // namespace

RenderJob *batch_parse_job(const std::string &text, const char *name, std::string *reason, int *line) {
    // Owned here until the release at the end, so every failing path frees the record.
    auto job = std::make_unique<RenderJob>();
    copy_cut(job->name, sizeof job->name, name ? name : "");
    JobParser p{text, 0, 1, {}, nullptr, false};
    bool first = true, ended = false;
    for (;;) {
        p.skip_space();
        // Reaching the end without -END marks a file that was cut short, so the job is refused
        // even if all lines so far were good.
        if (p.peek() < 0) {
            p.fail("the file ends before -END");
            break;
        }
        std::string token = p.word();
        if (token.empty()) {
            ++p.at; // a lone "#"-free separator cannot occur; guard against a stall
            continue;
        }
        if (token[0] != '-' && token[0] != '/') {
            // Text in front of the first keyword means this is no working file. Further on, stray
            // words are merely passed over, such as surplus values behind a keyword that takes
            // fewer.
            if (first) {
                p.fail("the file does not begin with a keyword");
                break;
            }
            continue;
        }
        // A leading slash is taken for a dash, so "/Index" works like "-Index".
        first = false;
        const JobKeywordRow *row = keyword_row(token.substr(1));
        if (!row) {
            p.skip_line();
            continue;
        }
        // The handler has already recorded its reason, and p.line still points to the offending
        // line.
        if (!row->handler(p, *job))
            break;
        if (row->handler == keywords[std::size(keywords) - 1].handler) {
            ended = true;
            break;
        }
    }
    // Values whose lines are missing must pass the checks too, so that what is accepted is
    // written back as a file that is accepted again.
    RenderJobSettings &s = job->settings;
    const char *missing = nullptr;
    // The rate was read into the general field; the sun range gets its copy here because
    // -FrameRate may stand anywhere in the file.
    if (job->kind == job_kind_sun)
        s.sun_range.frame_rate = s.frame_rate;
    // The first test that fails gives the message. Most of them apply to every kind, so an image
    // job with a first frame above its last is refused as well.
    if (s.anim_start > s.anim_end)
        missing = "the first frame is above the last";
    else if (s.width < 1 || s.height < 1)
        missing = "the size is missing";
    else if (s.reflection_depth < 1 || s.refraction_depth < 1)
        missing = "a ray depth is missing";
    else if (!s.output_folder[0])
        missing = "the output folder is missing";
    else if (job->kind == job_kind_parallel &&
             (s.pv_scale < 1 || s.pv_scale > 100000 || s.pv_resolution < 1 || s.pv_resolution > 100000))
        missing = "a parallel-view scale or resolution is out of range";
    else if (job->kind == job_kind_sun && (p.sun_lines & sun_times_line) == 0)
        missing = "the sun-study times are missing";
    else if (job->kind == job_kind_sun && (p.sun_lines & sun_dates_line) == 0)
        missing = "the sun-study dates are missing";
    else if (job->kind == job_kind_sun && !(s.frame_rate > 0 && s.frame_rate < 100))
        missing = "the sun-study frame rate is not above 0 and below 100";
    // Applies only if -END was reached, so a syntax error keeps its own reason. The line reported
    // for a missing value is that of -END.
    if (ended && missing) {
        p.fail(missing);
        ended = false;
    }
    if (!ended || !p.reason.empty()) {
        if (reason)
            *reason = p.reason;
        if (line)
            *line = p.line;
        return nullptr;
    }
    // Kept so that batch_save_job can leave the file alone as long as the job would be written as
    // exactly the same text.
    job->saved = text;
    return job.release();
}

void batch_report_damaged(const char *name, const std::string &reason, int line) {
    struct stat st = {};
    ::stat(scripts_path(name).c_str(), &st);
    // Name, size and modification time together stand for one state of the file. Repeated loads of
    // the same damaged file stay quiet, while a file that was edited and is still damaged is
    // reported again.
    std::string key = std::string(name) + '\n' + std::to_string((long long)st.st_size) + '\n' +
                      std::to_string((long long)st.st_mtim.tv_sec) + '.' +
                      std::to_string((long long)st.st_mtim.tv_nsec);
    // Counted before the repeat test, so the count covers every damaged file of a load and not
    // just newly reported ones.
    ++damaged_count;
    if (!damaged_reported.insert(key).second)
        return;
    error_log_append(msg_format(text_damaged_file, name, line, reason.c_str()));
    ui_beep();
}

RenderJob *batch_read_job_file(const char *name) {
    if (!job_name_plain(name) || !dirs_chdir_scripts())
        return nullptr;
    bool ok = false;
    std::string text = file_text(name, &ok);
    // A file that cannot be opened or read returns null without being reported as damaged.
    if (!ok)
        return nullptr;
    std::string reason;
    int line = 0;
    // The size is tested before parsing, so an oversized file is not parsed at all, and its reason
    // is filled in below.
    RenderJob *job =
        (long)text.size() > job_file_max_bytes ? nullptr : batch_parse_job(text, name, &reason, &line);
    if ((long)text.size() > job_file_max_bytes)
        reason = "the file is too large", line = 1;
    if (!job)
        batch_report_damaged(name, reason, line);
    return job;
}

int batch_damaged_count() { return damaged_count; }
void batch_damaged_reset_count() { damaged_count = 0; }
void batch_damaged_forget() {
    // Clearing the set as well lets the same unchanged file be logged and beeped for again, which
    // resetting the count alone does not.
    damaged_reported.clear();
    damaged_count = 0;
}

// ---- the fillers ----

static void fill_document(RenderJobSettings &s) {
    std::string folder, name;
    document_path(nullptr, &folder, &name);
    // Only a folder that is not empty gets the slash; an empty one would otherwise turn into the
    // root folder.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    copy_cut(s.document_folder, sizeof s.document_folder, folder.c_str());
    copy_cut(s.document_name, sizeof s.document_name, name.c_str());
}

static void folder_with_slash(char *to, std::size_t size, const char *folder) {
    // The text is copied into a string before the field is written, so folder may be the target
    // field itself, as job_settings_from_current uses it.
    std::string f = folder ? folder : "";
    if (!f.empty() && f.back() != '/')
        f += '/';
    copy_cut(to, size, f.c_str());
}

static void from_still(RenderJobSettings &j, const StillRenderSettings &s) {
    copy_cut(j.output_name, sizeof j.output_name, s.output_name);
    folder_with_slash(j.output_folder, sizeof j.output_folder, s.output_folder);
    j.output_volume = s.output_volume;
    j.antialiasing = s.antialiasing;
    j.width = s.width, j.height = s.height;
    j.ray_tracing = s.ray_tracing, j.transparency = s.transparency;
    j.shadows = s.shadows, j.alpha_channel = s.alpha;
    j.refraction_depth = s.refraction_depth;
    j.reflection_depth = s.reflection_depth;
    j.render_all = s.render_selected_views;
    // Codec and quality are not set here; batch_job_from_image_settings adds them from the still
    // settings.
    j.render_type = job_type_from_still(s.output_type);
}

// The fields the panorama and animation settings share with the job's settings.
template <class Settings> static void from_job_settings(RenderJobSettings &j, const Settings &s) {
    // Works for any settings type with these field names. The job's type and its codec fields
    // differ between panorama and animation and are set by from_pano and from_anim.
    copy_cut(j.output_name, sizeof j.output_name, s.name);
    folder_with_slash(j.output_folder, sizeof j.output_folder, s.folder);
    j.output_volume = s.folder_volume;
    j.antialiasing = s.antialiasing;
    j.width = s.width, j.height = s.height;
    j.ray_tracing = s.ray_tracing, j.transparency = s.transparency;
    j.shadows = s.shadows, j.alpha_channel = s.alpha;
    j.refraction_depth = s.refraction_depth;
    j.reflection_depth = s.reflection_depth;
}

static void from_pano(RenderJobSettings &j, const PanoRenderSettings &s) {
    from_job_settings(j, s);
    j.render_all = s.render_all;
    j.codec = s.codec, j.spatial_quality = s.spatial_quality, j.depth = s.depth;
    j.pano_resolution = s.resolution;
    j.render_type = job_type_from_pano(s.output_type);
}

static void from_anim(RenderJobSettings &j, const AnimRenderSettings &s) {
    from_job_settings(j, s);
    j.codec = (std::int32_t)s.codec, j.spatial_quality = s.spatial_quality, j.depth = s.depth;
    j.temporal_quality = s.temporal_quality, j.frame_rate = s.fps, j.key_frame_rate = s.key_frame_rate;
    j.render_all = s.render_all, j.anim_start = s.first_frame, j.anim_end = s.last_frame;
    j.render_type = job_type_from_anim(s.output_type);
}

void job_settings_from_current(std::int32_t kind, RenderJobSettings &settings) {
    std::int32_t ignored = kind;
    switch (kind) {
    case job_kind_image:
        from_still(settings, still_settings);
        break;
    case job_kind_pano:
        from_pano(settings, pano_render_settings);
        break;
    case job_kind_anim:
        from_anim(settings, anim_render_settings);
        break;
    case job_kind_object:
        view_object_parameter.store_settings(settings, ignored);
        // These kinds have no view or movie name of their own at this point, so names left in the
        // record from an earlier filling are cleared.
        settings.view_name[0] = settings.movie_name[0] = 0;
        break;
    case job_kind_parallel:
        parallel_view_set_parameter().store_settings(settings, ignored);
        settings.view_name[0] = settings.movie_name[0] = 0;
        // The index is negative when no parallel view is current; the view name then stays empty
        // as set above.
        if (parallel_view_current_index() >= 0)
            copy_cut(settings.view_name, sizeof settings.view_name,
                     parallel_view_at(parallel_view_current_index()).name.c_str());
        break;
    case job_kind_sun:
        heliodon_parameter.store_settings(settings, ignored);
        settings.view_name[0] = settings.movie_name[0] = 0;
        break;
    default:
        break;
    }
    // Needed for the kinds filled by store_settings. For the others the slash is already there and
    // the call changes nothing.
    folder_with_slash(settings.output_folder, sizeof settings.output_folder, settings.output_folder);
    fill_document(settings);
}

void batch_job_from_image_settings(RenderJob *job, const StillRenderSettings &s, int render_all) {
    job->kind = job_kind_image;
    job->to_render = 1;
    RenderJobSettings &j = job->settings;
    from_still(j, s);
    j.codec = (std::int32_t)s.movie_codec;
    j.spatial_quality = s.codec_quality;
    // The argument replaces the flag that from_still took from the settings, so the caller
    // decides.
    j.render_all = render_all ? 1 : 0;
    fill_document(j);
    if (camera_table.current)
        copy_cut(j.view_name, sizeof j.view_name, camera_table.current->name);
    // 999 stands for all views and is how the flag survives saving, as the IMAGE lines carry no
    // -RenderAll. A single view counts as 1.
    job->last_to_render = render_all ? 999 : 1;
}

void batch_job_from_pano_settings(RenderJob *job, const PanoRenderSettings &s, int group, int node,
                                  int render_all) {
    job->kind = job_kind_pano;
    job->to_render = 1;
    RenderJobSettings &j = job->settings;
    from_pano(j, s);
    // As with images, the caller's argument overrides the flag from the settings, and 999 below
    // carries it through the file.
    j.render_all = render_all ? 1 : 0;
    j.group_index = group, j.pano_index = node;
    fill_document(j);
    job->last_to_render = render_all ? 999 : 1;
}

void batch_job_from_anim_settings(RenderJob *job, const AnimRenderSettings &s) {
    job->kind = job_kind_anim;
    job->to_render = 1;
    RenderJobSettings &j = job->settings;
    from_anim(j, s);
    copy_cut(j.movie_name, sizeof j.movie_name, s.name);
    // The frame file being written: its first four characters name the frames, characters 5 to
    // 8 carry the frame number.
    const char *frame = still_settings.output_name;
    // Five zeroed bytes with at most four copied, so the text is terminated even if the frame name
    // is longer.
    char first4[5] = {};
    std::strncpy(first4, frame, 4);
    // Replaces the name from_anim has just stored, so this must come after it; the same holds for
    // the folder on the next line.
    copy_cut(j.output_name, sizeof j.output_name, first4);
    folder_with_slash(j.output_folder, sizeof j.output_folder, still_settings.output_folder);
    fill_document(j);
    int number = 0;
    // "Fram0012.bmp" gives 12. The loop stops at the first character that is not a digit, so
    // "Fram01a2" gives 1, and a name shorter than eight characters gives 0.
    if (std::strlen(frame) >= 8)
        for (int k = 4; k < 8 && frame[k] >= '0' && frame[k] <= '9'; ++k)
            number = number * 10 + (frame[k] - '0');
    job->last_rendered = number;
    // All frames end at the total frame count of the animations marked for rendering; a last
    // frame of 0 would make the job look finished and the next load would delete it.
    job->last_to_render = s.render_all ? anim_total_frames() : s.last_frame;
}
