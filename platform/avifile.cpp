// The AVI file layer (see avifile.h). Layout written, little-endian, every chunk padded to an even
// size: RIFF 'AVI ' { LIST 'hdrl' { 'avih', LIST 'strl' { 'strh', 'strf' } }, LIST 'movi' { one
// chunk a frame }, 'idx1' }. The headers are written with zero counts when the stream is added
// and patched in place at the close; frames go straight to the file as they come.
#include "platform/avifile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

#include "core/dirs.h"

// Writes a single-stream AVI video through an atomic file. The calls run in order: avif_open, one
// avif_add_video_stream, avif_write_frame for each picture, then avif_close to finish or
// avif_abandon to drop the file. Headers and frames are appended through avif_put, which keeps the
// running size that chunk positions and index offsets are taken from. The close appends the index
// and then seeks back to fill in the sizes and counts. A failed write marks the file as failed for
// good, and later writes are refused.
std::uint64_t avif_file_limit = avif_file_limit_default;

namespace {

constexpr int avif_index_entry_bytes = 16;
constexpr std::uint32_t avif_flag_has_index = 0x10;
constexpr std::uint32_t avif_flag_key_frame = 0x10;

// One record per frame, held in memory until the close because the index follows the last frame in
// the file.
struct AvifIndexEntry {
    std::uint32_t id, flags, offset, size;
};

} // namespace

// Owned by the caller from avif_open until avif_close or avif_abandon, which both delete it.
struct AviFile {
    AtomicFile out;
    std::string path;
    std::uint32_t chunk_id = 0; // '00db' or '00dc'
    int rate = 15;
    // Byte positions of the fields patched at the close.
    long riff_size_at = 0, avih_at = 0, strh_at = 0, movi_size_at = 0;
    std::uint64_t movi_fourcc_at = 0; // index offsets count from the 'movi' code
    // Only appends raise this; patches overwrite bytes already counted.
    std::uint64_t size = 0;           // bytes written so far
    std::uint32_t largest_frame = 0;
    std::vector<AvifIndexEntry> index;
    bool stream = false;
};

namespace {

void put16(std::vector<unsigned char> &b, unsigned v) {
    b.push_back((unsigned char)(v & 0xFF));
    b.push_back((unsigned char)(v >> 8 & 0xFF));
}
void put32(std::vector<unsigned char> &b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Appends at the current file position. Once failed is set nothing more is written, and a zero
// length succeeds without touching the file, which lets an empty frame through with a null
// pointer.
bool avif_put(AviFile *f, const void *bytes, std::size_t n) {
    if (f->out.failed)
        return false;
    if (n && std::fwrite(bytes, 1, n, f->out.fp) != n) {
        f->out.failed = true;
        return false;
    }
    f->size += n;
    return true;
}

// Leaves the file position just after the patched field, so every append has to be done before the
// first patch.
bool avif_patch32(AviFile *f, long at, std::uint32_t v) {
    unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                          (unsigned char)(v >> 24)};
    if (std::fseek(f->out.fp, at, SEEK_SET) != 0 || std::fwrite(b, 1, 4, f->out.fp) != 4) {
        f->out.failed = true;
        return false;
    }
    return true;
}

// 'avih': the main header, 56 bytes.
void avif_main_header(std::vector<unsigned char> &b, int rate, int width, int height) {
    put32(b, avif_fourcc("avih"));
    put32(b, 56);
    // Whole microseconds, rounded down: 15 frames a second gives 66666. The exact rate is kept in
    // the stream header as rate over scale.
    put32(b, (std::uint32_t)(1000000 / rate)); // microseconds a frame
    put32(b, 0);                               // largest bytes a second, patched
    put32(b, 0);                               // padding granularity
    put32(b, avif_flag_has_index);
    put32(b, 0); // total frames, patched
    put32(b, 0); // initial frames
    put32(b, 1); // streams
    put32(b, 0); // suggested buffer size, patched
    put32(b, (std::uint32_t)width);
    put32(b, (std::uint32_t)height);
    for (int i = 0; i < 4; ++i)
        put32(b, 0);
}

// 'strh': the stream header, 56 bytes.
void avif_stream_header(std::vector<unsigned char> &b, std::uint32_t handler, int rate, int width,
                        int height) {
    put32(b, avif_fourcc("strh"));
    put32(b, 56);
    put32(b, avif_fourcc("vids"));
    put32(b, handler);
    put32(b, 0); // flags
    put16(b, 0); // priority
    put16(b, 0); // language
    put32(b, 0); // initial frames
    put32(b, 1); // scale
    put32(b, (std::uint32_t)rate);
    put32(b, 0);           // start
    put32(b, 0);           // length in frames, patched
    put32(b, 0);           // suggested buffer size, patched
    put32(b, 0xFFFFFFFFu); // quality: the default
    put32(b, 0);           // sample size: frames vary
    put16(b, 0);
    put16(b, 0);
    put16(b, (unsigned)width);
    put16(b, (unsigned)height);
}

// The message turns between frames may move the current folder; the file keeps the folder it
// was opened in.
std::string avif_absolute(const char *path) {
    if (!path || !path[0] || path[0] == '/')
        return path ? path : "";
    char cwd[4096];
    // When the current folder can't be read, the path is used as it was given.
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : std::string(path);
}

} // namespace

AviFile *avif_open(const char *path, AvifOpenError *error) {
    *error = avif_error_none;
    auto *f = new AviFile;
    // Cleared so that a value left by an earlier call isn't taken for the reason this open failed.
    errno = 0;
    std::string full = avif_absolute(path);
    if (!path || !path[0] || !file_atomic_begin(f->out, full.c_str())) {
        // A null or empty path doesn't reach file_atomic_begin, so errno says nothing about it; it
        // is classed as a missing file.
        int e = path && path[0] ? errno : ENOENT;
        bool cannot =
            e == ENOENT || e == EACCES || e == EROFS || e == ENOTDIR || e == EISDIR || e == ENAMETOOLONG;
        *error = cannot ? avif_error_cannot_open : avif_error_other;
        delete f;
        return nullptr;
    }
    f->path = full;
    return f;
}

int avif_add_video_stream(AviFile *f, std::uint32_t handler, int rate, int width, int height,
                          const void *format, std::size_t format_bytes, int compressed) {
    // A second stream is refused, since the headers describe exactly one. A rate below 1 would
    // also divide by zero in the main header.
    if (!f || f->stream || rate < 1 || width < 1 || height < 1)
        return 0;
    f->rate = rate;
    f->chunk_id = avif_fourcc(compressed ? "00dc" : "00db");
    std::size_t strf_padded = (format_bytes + 1) & ~(std::size_t)1;
    // List sizes count the four-byte list type and each chunk with its 8-byte head. A 40-byte
    // format gives strl 4 + 64 + 48 = 116 and hdrl 4 + 64 + 8 + 116 = 192.
    std::uint32_t strl_size = 4 + (8 + 56) + (8 + (std::uint32_t)strf_padded);
    std::uint32_t hdrl_size = 4 + (8 + 56) + 8 + strl_size;
    std::vector<unsigned char> b;
    put32(b, avif_fourcc("RIFF"));
    put32(b, 0); // patched
    put32(b, avif_fourcc("AVI "));
    put32(b, avif_fourcc("LIST"));
    put32(b, hdrl_size);
    put32(b, avif_fourcc("hdrl"));
    // Skips the chunk's code and size, so the position is that of the first payload byte and the
    // patch offsets count from there.
    f->avih_at = (long)b.size() + 8;
    avif_main_header(b, rate, width, height);
    put32(b, avif_fourcc("LIST"));
    put32(b, strl_size);
    put32(b, avif_fourcc("strl"));
    f->strh_at = (long)b.size() + 8;
    avif_stream_header(b, handler, rate, width, height);
    put32(b, avif_fourcc("strf"));
    // The chunk states the unpadded length, while the list sizes above include the pad byte.
    put32(b, (std::uint32_t)format_bytes);
    const auto *fb = static_cast<const unsigned char *>(format);
    b.insert(b.end(), fb, fb + format_bytes);
    if (strf_padded != format_bytes)
        b.push_back(0);
    put32(b, avif_fourcc("LIST"));
    f->movi_size_at = (long)b.size();
    put32(b, 4); // patched
    f->movi_fourcc_at = b.size();
    put32(b, avif_fourcc("movi"));
    f->riff_size_at = 4;
    f->stream = true;
    return avif_put(f, b.data(), b.size()) ? 1 : 0;
}

int avif_write_frame(AviFile *f, const void *bytes, std::size_t size, int key) {
    if (!f || !f->stream || f->out.failed || (size && !bytes) || size > 0xFFFFFFF0u)
        return 0;
    std::uint64_t padded = (size + 1) & ~(std::uint64_t)1;
    // Room for the whole index, this frame's entry included, is reserved before the frame is
    // accepted: the first frame needs 8 + 16 = 24 bytes beyond its own chunk. A refusal here
    // writes nothing and doesn't set failed, so the file can still be closed with the frames it
    // has.
    std::uint64_t index_bytes = 8 + (std::uint64_t)avif_index_entry_bytes * (f->index.size() + 1);
    if (f->size + 8 + padded + index_bytes > avif_file_limit)
        return 0;
    unsigned char head[8] = {(unsigned char)f->chunk_id,
                             (unsigned char)(f->chunk_id >> 8),
                             (unsigned char)(f->chunk_id >> 16),
                             (unsigned char)(f->chunk_id >> 24),
                             (unsigned char)size,
                             (unsigned char)(size >> 8),
                             (unsigned char)(size >> 16),
                             (unsigned char)(size >> 24)};
    std::uint64_t at = f->size;
    static const unsigned char zero = 0;
    if (!avif_put(f, head, 8) || !avif_put(f, bytes, size) || (padded != size && !avif_put(f, &zero, 1)))
        return 0;
    // The offset points at the chunk's head, counted from the 'movi' code, so the first frame gets
    // 4. A 5-byte first frame takes 8 + 5 + 1 bytes, which puts the second at 18, while its entry
    // keeps the size 5.
    f->index.push_back({f->chunk_id, key ? avif_flag_key_frame : 0u, (std::uint32_t)(at - f->movi_fourcc_at),
                        (std::uint32_t)size});
    if (size > f->largest_frame)
        f->largest_frame = (std::uint32_t)size;
    return 1;
}

namespace {

// Goes through avif_put, so the index is counted in the size that the RIFF header receives
// afterwards.
bool avif_index_write(AviFile *f) {
    std::vector<unsigned char> b;
    b.reserve(8 + f->index.size() * avif_index_entry_bytes);
    put32(b, avif_fourcc("idx1"));
    put32(b, (std::uint32_t)(f->index.size() * avif_index_entry_bytes));
    for (const AvifIndexEntry &e : f->index) {
        put32(b, e.id);
        put32(b, e.flags);
        put32(b, e.offset);
        put32(b, e.size);
    }
    return avif_put(f, b.data(), b.size());
}

bool avif_patch_headers(AviFile *f, std::uint64_t movi_end) {
    auto frames = (std::uint32_t)f->index.size();
    // An upper bound, as if every frame were as large as the largest. Computed in 64 bits and
    // capped, because 300,000,000 bytes at 15 frames a second already exceeds 32 bits.
    std::uint64_t per_second = (std::uint64_t)f->largest_frame * (std::uint64_t)f->rate;
    if (per_second > 0xFFFFFFFFu)
        per_second = 0xFFFFFFFFu;
    // The RIFF size leaves out its own 8-byte head. The offsets are field positions inside the two
    // header payloads: 4, 16 and 28 in 'avih', 32 and 36 in 'strh'. The 'movi' size runs from its
    // code to the end of the last frame, without the index.
    return avif_patch32(f, f->riff_size_at, (std::uint32_t)(f->size - 8)) &&
           avif_patch32(f, f->avih_at + 4, (std::uint32_t)per_second) &&
           avif_patch32(f, f->avih_at + 16, frames) && avif_patch32(f, f->avih_at + 28, f->largest_frame) &&
           avif_patch32(f, f->strh_at + 32, frames) && avif_patch32(f, f->strh_at + 36, f->largest_frame) &&
           avif_patch32(f, f->movi_size_at, (std::uint32_t)(movi_end - f->movi_size_at - 4));
}

} // namespace

int avif_close(AviFile *f) {
    if (!f)
        return 0;
    bool ok = f->stream && !f->out.failed;
    // Taken before the index is appended, since the index lies outside the 'movi' list.
    std::uint64_t movi_end = f->size;
    ok = ok && avif_index_write(f) && avif_patch_headers(f, movi_end);
    // The commit runs in either case, and this mark is how it is told that a step before it failed
    // or that no stream was added.
    if (!ok)
        f->out.failed = true;
    int result = file_atomic_commit(f->out);
    delete f;
    return result;
}

void avif_abandon(AviFile *f) {
    if (!f)
        return;
    file_atomic_abandon(f->out);
    delete f;
}

const char *avif_path(const AviFile *f) { return f ? f->path.c_str() : ""; }
// Counts frames written in full; a refused or failed one has no index entry.
int avif_frame_count(const AviFile *f) { return f ? (int)f->index.size() : 0; }
