// The QuickTime file layer (see qtfile.h). File layout, big-endian:
//   'ftyp' ('qt  ', 0x200, 'qt  ') | 'wide' (8 bytes) | 'mdat' (sample data) | 'moov'
// 'moov' holds 'mvhd', one 'trak' a track ('tkhd', 'edts'/'elst', 'tref', 'mdia' with 'mdhd',
// 'hdlr', 'minf' with the media header, 'hdlr', 'dinf'/'dref' and 'stbl') and 'udta'. Every size
// is computed in 64 bits; a file past the threshold gets the 64-bit 'mdat' over 'wide' and 'co64'.
// Media other than video get 'gmhd'/'gmin'. Samples of tracks copied from another movie are
// appended to 'mdat' at the write, before 'moov' is built.
#include "platform/qtfile.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/dirs.h"

// Compared in qtf_movie_write with the file size once the sample data are complete. A size equal
// to the threshold still gets the 32-bit form. The one decision governs both the 'mdat' header and
// the offset table.
std::uint64_t qtf_large_threshold = qtf_large_threshold_default;

namespace {

// One code shared by all movies. A successful call does not reset it, so a caller who wants to
// know about one call clears it first with qtf_clear_error.
int qtf_error = qtf_ok;

// These offsets must match the bytes qtf_movie_create writes: 'ftyp' at 0, 'wide' at 20, 'mdat' at
// 28 and the first sample at 36. mdat_fix patches by them.
constexpr std::uint64_t qtf_ftyp_bytes = 20;
constexpr std::uint64_t qtf_wide_at = qtf_ftyp_bytes;
constexpr std::uint64_t qtf_mdat_at = qtf_wide_at + 8;
constexpr std::uint64_t qtf_data_at = qtf_mdat_at + 8;
constexpr std::int64_t qtf_size_max = (std::int64_t)32768 << 16; // 16.16

// A sample names the movie whose file holds its data, so that a track can later be copied from
// one movie into another.
struct QtfSample {
    // Not owned. The movie named here must stay alive until the sample has been copied by
    // flatten_foreign_samples.
    const QtfMovie *file;
    std::uint64_t offset;
    std::uint32_t size;
    std::int32_t duration;
    // Counts from 1, as qtf_media_add_description returns it and 'stsc' stores it.
    int description;
};

// One segment of a track: which stretch of the media plays, in the media's scale, and how long it
// lasts in the movie.
struct QtfEdit {
    std::int64_t media_time, media_duration;
    std::int32_t rate;
    std::int64_t track_duration; // in the movie's scale; -1: the media duration converted
};

// Targets are kept as pointers, and their track numbers are looked up when 'tref' is written.
struct QtfReference {
    std::uint32_t type;
    std::vector<QtfTrack *> targets;
};

struct QtfUserData {
    std::uint32_t type;
    std::vector<unsigned char> bytes;
};

// Returns 0 so that functions with an int result can record the error and leave in one statement.
// Those that return a pointer call it and then return null.
int fail(int code) {
    qtf_error = code;
    return 0;
}

// An atom under construction: its bytes, with the size patched when it ends.
class AtomWriter {
  public:
    std::vector<unsigned char> b;
    void u8(unsigned v) { b.push_back((unsigned char)v); }
    void u16(unsigned v) {
        u8(v >> 8 & 0xFF);
        u8(v & 0xFF);
    }
    void u32(std::uint32_t v) {
        u16(v >> 16);
        u16(v & 0xFFFF);
    }
    void u64(std::uint64_t v) {
        u32((std::uint32_t)(v >> 32));
        u32((std::uint32_t)v);
    }
    void zeros(std::size_t n) { b.insert(b.end(), n, 0); }
    void bytes(const void *p, std::size_t n) {
        const auto *c = static_cast<const unsigned char *>(p);
        b.insert(b.end(), c, c + n);
    }
    // Writes a zero size and returns its offset, which end needs later. It is an offset and not a
    // pointer because the buffer moves as it grows. Atoms nest by ending the inner one before the
    // outer one.
    std::size_t begin(std::uint32_t type) {
        std::size_t at = b.size();
        u32(0);
        u32(type);
        return at;
    }
    // The size includes the 8 header bytes and whatever was written since begin. An atom begun at
    // 100 with the buffer now at 120 gets size 20.
    void end(std::size_t at) {
        std::uint64_t size = b.size() - at;
        for (int i = 0; i < 4; ++i)
            b[at + i] = (unsigned char)(size >> (24 - 8 * i));
    }
    // The identity matrix. The last entry is in 2.30 fixed point, so its 1.0 is 0x40000000, while
    // the other ones are 16.16.
    void matrix() {
        const std::uint32_t m[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
        for (std::uint32_t v : m)
            u32(v);
    }
};

} // namespace

// Samples and descriptions in the order they were added. The duration is the sum of the sample
// durations, kept up by qtf_media_add_sample, so a new sample starts where the last one ended.
struct QtfMedia {
    QtfTrack *track;
    std::uint32_t type;
    std::int32_t time_scale;
    std::vector<std::vector<unsigned char>> descriptions;
    std::vector<QtfSample> samples;
    std::int64_t duration = 0;
};

// The movie pointer leads back to the owner. Width and height are 16.16, and media stays null
// until qtf_media_new or a copy supplies it.
struct QtfTrack {
    QtfMovie *movie;
    int id;
    std::int32_t width, height;
    std::int16_t volume;
    int enabled = 1;
    std::vector<QtfEdit> edits;
    std::vector<QtfReference> references;
    std::unique_ptr<QtfMedia> media;
};

// Sample data go to the file as they arrive, while tracks and tables stay in memory until
// qtf_movie_write turns them into 'moov'. The movie owns its tracks through unique_ptr, so track
// pointers held by callers survive a growing list.
struct QtfMovie {
    AtomicFile out;
    std::int32_t time_scale;
    std::uint64_t size = 0; // bytes in the file so far
    std::vector<std::unique_ptr<QtfTrack>> tracks;
    std::vector<QtfUserData> user_data;
    bool written = false;
};

namespace {

// Appends at the current file position, so whoever has moved the position must seek back to the
// end first. The size rises only after a full write and thus gives the offset of the next byte.
// After one failure every later call is refused.
bool movie_put(QtfMovie *m, const void *p, std::size_t n) {
    if (m->out.failed || !m->out.fp)
        return false;
    if (n && std::fwrite(p, 1, n, m->out.fp) != n) {
        m->out.failed = true;
        return false;
    }
    m->size += n;
    return true;
}

// Durations are kept in the media's scale and written in the movie's.
std::int64_t to_movie_time(const QtfTrack *t, std::int64_t media_time) {
    // Without media the movie's own scale is used, which leaves the time unchanged. Adding half
    // the divisor rounds to the nearest unit: 1001 at 30000 becomes (1001 * 600 + 15000) / 30000 =
    // 20 at a movie scale of 600.
    std::int64_t ms = t->media ? t->media->time_scale : t->movie->time_scale;
    return (media_time * t->movie->time_scale + ms / 2) / ms;
}

std::int64_t edit_duration(const QtfTrack *t, const QtfEdit &e) {
    return e.track_duration >= 0 ? e.track_duration : to_movie_time(t, e.media_duration);
}

// Adds the segments after each is rounded, so the total agrees with the sum of the 'elst' entries.
// Samples that no segment uses add nothing.
std::int64_t track_duration(const QtfTrack *t) {
    std::int64_t d = 0;
    for (const QtfEdit &e : t->edits)
        d += edit_duration(t, e);
    return d;
}

// Header fields are 32 bits wide. A longer duration is held at 0xFFFFFFFF instead of wrapping to a
// short one.
std::uint32_t clamp32(std::int64_t v) {
    return v < 0 ? 0 : v > 0xFFFFFFFFll ? 0xFFFFFFFFu : (std::uint32_t)v;
}

void write_mvhd(AtomWriter &w, const QtfMovie *m) {
    // The movie lasts as long as its longest track, and 0 without tracks.
    std::int64_t duration = 0;
    for (const auto &t : m->tracks)
        duration = std::max(duration, track_duration(t.get()));
    std::size_t at = w.begin(qtf_code("mvhd"));
    w.u32(0); // version and flags
    w.u32(0); // created
    w.u32(0); // modified
    w.u32((std::uint32_t)m->time_scale);
    w.u32(clamp32(duration));
    w.u32(0x10000); // rate 1.0
    w.u16(0x100);   // volume 1.0
    w.zeros(10);
    w.matrix();
    w.zeros(24); // preview, poster, selection and current times
    // The next free track number. Tracks are numbered 1 to n in order, so it is n + 1.
    w.u32((std::uint32_t)m->tracks.size() + 1);
    w.end(at);
}

void write_tkhd(AtomWriter &w, const QtfTrack *t) {
    std::size_t at = w.begin(qtf_code("tkhd"));
    // The lowest bit marks the track as enabled; the other three bits are set either way.
    w.u32(t->enabled ? 0xF : 0xE);
    w.u32(0);
    w.u32(0);
    w.u32((std::uint32_t)t->id);
    w.u32(0);
    w.u32(clamp32(track_duration(t)));
    w.zeros(8);
    w.u16(0); // layer
    w.u16(0); // alternate group
    w.u16((unsigned)(std::uint16_t)t->volume);
    w.u16(0);
    w.matrix();
    w.u32((std::uint32_t)t->width);
    w.u32((std::uint32_t)t->height);
    w.end(at);
}

void write_edts(AtomWriter &w, const QtfTrack *t) {
    std::size_t edts = w.begin(qtf_code("edts"));
    std::size_t at = w.begin(qtf_code("elst"));
    w.u32(0);
    w.u32((std::uint32_t)t->edits.size());
    for (const QtfEdit &e : t->edits) {
        w.u32(clamp32(edit_duration(t, e)));
        w.u32(clamp32(e.media_time));
        w.u32((std::uint32_t)e.rate);
    }
    w.end(at);
    w.end(edts);
}

// One child atom for each reference type, holding the target track numbers. Their order fixes the
// index that qtf_track_add_reference reported, so it must not be changed here.
void write_tref(AtomWriter &w, const QtfTrack *t) {
    if (t->references.empty())
        return;
    std::size_t at = w.begin(qtf_code("tref"));
    for (const QtfReference &r : t->references) {
        std::size_t child = w.begin(r.type);
        for (const QtfTrack *target : r.targets)
            w.u32((std::uint32_t)target->id);
        w.end(child);
    }
    w.end(at);
}

// Used twice for each media: once to name the media's type, once to name the data handler.
void write_hdlr(AtomWriter &w, std::uint32_t component, std::uint32_t subtype) {
    std::size_t at = w.begin(qtf_code("hdlr"));
    w.u32(0);
    w.u32(component);
    w.u32(subtype);
    w.u32(0); // manufacturer
    w.u32(0); // flags
    w.u32(0); // flags mask
    w.u8(0);  // an empty name
    w.end(at);
}

void write_media_header(AtomWriter &w, const QtfMedia *m) {
    if (m->type == qtf_code("vide")) {
        std::size_t at = w.begin(qtf_code("vmhd"));
        w.u32(1);    // flags: no lean ahead
        w.u16(0x40); // graphics mode: dither copy
        w.zeros(6);  // opcolour
        w.end(at);
        return;
    }
    std::size_t gmhd = w.begin(qtf_code("gmhd"));
    std::size_t at = w.begin(qtf_code("gmin"));
    w.u32(0);
    w.u16(0x40);
    w.u16(0x8000);
    w.u16(0x8000);
    w.u16(0x8000);
    w.u16(0); // balance
    w.u16(0);
    w.end(at);
    w.end(gmhd);
}

// The single data reference says that the data are in this file. That holds because
// qtf_movie_write first brings in the samples that lie in other movies' files.
void write_dinf(AtomWriter &w) {
    std::size_t dinf = w.begin(qtf_code("dinf"));
    std::size_t dref = w.begin(qtf_code("dref"));
    w.u32(0);
    w.u32(1);
    std::size_t alis = w.begin(qtf_code("alis"));
    w.u32(1); // flags: the data are in this file
    w.end(alis);
    w.end(dref);
    w.end(dinf);
}

void write_stbl(AtomWriter &w, const QtfMedia *m, bool large) {
    std::size_t stbl = w.begin(qtf_code("stbl"));
    std::size_t at = w.begin(qtf_code("stsd"));
    w.u32(0);
    w.u32((std::uint32_t)m->descriptions.size());
    for (const auto &d : m->descriptions)
        w.bytes(d.data(), d.size());
    w.end(at);

    at = w.begin(qtf_code("stts"));
    w.u32(0);
    // The number of entries is known only after the loop, so its place is kept and filled in
    // afterwards. The same is done for 'stsc' below.
    std::size_t count_at = w.b.size();
    w.u32(0);
    std::uint32_t runs = 0;
    for (std::size_t i = 0; i < m->samples.size();) {
        // Neighbouring samples of equal duration share an entry: 20, 20, 20, 30 gives (3, 20) and
        // (1, 30). Since j starts at i, the first comparison holds and every pass moves on.
        std::size_t j = i;
        while (j < m->samples.size() && m->samples[j].duration == m->samples[i].duration)
            ++j;
        w.u32((std::uint32_t)(j - i));
        w.u32((std::uint32_t)m->samples[i].duration);
        ++runs;
        i = j;
    }
    for (int k = 0; k < 4; ++k)
        w.b[count_at + k] = (unsigned char)(runs >> (24 - 8 * k));
    w.end(at);

    // One sample a chunk; a new entry wherever the description changes.
    at = w.begin(qtf_code("stsc"));
    w.u32(0);
    count_at = w.b.size();
    w.u32(0);
    std::uint32_t entries = 0;
    for (std::size_t i = 0; i < m->samples.size(); ++i)
        if (i == 0 || m->samples[i].description != m->samples[i - 1].description) {
            // An entry gives the first chunk, counted from 1, the samples in a chunk and the
            // description. Descriptions 1, 1, 2 give (1, 1, 1) and (3, 1, 2); the first holds
            // until the second begins.
            w.u32((std::uint32_t)i + 1);
            w.u32(1);
            w.u32((std::uint32_t)m->samples[i].description);
            ++entries;
        }
    for (int k = 0; k < 4; ++k)
        w.b[count_at + k] = (unsigned char)(entries >> (24 - 8 * k));
    w.end(at);

    at = w.begin(qtf_code("stsz"));
    w.u32(0);
    w.u32(0); // sizes vary: a table follows
    w.u32((std::uint32_t)m->samples.size());
    for (const QtfSample &s : m->samples)
        w.u32(s.size);
    w.end(at);

    // With one sample a chunk, the chunk offsets are the sample offsets, counted from the start of
    // the file. The choice must be the one mdat_fix gets, and the samples must already be in their
    // final places.
    at = w.begin(large ? qtf_code("co64") : qtf_code("stco"));
    w.u32(0);
    w.u32((std::uint32_t)m->samples.size());
    for (const QtfSample &s : m->samples) {
        if (large)
            w.u64(s.offset);
        else
            w.u32((std::uint32_t)s.offset);
    }
    w.end(at);
    w.end(stbl);
}

void write_trak(AtomWriter &w, const QtfTrack *t, bool large) {
    std::size_t trak = w.begin(qtf_code("trak"));
    write_tkhd(w, t);
    write_edts(w, t);
    write_tref(w, t);
    // A track without media gets no 'mdia' atom at all.
    if (t->media) {
        const QtfMedia *m = t->media.get();
        std::size_t mdia = w.begin(qtf_code("mdia"));
        std::size_t at = w.begin(qtf_code("mdhd"));
        w.u32(0);
        w.u32(0);
        w.u32(0);
        w.u32((std::uint32_t)m->time_scale);
        w.u32(clamp32(m->duration));
        w.u16(0); // language
        w.u16(0); // quality
        w.end(at);
        write_hdlr(w, qtf_code("mhlr"), m->type);
        std::size_t minf = w.begin(qtf_code("minf"));
        write_media_header(w, m);
        write_hdlr(w, qtf_code("dhlr"), qtf_code("alis"));
        write_dinf(w);
        write_stbl(w, m, large);
        w.end(minf);
        w.end(mdia);
    }
    w.end(trak);
}

// The items are written as given, each in an atom of its own type. Without items the whole atom is
// left out.
void write_udta(AtomWriter &w, const QtfMovie *m) {
    if (m->user_data.empty())
        return;
    std::size_t at = w.begin(qtf_code("udta"));
    for (const QtfUserData &u : m->user_data) {
        std::size_t item = w.begin(u.type);
        w.bytes(u.bytes.data(), u.bytes.size());
        w.end(item);
    }
    w.end(at);
}

// Overwrites bytes already in the file, so the movie's size stays as it is. The file position is
// left behind the patched bytes and not at the end.
bool patch(QtfMovie *m, std::uint64_t at, const AtomWriter &w) {
    if (std::fseek(m->out.fp, (long)at, SEEK_SET) != 0 ||
        std::fwrite(w.b.data(), 1, w.b.size(), m->out.fp) != w.b.size()) {
        m->out.failed = true;
        return false;
    }
    return true;
}

// The 'mdat' header: 32-bit in place, or the 64-bit form over the 'wide' placeholder.
bool mdat_fix(QtfMovie *m, bool large) {
    // The size is read as the end of the sample data, so this must run before 'moov' is appended.
    std::uint64_t mdat_end = m->size;
    AtomWriter w;
    if (large) {
        // A size of 1 announces a 64-bit size after the type. The 16 bytes cover exactly the old
        // 'wide' and 'mdat' headers, bytes 20 to 35, so the data still start at 36 and the sample
        // offsets hold. With 100 data bytes the end is 136 and the size 116.
        w.u32(1);
        w.u32(qtf_code("mdat"));
        w.u64(mdat_end - qtf_wide_at);
        return patch(m, qtf_wide_at, w);
    }
    // Only the size word is written, as the type already follows it. With 100 data bytes it is 136
    // - 28 = 108.
    w.u32((std::uint32_t)(mdat_end - qtf_mdat_at));
    return patch(m, qtf_mdat_at, w) && std::fseek(m->out.fp, 0, SEEK_END) == 0;
}

// Copies one sample's bytes from the file of the movie that holds them to the end of m's file.
bool sample_copy(QtfMovie *m, FILE *from, QtfSample &s) {
    std::vector<unsigned char> bytes(s.size);
    if (std::fseek(from, (long)s.offset, SEEK_SET) != 0 ||
        (s.size && std::fread(bytes.data(), 1, s.size, from) != s.size))
        return false;
    std::uint64_t at = m->size;
    if (!movie_put(m, bytes.data(), bytes.size()))
        return false;
    // The record is changed only after the bytes are in m's file, so a failed copy leaves it
    // naming its old place.
    s.file = m;
    s.offset = at;
    return true;
}

// QuickTime's flatten: the samples of tracks copied from another open movie lie in that movie's
// temporary file; their bytes are appended to this movie's 'mdat' so that the file stands alone.
bool flatten_foreign_samples(QtfMovie *m) {
    for (const auto &t : m->tracks) {
        if (!t->media)
            continue;
        const QtfMovie *source = nullptr;
        FILE *from = nullptr;
        bool ok = true;
        for (QtfSample &s : t->media->samples) {
            if (s.file == m)
                continue;
            // Successive samples from one movie share an open file; it is reopened only when the
            // source changes.
            if (s.file != source) {
                if (from)
                    std::fclose(from);
                source = s.file;
                // The source movie may still hold bytes in its stdio buffer. The second handle
                // opened below reads from the file and would miss them without this flush.
                if (source->out.fp)
                    std::fflush(source->out.fp);
                from = source->out.temp.empty() ? nullptr : std::fopen(source->out.temp.c_str(), "rb");
            }
            if (!from || !sample_copy(m, from, s)) {
                ok = false;
                break;
            }
        }
        // Reached after success and failure alike, so the handle is closed before the function
        // returns or goes on to the next track.
        if (from)
            std::fclose(from);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

int qtf_last_error() { return qtf_error; }
void qtf_clear_error() { qtf_error = qtf_ok; }

QtfMovie *qtf_movie_create(const char *path, std::int32_t time_scale) {
    if (time_scale < 1) {
        fail(qtf_error_param);
        return nullptr;
    }
    auto *m = new QtfMovie;
    m->time_scale = time_scale;
    // The message turns between frames may move the current folder; the file keeps the folder
    // it was created in.
    std::string full = path ? path : "";
    char cwd[4096];
    if (!full.empty() && full[0] != '/' && ::getcwd(cwd, sizeof cwd))
        full = std::string(cwd) + "/" + full;
    // A null path was turned into an empty one above and is refused here. If the current folder
    // could not be read, a relative path goes on as it is.
    if (full.empty() || !file_atomic_begin(m->out, full.c_str())) {
        delete m;
        fail(qtf_error_file);
        return nullptr;
    }
    AtomWriter w;
    w.u32((std::uint32_t)qtf_ftyp_bytes);
    w.u32(qtf_code("ftyp"));
    w.u32(qtf_code("qt  "));
    w.u32(0x200);
    w.u32(qtf_code("qt  "));
    w.u32(8);
    w.u32(qtf_code("wide"));
    w.u32(8); // 'mdat', its size fixed at the write
    w.u32(qtf_code("mdat"));
    if (!movie_put(m, w.b.data(), w.b.size())) {
        // Dispose both abandons the unfinished file and frees the movie. The movie must not be
        // deleted alone here, since its file is already open.
        qtf_movie_dispose(m);
        fail(qtf_error_file);
        return nullptr;
    }
    return m;
}

std::int32_t qtf_movie_time_scale(const QtfMovie *m) { return m ? m->time_scale : 0; }

// Sizes are 16.16, so the least accepted value, 0x10000, is one pixel, and 320 pixels are passed
// as 320 * 65536 = 20971520. The movie owns the track, and its number is its place in the list,
// from 1.
QtfTrack *qtf_track_new(QtfMovie *m, std::int32_t width, std::int32_t height, std::int16_t volume) {
    if (!m || width < 0x10000 || height < 0x10000 || width > qtf_size_max || height > qtf_size_max) {
        fail(qtf_error_param);
        return nullptr;
    }
    auto t = std::make_unique<QtfTrack>();
    t->movie = m;
    t->id = (int)m->tracks.size() + 1;
    t->width = width;
    t->height = height;
    t->volume = volume;
    m->tracks.push_back(std::move(t));
    return m->tracks.back().get();
}

// A track takes one media; a second call is refused and leaves the first in place. The track owns
// the result.
QtfMedia *qtf_media_new(QtfTrack *t, std::uint32_t type, std::int32_t time_scale) {
    if (!t || t->media || time_scale < 1) {
        fail(qtf_error_param);
        return nullptr;
    }
    t->media = std::make_unique<QtfMedia>();
    t->media->track = t;
    t->media->type = type;
    t->media->time_scale = time_scale;
    return t->media.get();
}

// Returns the description's number from 1, so 0 is free to mean failure. Equal bytes get the
// number they already have, which lets a caller add the same description before each sample
// without making duplicates.
int qtf_media_add_description(QtfMedia *media, const void *bytes, std::size_t size) {
    if (!media || !bytes || size < 16)
        return fail(qtf_error_param);
    const auto *c = static_cast<const unsigned char *>(bytes);
    std::vector<unsigned char> d(c, c + size);
    for (std::size_t i = 0; i < media->descriptions.size(); ++i)
        if (media->descriptions[i] == d)
            return (int)i + 1;
    media->descriptions.push_back(std::move(d));
    return (int)media->descriptions.size();
}

int qtf_media_add_sample(QtfMedia *media, const void *data, std::size_t size, std::int32_t duration,
                         int description, std::int64_t *start) {
    if (!media || (size && !data) || size > 0xFFFFFFFFu || duration < 1 || description < 1 ||
        description > (int)media->descriptions.size())
        return fail(qtf_error_param);
    QtfMovie *m = media->track->movie;
    // Taken before the write, since movie_put moves size on. The sample is recorded only if its
    // bytes were written, so the tables do not name missing data.
    std::uint64_t at = m->size;
    if (!movie_put(m, data, size))
        return fail(qtf_error_file);
    media->samples.push_back({m, at, (std::uint32_t)size, duration, description});
    // The media time at which this sample begins: 0 for the first, and 20 for the next if the
    // first lasts 20.
    if (start)
        *start = media->duration;
    media->duration += duration;
    return 1;
}

std::int64_t qtf_media_duration(const QtfMedia *media) { return media ? media->duration : 0; }
int qtf_media_sample_count(const QtfMedia *media) { return media ? (int)media->samples.size() : 0; }

// Places a stretch of the media at the end of the track. The stretch must lie within the samples
// added so far, so samples come first and segments after. A track_start of -1 means the end;
// otherwise it must equal the current track duration.
int qtf_track_insert_media(QtfTrack *t, std::int64_t track_start, std::int64_t media_time,
                           std::int64_t media_duration, std::int32_t rate) {
    if (!t || !t->media || media_duration < 1 || media_time < 0 ||
        media_time + media_duration > t->media->duration)
        return fail(qtf_error_param);
    // Segments are appended at the end; an insertion point inside the track has no caller.
    if (track_start != -1 && track_start != track_duration(t))
        return fail(qtf_error_param);
    // With -1 the length in the movie is worked out from the media duration when needed, until
    // qtf_track_scale fixes it.
    t->edits.push_back({media_time, media_duration, rate, -1});
    return 1;
}

// Both movies must be unwritten. The copy gets a new number in dest, and track references are not
// carried over; they point at tracks of the source movie, which qtf_track_add_reference would
// refuse.
QtfTrack *qtf_track_copy(QtfMovie *dest, const QtfTrack *src) {
    if (!dest || !src || dest->written || src->movie->written) {
        fail(qtf_error_param);
        return nullptr;
    }
    QtfTrack *t = qtf_track_new(dest, src->width, src->height, src->volume);
    if (!t)
        return nullptr;
    t->enabled = src->enabled;
    if (src->media) {
        // This copies the sample records but not their bytes. They still name the source movie,
        // which must stay open until dest is written.
        t->media = std::make_unique<QtfMedia>(*src->media);
        // The copied back pointer names the source track. Left so, samples added to the copy would
        // go into the source movie's file.
        t->media->track = t;
    }
    t->edits = src->edits;
    return t;
}

std::int64_t qtf_track_duration(const QtfTrack *t) { return t ? track_duration(t) : 0; }

int qtf_track_scale(QtfTrack *t, std::int64_t duration) {
    std::int64_t old = t ? track_duration(t) : 0;
    if (!t || old < 1 || duration < 1)
        return fail(qtf_error_param);
    // Each segment keeps its share; the ends are rounded so that the whole lasts exactly duration.
    std::int64_t before = 0, placed = 0;
    for (QtfEdit &e : t->edits) {
        // The old length is added before it is replaced below. The running sum keeps rounding
        // errors from piling up: three segments of 1 scaled from 3 to 10 end at 3, 7 and 10, so
        // they last 3, 4 and 3.
        before += edit_duration(t, e);
        std::int64_t end = (before * duration + old / 2) / old;
        e.track_duration = end - placed;
        placed = end;
    }
    return 1;
}

void qtf_track_set_enabled(QtfTrack *t, int enabled) {
    if (t)
        t->enabled = enabled ? 1 : 0;
}

// Both tracks must belong to one movie, because the file stores just a track number. The index
// counts from 1 within the type; adding the same target again gives it another place.
int qtf_track_add_reference(QtfTrack *t, std::uint32_t type, QtfTrack *target, int *index) {
    if (!t || !target || target->movie != t->movie)
        return fail(qtf_error_param);
    for (QtfReference &r : t->references)
        if (r.type == type) {
            r.targets.push_back(target);
            if (index)
                *index = (int)r.targets.size();
            return 1;
        }
    t->references.push_back({type, {target}});
    if (index)
        *index = 1;
    return 1;
}

// An item does not replace an earlier one of the same type; both are kept and written.
int qtf_movie_set_user_data(QtfMovie *m, std::uint32_t type, const void *bytes, std::size_t size) {
    if (!m || (size && !bytes))
        return fail(qtf_error_param);
    const auto *c = static_cast<const unsigned char *>(bytes);
    m->user_data.push_back({type, std::vector<unsigned char>(c, c + size)});
    return 1;
}

int qtf_movie_write(QtfMovie *m) {
    if (!m || m->written || !m->out.fp)
        return fail(qtf_error_param);
    // Set before the work starts, so a movie can be written once and a failed write cannot be
    // tried again.
    m->written = true;
    if (!flatten_foreign_samples(m)) {
        file_atomic_abandon(m->out);
        return fail(qtf_error_file);
    }
    // Decided after the flattening, since the copied samples may take the file past the threshold.
    bool large = m->size > qtf_large_threshold;
    AtomWriter w;
    std::size_t moov = w.begin(qtf_code("moov"));
    // The tables are built in memory now that every sample has its final offset. The movie header
    // goes first in 'moov', then the tracks in order, then the user data.
    write_mvhd(w, m);
    for (const auto &t : m->tracks)
        write_trak(w, t.get(), large);
    write_udta(w, m);
    w.end(moov);
    // The order matters: mdat_fix needs the size without 'moov', and its patch moves the file
    // position, so the seek to the end must come before the append.
    bool ok =
        mdat_fix(m, large) && std::fseek(m->out.fp, 0, SEEK_END) == 0 && movie_put(m, w.b.data(), w.b.size());
    // Commit is called either way, so a failed step has to be marked in the file's state first.
    if (!ok)
        m->out.failed = true;
    if (!file_atomic_commit(m->out))
        return fail(qtf_error_file);
    return 1;
}

// Frees the tracks and media too, so pointers to them end here. A movie that holds tracks copied
// from this one must be written before this call, as its samples are still read from this movie's
// file.
void qtf_movie_dispose(QtfMovie *m) {
    if (!m)
        return;
    file_atomic_abandon(m->out);
    delete m;
}
