// The document file format: the decoder behind CQdlMgr::read, the encoder behind CQdlMgr::write,
// the format probe checkFormat and the list of file types. docs/document-format.md describes
// the format for outside readers; this file and that one must say the same.
// A file is a 24-byte header and a run of chunks (tag, length, payload, CRC-32). The PROP chunk
// holds the manager's objects as typed values walked through the schema's property tables, so
// every key and type comes from qdl_schema.def; VERT and FACE stream the geometry between the
// file and the program's storage without holding it.
// Nothing read is trusted: every count, length, index, key, type byte and nesting depth is
// checked against its limit and against the bytes left in its chunk before anything is
// allocated or handed on, and the storage only ever sees records that passed their checks.
// State: none between calls; each read and write keeps its own buffer and counters.
// Called by the document roads of scene/ on the user-interface thread, and by qdltool.
#include "platform/qdl/qdl_format.h"

#include <array>
#include <bitset>
#include <charconv>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string_view>

#include "core/utf8.h"

namespace QnQdl {

namespace {

// ---- fixed tables ----

constexpr std::array<std::uint32_t, 256> crc_table = [] {
    // Built at compile time: each entry is the CRC of one byte value, taken through eight shift
    // steps of the reflected polynomial. Entry 128 shows it: seven steps shift 0x80 down to 1, and
    // the eighth sees the low bit set and leaves 0xEDB88320 itself.
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}();

// Works like qdl_format_crc32 with a starting CRC of 0, but is constexpr so that the assertion
// below can run it at compile time. The two loops must stay alike, because the assertion checks
// only this one and the table.
constexpr std::uint32_t crc_of_text(std::string_view text) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (char ch : text)
        c = crc_table[(c ^ (std::uint8_t)ch) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}
static_assert(crc_of_text("123456789") == 0xCBF43926u, "the CRC is zlib's");

// The chunks in the order a file must give them; unknown tags may come between.
enum ChunkKind { chunk_creator, chunk_properties, chunk_vertices, chunk_faces, chunk_end, chunk_unknown };
// Indexed by ChunkKind, so the order must match the enum. chunk_unknown has no entry and must not
// be used as an index. The space in "END " counts, since tags are compared as four bytes.
constexpr const char *chunk_tags[] = {"CRTR", "PROP", "VERT", "FACE", "END "};

// Reads start with a small block and move to the full one once the file proves larger, so
// that probing many small files costs little.
constexpr std::size_t block_first = 64 * 1024;
// The largest piece asked for at once is a text of 65,535 bytes. It fits even the first block of
// 65,536, which keeps the precondition of fill. Raising the text limit means checking both block
// sizes.
constexpr std::size_t block_max = 1024 * 1024;

constexpr std::size_t vertex_bytes = 24;      // three f64
// 1 byte of flags, 4 of material, 2 of contour count and 4 for the vertex count of one contour
// make 11.
constexpr std::size_t face_min_bytes = 11;    // flags, material, contour count, one empty contour
constexpr std::size_t property_min_bytes = 3; // key length, one key byte, type byte
// A table with more properties than this would make bitset::test throw std::out_of_range during a
// read, so raise it before a kind outgrows it.
constexpr std::size_t max_properties = 128;   // of one kind, for the table of keys seen

// Indexed by the type byte of a value, so the order must follow the numbers of EQdlWireType.
constexpr const char *wire_names[] = {"none", "bool", "int",         "double", "point",      "colour",
                                      "text", "url",  "float table", "object", "collection", "pair"};

// Several schema types share one byte in the file: a node is written as an object and a point list
// as a collection. The byte alone cannot tell them apart; the schema's property entry does. An
// absent node is written as none, which node() handles without asking here.
constexpr EQdlWireType wire_of(EQdlType type) {
    switch (type) {
    case EQdlType::Bool:
        return qdl_wire_bool;
    case EQdlType::Int:
        return qdl_wire_int;
    case EQdlType::Double:
        return qdl_wire_double;
    case EQdlType::Point:
        return qdl_wire_point;
    case EQdlType::Pair:
        return qdl_wire_pair;
    case EQdlType::Colour:
        return qdl_wire_colour;
    case EQdlType::Text:
        return qdl_wire_text;
    case EQdlType::Url:
        return qdl_wire_url;
    case EQdlType::FloatTable:
        return qdl_wire_float_table;
    case EQdlType::Node:
    case EQdlType::Object:
        return qdl_wire_object;
    case EQdlType::PointList:
    case EQdlType::Collection:
        return qdl_wire_collection;
    }
    return qdl_wire_none;
}

// The number may come straight from a file, so it is tested before it indexes the table; a byte
// such as 200 gives "unknown".
const char *wire_name(unsigned type) { return type < std::size(wire_names) ? wire_names[type] : "unknown"; }

// ---- helpers shared by both directions ----

struct QdlFailure {
    int code;
    // Counted from the first byte of the document, not from the start of the stream, which may
    // hold other data before it.
    std::uint64_t offset;
    std::string problem;
};

// Where the reader or writer is, for the problem line: the chunk, the record, and the path of
// keys and collection indexes inside PROP ("PROP materials[0].shading.root").
class Place {
  public:
    // A chunk's four-byte tag (without the padding spaces of "END "), or a name of up to 7.
    void chunk(const char *tag, std::size_t size = 4) {
        // Turns "END " into "END" for messages. The name buffer has eight bytes, so at most seven
        // characters may remain before the closing zero.
        while (size > 0 && tag[size - 1] == ' ')
            --size;
        std::memcpy(name, tag, size);
        name[size] = 0;
        // A new chunk starts with no record and an empty path, so nothing of the chunk before
        // shows up in its messages.
        record = -1;
        depth = 0;
    }
    void set_record(std::int64_t n) { record = n; }
    // Index -1 marks the step as a key. The key is kept as a view, so its characters must outlive
    // the step. There is no bound test here: callers run their depth check before they go a level
    // down, and that keeps depth inside the array.
    void push(std::string_view key) { steps[depth++] = {key, -1}; }
    void push_index(std::int64_t index) { steps[depth++] = {{}, index}; }
    void pop() { --depth; }

    // The first key follows the chunk name after a space, later keys after a dot, and indexes
    // stand in brackets with no separator. The steps materials, 0, shading, root after PROP
    // therefore give "PROP materials[0].shading.root".
    std::string describe() const {
        std::string s = name;
        if (record >= 0)
            s += " record " + std::to_string(record);
        for (int i = 0; i < depth; ++i) {
            if (steps[i].index >= 0)
                s += "[" + std::to_string(steps[i].index) + "]";
            else
                s += (i == 0 ? " " : ".") + std::string(steps[i].key);
        }
        return s;
    }

  private:
    struct Step {
        std::string_view key;
        std::int64_t index;
    };
    char name[8] = "header";
    std::int64_t record = -1;
    // A level of nesting adds at most one key and one index, so two steps a level cover the
    // deepest path the depth check lets through.
    Step steps[2 * qdl_format_max_depth + 4];
    int depth = 0;
};

void format_into(std::string &out, const char *format, va_list args) {
    // vsnprintf cuts a longer message at 255 characters and still ends it with a zero.
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    out += text;
}

// A tag for a message: its four bytes when printable, else their hex values.
std::string tag_text(const std::uint8_t *tag) {
    // A backslash counts as unprintable and becomes \x5C, so an escape in the message cannot be
    // confused with a tag that holds a real backslash. The bytes A, B, 0, C read "AB\x00C".
    std::string s;
    for (int i = 0; i < 4; ++i) {
        char b[8];
        if (tag[i] >= 0x20 && tag[i] < 0x7F && tag[i] != '\\')
            b[0] = (char)tag[i], b[1] = 0;
        else
            std::snprintf(b, sizeof b, "\\x%02X", tag[i]);
        s += b;
    }
    return s;
}

// Shared by both directions, so the encoder refuses the texts the decoder would refuse. The length
// is tested first, which bounds the two scans after it. *why is set only when the result is false.
bool text_ok(const char *text, std::size_t size, const char **why) {
    if (size > qdl_format_max_text)
        *why = "longer than 65,535 bytes";
    else if (std::memchr(text, 0, size))
        *why = "holds a NUL byte";
    else if (!utf8_valid(text, size))
        *why = "is not valid UTF-8";
    else
        return true;
    return false;
}

bool key_byte_ok(std::uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// The object of a node as its kind's property table expects it.
void *node_object(CQdlNode *node) {
    // The property tables get this pointer back as void*, so it must point to exactly the class
    // that the table of that kind works on. A new node letter needs a case here as well as its
    // table, or the result is null.
    switch (node->kind()) {
    case 'c':
        return node->asSolid();
    case 'e':
        return node->asLeaf();
    case 'm':
        return node->asMapping();
    case 't':
        return node->asTurbulence();
    }
    return nullptr;
}

// These loaders build little-endian values byte by byte, so they work on any host byte order and
// at any alignment.
std::uint16_t load_u16(const std::uint8_t *p) { return (std::uint16_t)(p[0] | p[1] << 8); }
std::uint32_t load_u32(const std::uint8_t *p) {
    // Each byte is widened before the shift: p[3] << 24 in plain int would overflow for bytes of
    // 0x80 and above.
    return (std::uint32_t)p[0] | (std::uint32_t)p[1] << 8 | (std::uint32_t)p[2] << 16 |
           (std::uint32_t)p[3] << 24;
}
std::uint64_t load_u64(const std::uint8_t *p) { return load_u32(p) | (std::uint64_t)load_u32(p + 4) << 32; }
double load_f64(const std::uint8_t *p) {
    std::uint64_t bits = load_u64(p);
    double d;
    // The bits are copied, not converted, so the double is exactly the one that was written.
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

void log_line(CQdlFeedback *feedback, const char *prefix, const std::string &problem, std::uint64_t offset) {
    // Feedback is optional. With it, a file that ends after its 24-byte header logs "document:
    // file: the file has no END chunk at byte 24".
    if (!feedback)
        return;
    try {
        std::string line = prefix + problem + " at byte " + std::to_string(offset);
        feedback->log(line.c_str());
    } catch (...) {
        // the result code still tells the caller; a log that fails must not throw out of read
    }
}

// ---- the decoder ----

class Decoder {
  public:
    // Feedback and report may be null and are tested before use.
    Decoder(CQdlMgr &manager, CQdlStream &input, QdlFileReport *file_report)
        : mgr(manager), stream(input), report(file_report), storage(manager.storage()),
          feedback(manager.feedback()) {}

    // Turns whatever is thrown below into a result code and a problem text. Nothing is rolled back
    // on failure: the manager keeps the values read so far, and the storage has already been given
    // the records that came before the problem.
    int run() {
        int code = qdl_result_ok;
        std::string problem;
        std::uint64_t at = 0;
        try {
            reset();
            header();
            chunks();
        } catch (QdlFailure &failure) {
            code = failure.code;
            problem = std::move(failure.problem);
            at = failure.offset;
        } catch (const std::bad_alloc &) {
            // This handler must stand before the catch-all, or running out of memory would be
            // reported as a storage failure. A bad_alloc thrown by a callback also ends up here.
            code = qdl_result_memory;
            at = offset();
            problem = where() + ": out of memory";
        } catch (...) {
            code = qdl_result_storage;
            at = offset();
            problem = where() + ": a callback of the program threw an exception";
        }
        if (code != qdl_result_ok)
            log_line(feedback, "document: ", problem, at);
        if (report) {
            report->result = code;
            report->problem = problem;
            report->problem_offset = at;
        }
        return code;
    }

  private:
    // ---- bytes ----

    std::uint64_t offset() const { return base + pos; }

    std::string where() const {
        // Building the path allocates, and this also runs while an out-of-memory failure is being
        // handled, so a second failure falls back to a fixed word.
        try {
            return place.describe();
        } catch (...) {
            return "document";
        }
    }

    // The attribute counts the hidden this pointer as argument 1, which makes format number 4 and
    // its arguments start at 5. The text is complete before the throw, while place still describes
    // the failing spot.
    [[noreturn]] __attribute__((format(printf, 4, 5))) void fail(int code, std::uint64_t at,
                                                                 const char *format, ...) {
        std::string problem = where() + ": ";
        va_list args;
        va_start(args, format);
        format_into(problem, format, args);
        va_end(args);
        throw QdlFailure{code, at, std::move(problem)};
    }

    void grow(std::size_t capacity) {
        // Plain new leaves the bytes unset, where make_unique would first clear the whole block.
        // Only the first end bytes are copied, since nothing beyond them has been read.
        auto bigger = std::unique_ptr<std::uint8_t[]>(new std::uint8_t[capacity]);
        if (end)
            std::memcpy(bigger.get(), buf.get(), end);
        buf = std::move(bigger);
        cap = capacity;
    }

    // Makes n bytes available from pos; false when the data ends first. n is never above the
    // block size.
    bool fill(std::size_t n) {
        // The common case returns at once. Otherwise the unread bytes move to the front of the
        // block and the rest of it is read ahead. Pointers handed out by raw or take are invalid
        // after that.
        if (end - pos >= n)
            return true;
        // The bytes before pos are about to be overwritten, so the payload part of them goes into
        // the running CRC first. Doing this after the move would sum the wrong bytes.
        if (in_payload)
            crc = qdl_format_crc32(crc, buf.get() + crc_mark, pos - crc_mark);
        std::size_t kept = end - pos;
        if (kept)
            std::memmove(buf.get(), buf.get() + pos, kept);
        // Moving base forward by pos keeps offset() unchanged. With pos 65,530, end 65,536 and a
        // request for 8, six bytes are kept, base grows by 65,530 and pos becomes 0.
        base += pos;
        pos = 0;
        end = kept;
        crc_mark = 0;
        // The block grows only here, when pos is 0 and the kept bytes lie at the front, so grow
        // can copy them without adjusting any position.
        if (n > cap || (large && cap < block_max))
            grow(large || n > block_first ? block_max : block_first);
        // A stream may deliver less than asked, so the loop goes on until n bytes are there or the
        // stream answers 0.
        while (end < n) {
            std::size_t ask = cap - end;
            int got = stream.read(buf.get() + end, (int)ask);
            // A negative answer, or one above the request, would corrupt end, so it stops the read
            // with a stream error.
            if (got < 0 || (std::size_t)got > ask)
                fail(qdl_result_stream, base + end, "the stream answered %d to a read of %zu bytes", got,
                     ask);
            // Whatever did arrive stays between pos and end. header() and chunks() rely on that to
            // tell a missing part from a cut one.
            if (got == 0)
                return false;
            end += (std::size_t)got;
            if ((std::size_t)got == ask)
                large = true;
        }
        return true;
    }

    // For bytes outside payload accounting, namely chunk headers and stored CRCs; payload fields
    // go through take. The pointer holds only until the next refill.
    const std::uint8_t *raw(std::size_t n) {
        if (!fill(n))
            fail(qdl_result_corrupt, base + end, "the file ends early");
        // The address is taken after fill, because fill may have replaced the buffer.
        const std::uint8_t *p = buf.get() + pos;
        pos += n;
        return p;
    }

    // Bytes of the current payload, which must hold them.
    const std::uint8_t *take(std::size_t n) {
        // Tested before reading, so a record that is too long is reported as such and cannot eat
        // into the CRC or the next chunk. Outside a payload left is 0, and any take fails.
        if (n > left)
            fail(qdl_result_corrupt, offset(), "the record runs past the end of the chunk");
        left -= n;
        return raw(n);
    }

    std::uint8_t u8() { return *take(1); }
    std::uint16_t u16() { return load_u16(take(2)); }
    std::uint32_t u32() { return load_u32(take(4)); }
    double f64() { return load_f64(take(8)); }

    // Passes over the bytes through the buffer instead of moving the stream, so they still enter
    // the CRC. An enormous length in a file costs no memory: the loop fails when the data runs
    // out.
    void skip(std::uint64_t n) {
        while (n > 0) {
            // Reading one byte forces a refill or fails at the end of the file, and stepping back
            // gives the byte up again for the take below.
            if (pos == end)
                raw(1), --pos;
            std::size_t k = (std::size_t)std::min<std::uint64_t>(n, end - pos);
            take(k);
            n -= k;
        }
    }

    // A claimed count of records of at least each bytes must fit in what is left of the chunk;
    // checked before anything is reserved for them.
    void room(std::uint64_t count, std::uint64_t each, std::uint64_t at, const char *what) {
        // Dividing avoids the overflow a product could have. With 100 bytes left and records of
        // 24, 100 / 24 is 4, so a count of 5 is refused.
        if (count > left / each)
            fail(qdl_result_corrupt, at,
                 "%" PRIu64 " %s need at least %" PRIu64 " bytes, the chunk has %" PRIu64 " left", count,
                 what, count * each, left);
    }

    // The root object is level 1. Since every way down passes this test, it also bounds how deep
    // the decoder recurses on the stack.
    void deeper(int depth, std::uint64_t at) {
        if (depth > qdl_format_max_depth)
            fail(qdl_result_corrupt, at, "values nested deeper than %d", qdl_format_max_depth);
    }

    // ---- progress ----

    void progress() {
        // A false answer from the program ends the read by the same exception path as a damaged
        // file, only with its own code.
        if (feedback && !feedback->progress((int)done, (int)total))
            fail(qdl_result_stopped, offset(), "stopped through progress");
    }

    // After each record: a call every progress step, but not on the chunk's last record, whose
    // call is the chunk's own.
    void record_done(std::uint32_t number, std::uint32_t count) {
        ++done;
        if ((number + 1) % qdl_format_progress_step == 0 && number + 1 != count)
            progress();
    }

    // ---- header and chunks ----

    void reset() {
        // Keys missing from a file keep their defaults, so the manager must first lose the values
        // of the document before. This happens ahead of the header check: even a stream that turns
        // out not to be a document empties the manager. The storage is not touched here.
        static_cast<CQdlDocument &>(mgr) = CQdlDocument();
        static_cast<CQdlDocumentEx &>(*mgr.getExtension(3)) = CQdlDocumentEx();
        mgr.setCreator("", "");
        // Allocated here and not in the constructor, so that a failure reaches the handlers of
        // run.
        buf = std::unique_ptr<std::uint8_t[]>(new std::uint8_t[block_first]);
        cap = block_first;
    }

    void header() {
        // The result is ignored on purpose. A short header is judged below by how much of it
        // arrived, which decides between "not a document" and a damaged one.
        fill(qdl_format_header_bytes);
        std::size_t got = end - pos;
        const std::uint8_t *h = buf.get() + pos;
        // The length is tested first, so memcmp does not look at bytes that were not read.
        if (got < sizeof qdl_format_magic || std::memcmp(h, qdl_format_magic, sizeof qdl_format_magic) != 0)
            fail(qdl_result_not_document, 0, "not a document (no document magic)");
        // 8 bytes of magic and two 16-bit version numbers make 12.
        if (got < 12)
            fail(qdl_result_not_document, base + end, "not a document (the header ends before its version)");
        int major = load_u16(h + 8), minor = load_u16(h + 10);
        if (major == 0)
            fail(qdl_result_not_document, 8, "not a document (major version 0)");
        // Only the major version can refuse a file. A higher minor version is accepted, and the
        // unknown chunks and keys it may hold are skipped.
        if (major > qdl_format_major)
            fail(qdl_result_newer, 8, "version %d.%d is newer than this reader's %d.%d", major, minor,
                 qdl_format_major, qdl_format_minor);
        // Filled in before the rest of the header is needed, so the report names the version even
        // when the file is cut off right after it.
        if (report) {
            report->header_read = true;
            report->major = major;
            report->minor = minor;
        }
        if (got < (std::size_t)qdl_format_header_bytes)
            fail(qdl_result_corrupt, base + end, "the file ends inside the header");
        std::uint32_t flags = load_u32(h + 12);
        vertices = load_u32(h + 16);
        faces = load_u32(h + 20);
        if (report) {
            report->flags = flags;
            report->vertices = vertices;
            report->faces = faces;
        }
        // Both counts are limited before they are used for anything; offset 16 is where the first
        // of them stands.
        if (vertices > qdl_format_max_records || faces > qdl_format_max_records)
            fail(qdl_result_corrupt, 16, "counts of %u vertices and %u faces (at most %u each)", vertices,
                 faces, qdl_format_max_records);
        pos += qdl_format_header_bytes;
        // The extra one stands for the PROP chunk, which properties() adds to done. The sum is
        // made in 64 bits because both counts are unsigned 32-bit values.
        total = (std::int64_t)vertices + faces + 1;
    }

    static ChunkKind kind_of(const std::uint8_t *tag) {
        for (int k = 0; k < (int)std::size(chunk_tags); ++k)
            if (std::memcmp(tag, chunk_tags[k], 4) == 0)
                return (ChunkKind)k;
        return chunk_unknown;
    }

    void chunks() {
        int next = chunk_creator; // the first known chunk that may still come
        for (;;) {
            place.chunk("file"); // between chunks
            std::uint64_t at = offset();
            // A chunk header is 4 bytes of tag and 8 of length. No bytes at all means that END is
            // missing; fewer than 12 mean that the file was cut.
            if (!fill(12)) {
                if (end == pos)
                    fail(qdl_result_corrupt, at, "the file has no END chunk");
                fail(qdl_result_corrupt, base + end, "the file ends inside a chunk header");
            }
            std::uint8_t tag[4];
            std::memcpy(tag, raw(4), 4);
            // Checked before the tag becomes part of place, so unprintable bytes do not get into
            // later messages.
            for (int i = 0; i < 4; ++i)
                if (tag[i] < 0x20 || tag[i] > 0x7E)
                    fail(qdl_result_corrupt, at, "chunk tag \"%s\" is not four ASCII characters",
                         tag_text(tag).c_str());
            place.chunk((const char *)tag);
            std::uint64_t length = load_u64(raw(8));
            ChunkKind kind = kind_of(tag);
            // The entry is added before the order and the payload are checked, so the report also
            // lists the chunk at which the read failed.
            if (report) {
                QdlChunkReport r;
                r.offset = at;
                std::memcpy(r.tag, tag, 4);
                r.length = length;
                report->chunks.push_back(r);
            }
            // Unknown chunks leave next alone, which is why they may stand anywhere before END.
            if (kind != chunk_unknown)
                next = order(kind, next, at);
            payload(kind, length);
            if (kind == chunk_end) {
                // A document must be the last thing in its stream: even one byte after END makes
                // the read fail.
                if (fill(1))
                    fail(qdl_result_corrupt, offset(), "bytes follow the END chunk");
                return;
            }
            progress();
        }
    }

    // The next known chunk allowed after this one. Every known chunk comes once and in order;
    // only CRTR may be left out.
    int order(ChunkKind kind, int next, std::uint64_t at) {
        // next is one more than the last known chunk. A file of CRTR, PROP and END arrives here
        // with next at 2, so the message names VERT. The max keeps the optional CRTR from being
        // named as missing.
        if (kind == chunk_end) {
            if (next < chunk_end)
                fail(qdl_result_corrupt, at, "END comes before any %s chunk",
                     chunk_tags[std::max(next, (int)chunk_properties)]);
        } else if (kind < next) {
            // CRTR after VERT has kind 0 and next 3, which is a wrong order; a kind of next - 1 is
            // the same chunk again.
            if (kind == next - 1)
                fail(qdl_result_corrupt, at, "a second %s chunk", chunk_tags[kind]);
            fail(qdl_result_corrupt, at, "a %s chunk after the %s chunk", chunk_tags[kind],
                 chunk_tags[next - 1]);
        } else if (kind >= chunk_vertices && next < kind) {
            // PROP is left out of this test because it may open the file without a CRTR. FACE
            // right after PROP has kind 3 against next 2, and is told that it comes before VERT.
            fail(qdl_result_corrupt, at, "%s comes before the %s chunk", chunk_tags[kind],
                 chunk_tags[kind - 1]);
        }
        return kind + 1;
    }

    void payload(ChunkKind kind, std::uint64_t length) {
        // These four fields must be set before the first payload byte is taken, since take counts
        // down left and fill uses the other three for the CRC.
        in_payload = true;
        left = length;
        crc = 0;
        crc_mark = pos;
        switch (kind) {
        case chunk_creator:
            creator();
            break;
        case chunk_properties:
            properties();
            break;
        case chunk_vertices:
            vertex_records();
            break;
        case chunk_faces:
            face_records();
            break;
        case chunk_end:
            // No payload byte has been taken yet, so eight bytes back is the length field.
            if (length != 0)
                fail(qdl_result_corrupt, offset() - 8, "END has a payload of %" PRIu64 " bytes", length);
            break;
        case chunk_unknown:
            skip(length);
            break;
        }
        place.set_record(-1);
        // A known chunk must be used up exactly; extra bytes at its end are refused, not ignored.
        if (left != 0)
            fail(qdl_result_corrupt, offset(), "%" PRIu64 " bytes of the payload are left over", left);
        // Sums the payload bytes that no refill has summed yet. It must come before the stored CRC
        // is read, and in_payload must be cleared by then, or a refill would add bytes that lie
        // outside the payload.
        crc = qdl_format_crc32(crc, buf.get() + crc_mark, pos - crc_mark);
        in_payload = false;
        std::uint64_t at = offset();
        std::uint32_t stored = load_u32(raw(4));
        if (report)
            report->chunks.back().crc = stored == crc ? QdlChunkReport::good : QdlChunkReport::bad;
        // By now the payload's values have already gone to the manager or the storage, so a
        // mismatch fails the read but does not take them back.
        if (stored != crc)
            fail(qdl_result_corrupt, at, "CRC %08X does not match the payload's %08X", stored, crc);
        if (report && kind == chunk_properties)
            report->properties_read = true;
    }

    // ---- CRTR ----

    std::string text() {
        std::uint64_t at = offset();
        std::uint32_t size = u32();
        if (size > qdl_format_max_text)
            fail(qdl_result_corrupt, at, "a text of %u bytes (at most 65,535)", size);
        // With the size limit and this test passed, take cannot run over the chunk, and at most
        // 65,535 bytes are copied.
        room(size, 1, at, "text bytes");
        const char *bytes = (const char *)take(size);
        const char *why = nullptr;
        // The reported offset is the first byte of the text, after its 4-byte length.
        if (!text_ok(bytes, size, &why))
            fail(qdl_result_corrupt, at + 4, "the text %s", why);
        return std::string(bytes, size);
    }

    void creator() {
        std::string name = text();
        std::string version = text();
        // text() has refused embedded zero bytes, so passing c_str() loses no part of either
        // string. The encoder writes name and version in the same order.
        mgr.setCreator(name.c_str(), version.c_str());
        if (report)
            report->creator_read = true;
    }

    // ---- VERT and FACE ----

    void vertex_records() {
        std::uint64_t at = offset();
        std::uint32_t count = u32();
        // The count is stored twice, in the header and here. The two must agree, because the
        // header's value also drives the progress total and the index checks of faces.
        if (count != vertices)
            fail(qdl_result_corrupt, at, "count %u differs from the header's %u", count, vertices);
        room(count, vertex_bytes, at, "vertices");
        // Called once with the checked count, before the first vertex is handed over.
        storage->reserved0((std::int32_t)count, 0);
        for (std::uint32_t i = 0; i < count; ++i) {
            place.set_record(i);
            const std::uint8_t *p = take(vertex_bytes);
            double position[3] = {load_f64(p), load_f64(p + 8), load_f64(p + 16)};
            // The vertices arrive with rising index from 0. The record has been taken in full by
            // now, so the reported offset steps back by its 24 bytes.
            if (!storage->add_vertex(position, (int)i))
                fail(qdl_result_storage, offset() - vertex_bytes, "the storage refused the vertex");
            record_done(i, count);
        }
    }

    void face_records() {
        std::uint64_t at = offset();
        std::uint32_t count = u32();
        if (count != faces)
            fail(qdl_result_corrupt, at, "count %u differs from the header's %u", count, faces);
        room(count, face_min_bytes, at, "faces");
        storage->reserved2((std::int32_t)count, 0);
        for (std::uint32_t i = 0; i < count; ++i) {
            place.set_record(i);
            // Face records vary in length, so the start is kept for the message instead of being
            // worked out afterwards.
            std::uint64_t start = offset();
            face_record();
            if (!storage->add_face(&face))
                fail(qdl_result_storage, start, "the storage refused the face");
            record_done(i, count);
        }
    }

    // One face into the reused face object; the storage sees it only once it is whole.
    void face_record() {
        std::uint64_t at = offset();
        std::uint8_t flags = u8();
        // Bits 1 to 7 must be zero; a value of 3, for example, is refused.
        if (flags & ~1u)
            fail(qdl_result_corrupt, at, "face flags 0x%02X (only bit 0 is defined)", flags);
        at = offset();
        std::uint32_t material = u32();
        if (material > qdl_format_max_material)
            fail(qdl_result_corrupt, at, "material %u out of range (at most 65,535)", material);
        at = offset();
        // The count includes the outer contour, so 1 means a face without holes.
        int contours = u16();
        if (contours < 1 || contours > qdl_format_max_contours)
            fail(qdl_result_corrupt, at, "%d contours (1 to 1,024)", contours);
        // The same face object serves every record, so the outline and holes of the one before
        // must go first.
        face.clear();
        face.setSmoothed(flags & 1);
        face.setMaterial((int)material);
        for (int c = 0; c < contours; ++c) {
            at = offset();
            // Zero is allowed: an empty contour is just its count.
            std::uint32_t n = u32();
            if (n > qdl_format_max_contour_vertices)
                fail(qdl_result_corrupt, at, "contour %d of %u vertices (at most 65,536)", c, n);
            room(n, 4, at, "contour vertices");
            // Contour 0 is the face's own outline and goes in through appendVertex; each later one
            // is a hole. The pointer is used only for the contour it was made for.
            CQdlContour *hole = c ? face.appendHole() : nullptr;
            for (std::uint32_t k = 0; k < n; ++k) {
                at = offset();
                std::uint32_t v = u32();
                // Chunk order has VERT before FACE, so an index below the count names a vertex
                // already stored. In a document without vertices every index is refused.
                if (v >= vertices)
                    fail(qdl_result_corrupt, at, "vertex index %u out of range (%u vertices)", v, vertices);
                if (hole)
                    hole->append((int)v);
                else
                    face.appendVertex((int)v);
            }
        }
    }

    // ---- PROP ----

    void properties() {
        std::uint64_t at = offset();
        std::uint8_t type = u8();
        if (type != qdl_wire_object)
            fail(qdl_result_corrupt, at, "the root value is of type %s, not an object", wire_name(type));
        // The root object mixes the keys of two kinds under one property count, so both tables are
        // searched for each key. The casts choose the exact base object before its type is lost in
        // void*. No node factory is passed, since one appears only inside a shading.
        const QdlObjectInfo *infos[2] = {&qdl_info_Document, &qdl_info_DocumentEx};
        void *objects[2] = {static_cast<CQdlDocument *>(&mgr),
                            static_cast<CQdlDocumentEx *>(mgr.getExtension(3))};
        object_body(infos, objects, 2, nullptr, 1, u16(), false);
        ++done;
    }

    void expect(std::uint8_t type, EQdlWireType wanted, std::uint64_t at) {
        if (type != wanted)
            fail(qdl_result_corrupt, at, "a value of type %s where the key holds %s", wire_name(type),
                 wire_name(wanted));
    }

    // A key into key[64]: 1 to 63 bytes of a-z, 0-9 and "_".
    std::string_view read_key(char *key) {
        std::uint64_t at = offset();
        int size = u8();
        if (size < 1 || size > qdl_format_max_key)
            fail(qdl_result_corrupt, at, "a key of %d bytes (1 to 63)", size);
        const std::uint8_t *bytes = take((std::size_t)size);
        for (int i = 0; i < size; ++i)
            if (!key_byte_ok(bytes[i]))
                fail(qdl_result_corrupt, at + 1 + i, "a key with the byte 0x%02X (only a-z, 0-9 and _)",
                     bytes[i]);
        // The key is copied out because reading its value may move the buffer. The closing zero
        // lets messages print it with %s.
        std::memcpy(key, bytes, (std::size_t)size);
        key[size] = 0;
        return {key, (std::size_t)size};
    }

    // Keys of one object that are not in its kind's table, kept only to refuse a repeat.
    static void unknown_once(std::unique_ptr<std::set<std::string, std::less<>>> &seen, std::string_view key,
                             bool *repeated) {
        // The set is made at the first unknown key, so an object without any allocates nothing.
        if (!seen)
            seen = std::make_unique<std::set<std::string, std::less<>>>();
        *repeated = !seen->emplace(key).second;
    }

    // count properties into the objects of infos (the root has two kinds, every other object
    // one). A node's kind has been read already, so "kind" may not come again.
    void object_body(const QdlObjectInfo *const *infos, void *const *objects, int kinds,
                     CQdlNodeFactory *factory, int depth, int count, bool node) {
        // Properties may come in any order and may be missing; a missing one keeps the value the
        // object already has. Known keys are tracked by table index and unknown ones by name, and
        // a repeat of either is refused.
        room((std::uint64_t)count, property_min_bytes, offset(), "properties");
        std::bitset<max_properties> seen[2];
        std::unique_ptr<std::set<std::string, std::less<>>> unknown;
        for (int i = 0; i < count; ++i) {
            std::uint64_t at = offset();
            char buffer[qdl_format_max_key + 1];
            std::string_view key = read_key(buffer);
            int which = -1, index = -1;
            for (int k = 0; k < kinds && which < 0; ++k)
                for (int p = 0; p < infos[k]->property_count; ++p)
                    if (key == infos[k]->properties[p].key) {
                        which = k, index = p;
                        break;
                    }
            bool repeated = false;
            if (which < 0) {
                // node() has read the kind before calling here, and the node tables need not list
                // it, so a second "kind" has to be recognised by name.
                repeated = node && key == "kind";
                if (!repeated)
                    unknown_once(unknown, key, &repeated);
            } else {
                repeated = seen[which].test((std::size_t)index);
                seen[which].set((std::size_t)index);
            }
            if (repeated)
                fail(qdl_result_corrupt, at, "the key \"%s\" comes twice", buffer);
            // For a known key the schema's own string goes into the path.
            place.push(which < 0 ? key : std::string_view(infos[which]->properties[index].key));
            if (which < 0)
                skip_value(depth);
            else
                property(infos[which]->properties[index], objects[which], factory, depth);
            place.pop();
        }
    }

    // Reads only the value; the caller has already read and checked the type byte.
    QdlValue value(EQdlType type) {
        std::uint64_t at = offset();
        switch (type) {
        case EQdlType::Bool: {
            std::uint8_t b = u8();
            if (b > 1)
                fail(qdl_result_corrupt, at, "a bool byte of %u", b);
            // The comparison gives a real bool, so the variant holds its bool alternative.
            return b == 1;
        }
        case EQdlType::Int:
            return (std::int32_t)u32();
        case EQdlType::Double:
            return f64();
        case EQdlType::Point: {
            const std::uint8_t *p = take(24);
            return CQdlPoint{load_f64(p), load_f64(p + 8), load_f64(p + 16)};
        }
        case EQdlType::Pair: {
            const std::uint8_t *p = take(16);
            return CQdlPair{load_f64(p), load_f64(p + 8)};
        }
        case EQdlType::Colour: {
            const std::uint8_t *p = take(4);
            // The encoder writes alpha first, then red, green and blue; this order must stay
            // matched to it.
            return CQdlColor{p[0], p[1], p[2], p[3]};
        }
        default:
            return text();
        }
    }

    void property(const QdlPropertyInfo &p, void *object, CQdlNodeFactory *factory, int depth) {
        std::uint64_t at = offset();
        std::uint8_t type = u8();
        // A node slot may also hold none. A property with an index count is stored as a collection
        // of its element type, and any other follows wire_of.
        expect(type,
               p.type == EQdlType::Node && type == qdl_wire_none ? qdl_wire_none
               : p.index_count                                   ? qdl_wire_collection
                                                                 : wire_of(p.type),
               at);
        switch (p.type) {
        case EQdlType::FloatTable:
            float_table(static_cast<CQdlFloatTable *>(p.member(object)));
            break;
        case EQdlType::PointList:
            point_list(static_cast<CQdlPointList *>(p.member(object)), depth);
            break;
        case EQdlType::Object: {
            deeper(depth + 1, at);
            void *sub = p.member(object);
            // A shading creates the nodes that belong to it, so from here down it is the factory.
            // Objects inside it inherit the factory through the argument.
            if (p.kind == &qdl_info_Shading)
                factory = static_cast<CQdlShading *>(sub);
            object_body(&p.kind, &sub, 1, factory, depth + 1, u16(), false);
            break;
        }
        case EQdlType::Collection:
            collection(p, p.member(object), factory, depth);
            break;
        case EQdlType::Node:
            // For none there is nothing more to read, and the slot stays as it is.
            if (type == qdl_wire_object)
                node(p, object, factory, depth, at);
            break;
        default:
            if (p.index_count)
                indexed_values(p, object, depth);
            else
                p.set(object, 0, value(p.type));
        }
    }

    void indexed_values(const QdlPropertyInfo &p, void *object, int depth) {
        std::uint64_t at = offset();
        deeper(depth + 1, at);
        std::uint32_t count = u32();
        // The number of elements is fixed by the schema, so fewer are refused as well as more.
        if (count != (std::uint32_t)p.index_count)
            fail(qdl_result_corrupt, at, "%u elements where the key holds %d", count, p.index_count);
        for (int i = 0; i < p.index_count; ++i) {
            place.push_index(i);
            expect(u8(), wire_of(p.type), offset() - 1);
            p.set(object, i, value(p.type));
            place.pop();
        }
    }

    void float_table(CQdlFloatTable *table) {
        std::uint64_t at = offset();
        std::uint32_t count = u32();
        // setCount takes an int, so a count above its range must stop here before the cast.
        if (count > 0x7FFFFFFFu)
            fail(qdl_result_corrupt, at, "a float table of %u entries", count);
        // Tested before setCount, so the table grows no larger than the bytes in the chunk can
        // fill.
        room(count, 4, at, "floats");
        table->setCount((int)count);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t bits = u32();
            float f;
            std::memcpy(&f, &bits, sizeof f);
            table->setValue((int)i, f);
        }
    }

    void point_list(CQdlPointList *list, int depth) {
        std::uint64_t at = offset();
        deeper(depth + 1, at);
        std::uint32_t count = u32();
        // One type byte and three doubles make 25 bytes a point.
        room(count, 25, at, "points");
        for (std::uint32_t i = 0; i < count; ++i) {
            expect(u8(), qdl_wire_point, offset() - 1);
            *list->append(-1) = std::get<CQdlPoint>(value(EQdlType::Point));
        }
    }

    void collection(const QdlPropertyInfo &p, void *list, CQdlNodeFactory *factory, int depth) {
        std::uint64_t at = offset();
        deeper(depth + 1, at);
        std::uint32_t count = u32();
        // The smallest element is an empty object: a type byte and a 16-bit property count.
        room(count, 3, at, "elements");
        for (std::uint32_t i = 0; i < count; ++i) {
            place.push_index(i);
            std::uint64_t element_at = offset();
            expect(u8(), qdl_wire_object, element_at);
            deeper(depth + 2, element_at);
            void *element = p.collection->append(list, -1);
            // The collection is one level and its element another. A collection in the root object
            // is level 2 and its elements are level 3, which is why the depth rises by two; the
            // encoder counts the same way.
            object_body(&p.kind, &element, 1, factory, depth + 2, u16(), false);
            place.pop();
        }
    }

    // A node: an object whose first key "kind" holds the node's letter.
    void node(const QdlPropertyInfo &p, void *object, CQdlNodeFactory *factory, int depth, std::uint64_t at) {
        deeper(depth + 1, at);
        int count = u16();
        if (count < 1)
            fail(qdl_result_corrupt, at, "a node without its kind");
        std::uint64_t key_at = offset();
        char buffer[qdl_format_max_key + 1];
        if (read_key(buffer) != "kind")
            fail(qdl_result_corrupt, key_at, "a node whose first key is \"%s\", not \"kind\"", buffer);
        std::uint64_t kind_at = offset();
        expect(u8(), qdl_wire_int, kind_at);
        std::int32_t letter = (std::int32_t)u32();
        // The range is tested before the cast to char. Without that 357 would be cut to 101 and
        // pass for the letter 'e'.
        const QdlObjectInfo *info = letter > 0 && letter < 128 ? qdl_node_info((char)letter) : nullptr;
        // The factory is null outside a shading, so a node there is refused like an unknown
        // letter.
        if (!info || !factory)
            fail(qdl_result_corrupt, kind_at, "unknown node kind %d", letter);
        CQdlNode *made = factory->createNode((char)letter);
        // The node is put in its place before its own properties are read, so its children are
        // attached to a node already in the tree.
        p.set_node(object, made);
        void *node_obj = node_object(made);
        // One property, the kind, has been used up: a count of 5 leaves 4 for the body.
        object_body(&info, &node_obj, 1, factory, depth + 1, count - 1, true);
    }

    // An unknown key's value: checked by the same rules, then dropped.
    void skip_value(int depth) {
        // Keeps files with newer keys readable. A new value type is different: its length is
        // unknown, so it cannot be stepped over and the read fails.
        std::uint64_t at = offset();
        std::uint8_t type = u8();
        switch (type) {
        case qdl_wire_none:
            break;
        case qdl_wire_bool:
            // Goes through value() so that a byte other than 0 or 1 is refused here too.
            value(EQdlType::Bool);
            break;
        case qdl_wire_int:
        case qdl_wire_colour:
            take(4);
            break;
        case qdl_wire_double:
            take(8);
            break;
        case qdl_wire_point:
            take(24);
            break;
        case qdl_wire_pair:
            take(16);
            break;
        case qdl_wire_text:
        case qdl_wire_url:
            text();
            break;
        case qdl_wire_float_table: {
            std::uint32_t count = u32();
            room(count, 4, at + 1, "floats");
            // The floats are passed over in the buffer without being stored.
            skip((std::uint64_t)count * 4);
            break;
        }
        case qdl_wire_object:
            skip_object(depth + 1, at);
            break;
        case qdl_wire_collection: {
            deeper(depth + 1, at);
            std::uint32_t count = u32();
            // The smallest value is none, a lone type byte, hence 1 byte an element.
            room(count, 1, at + 1, "elements");
            for (std::uint32_t i = 0; i < count; ++i) {
                place.push_index(i);
                skip_value(depth + 1);
                place.pop();
            }
            break;
        }
        default:
            fail(qdl_result_corrupt, at, "an unknown value type %u", type);
        }
    }

    void skip_object(int depth, std::uint64_t at) {
        // at is the object's type byte, so at + 1 below is its property count.
        deeper(depth, at);
        int count = u16();
        room((std::uint64_t)count, property_min_bytes, at + 1, "properties");
        std::unique_ptr<std::set<std::string, std::less<>>> keys;
        for (int i = 0; i < count; ++i) {
            std::uint64_t key_at = offset();
            char buffer[qdl_format_max_key + 1];
            std::string_view key = read_key(buffer);
            bool repeated = false;
            unknown_once(keys, key, &repeated);
            if (repeated)
                fail(qdl_result_corrupt, key_at, "the key \"%s\" comes twice", buffer);
            place.push(key);
            skip_value(depth);
            place.pop();
        }
    }

    CQdlMgr &mgr;
    CQdlStream &stream;
    QdlFileReport *report;
    CQdlExtStorage *storage;
    CQdlFeedback *feedback;

    std::unique_ptr<std::uint8_t[]> buf;
    // Bytes from pos up to end have been read from the stream but not yet used; cap is the size of
    // the block.
    std::size_t cap = 0, pos = 0, end = 0;
    std::uint64_t base = 0; // file offset of buf[0]
    bool large = false;     // a read filled the whole block: the file is worth the large one
    bool in_payload = false;
    std::uint64_t left = 0; // bytes of the payload not taken yet
    std::uint32_t crc = 0;
    std::size_t crc_mark = 0; // payload bytes before it are in crc

    std::uint32_t vertices = 0, faces = 0;
    std::int64_t done = 0, total = 1;
    CQdlFace face;
    Place place;
};

// ---- the encoder ----

class Encoder {
  public:
    Encoder(CQdlMgr &manager, CQdlStream &output)
        : mgr(manager), stream(output), storage(manager.storage()), feedback(manager.feedback()) {}

    // Reports failures as the decoder's run does, but there is no report structure. A failed write
    // does not remove the bytes already handed to the stream.
    int run() {
        int code = qdl_result_ok;
        std::string problem;
        std::uint64_t at = 0;
        try {
            document();
        } catch (QdlFailure &failure) {
            code = failure.code;
            problem = std::move(failure.problem);
            at = failure.offset;
        } catch (const std::bad_alloc &) {
            code = qdl_result_memory;
            at = offset();
            problem = where() + ": out of memory";
        } catch (...) {
            code = qdl_result_storage;
            at = offset();
            problem = where() + ": a callback of the program threw an exception";
        }
        if (code != qdl_result_ok)
            log_line(feedback, "document write: ", problem, at);
        return code;
    }

  private:
    // Position within the document. The stream's own position for it is start plus this value.
    std::uint64_t offset() const { return flushed + used; }

    std::string where() const {
        try {
            return place.describe();
        } catch (...) {
            return "document";
        }
    }

    [[noreturn]] __attribute__((format(printf, 4, 5))) void fail(int code, std::uint64_t at,
                                                                 const char *format, ...) {
        std::string problem = where() + ": ";
        va_list args;
        va_start(args, format);
        format_into(problem, format, args);
        va_end(args);
        throw QdlFailure{code, at, std::move(problem)};
    }

    // ---- bytes ----

    // Hands the buffer to the stream. A document that fills the first block moves on to the
    // large one.
    void flush(bool full = false) {
        // The buffer is about to be reused, so its payload part is summed first. The mark then
        // goes to 0, because the payload continues at the front of the empty buffer.
        if (in_payload)
            crc = qdl_format_crc32(crc, buf.get() + crc_mark, used - crc_mark);
        crc_mark = 0;
        if (used)
            stream.write(buf.get(), (int)used);
        flushed += used;
        used = 0;
        // Nothing is copied to the new block: used is already 0. Flushes made for patching or at
        // the end do not grow the buffer.
        if (full && cap < block_max) {
            buf = std::unique_ptr<std::uint8_t[]>(new std::uint8_t[block_max]);
            cap = block_max;
        }
    }

    void put(const void *data, std::size_t n) {
        // One item must fit an empty block. The longest is a text of 65,535 bytes, and a flush
        // from here leaves the large block in place.
        if (cap - used < n)
            flush(true);
        std::memcpy(buf.get() + used, data, n);
        used += n;
    }
    void u8(std::uint8_t v) { put(&v, 1); }
    void u16(std::uint16_t v) {
        std::uint8_t b[2] = {(std::uint8_t)v, (std::uint8_t)(v >> 8)};
        put(b, 2);
    }
    void u32(std::uint32_t v) {
        std::uint8_t b[4] = {(std::uint8_t)v, (std::uint8_t)(v >> 8), (std::uint8_t)(v >> 16),
                             (std::uint8_t)(v >> 24)};
        put(b, 4);
    }
    void u64(std::uint64_t v) {
        // Low half first, as load_u64 expects. These are two separate puts, so a flush may fall
        // between them.
        u32((std::uint32_t)v);
        u32((std::uint32_t)(v >> 32));
    }
    void f64(double d) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        u64(bits);
    }

    // A chunk whose length is known is written in place; any other has its length patched in
    // the buffer, or through the stream's positions once the buffer has gone out.
    void begin_chunk(ChunkKind kind, std::int64_t known_length = -1) {
        place.chunk(chunk_tags[kind]);
        put(chunk_tags[kind], 4);
        // Taken before the length goes out, so end_chunk can find the field again; an unknown
        // length is written as 0 for now.
        length_at = offset();
        u64(known_length < 0 ? 0 : (std::uint64_t)known_length);
        patch_length = known_length < 0;
        in_payload = true;
        // The CRC covers the payload alone, so it starts after the tag and the length have been
        // put.
        crc = 0;
        crc_mark = used;
        payload_start = offset();
    }

    void end_chunk() {
        // The sum is closed before patching, since patching may flush the buffer and drop the
        // bytes. Clearing in_payload keeps that flush from summing them twice. The length lies
        // outside the CRC, so patching does not change it.
        crc = qdl_format_crc32(crc, buf.get() + crc_mark, used - crc_mark);
        in_payload = false;
        if (patch_length)
            patch(length_at, offset() - payload_start);
        place.set_record(-1);
        u32(crc);
    }

    void patch(std::uint64_t at, std::uint64_t value) {
        std::uint8_t bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = (std::uint8_t)(value >> (8 * i));
        // If the field starts in the unsent part, all eight bytes are still in the buffer and no
        // seek is needed.
        if (at >= flushed) {
            std::memcpy(buf.get() + (at - flushed), bytes, 8);
            return;
        }
        // Sends everything first, including a length field split by an earlier flush. The stream's
        // position is then the end of the data, to which the last call returns.
        flush();
        long here = stream.getPosition();
        if (here < 0)
            fail(qdl_result_stream, offset(), "the stream cannot tell its position");
        // Offsets count from the document's start, so the stream's starting position is added. The
        // first chunk's length lies at offset 28, after 24 bytes of header and 4 of tag; in a
        // document begun at 100 that is position 128.
        stream.setPosition(start + (long)at);
        stream.write(bytes, 8);
        stream.setPosition(here);
    }

    // ---- checks by the reader's rules ----

    void check_text(const std::string &text) {
        const char *why = nullptr;
        if (!text_ok(text.data(), text.size(), &why))
            fail(qdl_result_corrupt, offset(), "the text %s", why);
    }

    void deeper(int depth) {
        if (depth > qdl_format_max_depth)
            fail(qdl_result_corrupt, offset(), "values nested deeper than %d", qdl_format_max_depth);
    }

    void progress() {
        if (feedback && !feedback->progress((int)done, (int)total))
            fail(qdl_result_stopped, offset(), "stopped through progress");
    }

    void record_done(std::uint32_t number, std::uint32_t count) {
        ++done;
        if ((number + 1) % qdl_format_progress_step == 0 && number + 1 != count)
            progress();
    }

    // ---- the document ----

    void document() {
        buf = std::unique_ptr<std::uint8_t[]>(new std::uint8_t[block_first]);
        cap = block_first;
        start = stream.getPosition();
        // Positions matter only if a length must be patched after a flush, but they are tested up
        // front, before anything has been written.
        if (start < 0)
            fail(qdl_result_stream, 0, "the stream cannot tell its position");
        // The counts go into the header first and the records are fetched by index later, so the
        // storage must not change during the write.
        int v = storage->vertex_count(), f = storage->face_count();
        if (v < 0 || f < 0 || (std::uint32_t)v > qdl_format_max_records ||
            (std::uint32_t)f > qdl_format_max_records)
            fail(qdl_result_corrupt, 16, "counts of %d vertices and %d faces (0 to %u each)", v, f,
                 qdl_format_max_records);
        vertices = (std::uint32_t)v;
        faces = (std::uint32_t)f;
        total = (std::int64_t)vertices + faces + 1;
        put(qdl_format_magic, sizeof qdl_format_magic);
        u16(qdl_format_major);
        u16(qdl_format_minor);
        // The flags field, written as zero.
        u32(0);
        u32(vertices);
        u32(faces);
        creator();
        properties();
        vertex_records();
        face_records();
        // With an empty payload the CRC is 0, so END is the tag followed by twelve zero bytes.
        begin_chunk(chunk_end, 0);
        end_chunk();
        flush();
    }

    void text(const std::string &s) {
        // Checked before the length is written; the check also makes the cast to 32 bits lossless.
        check_text(s);
        u32((std::uint32_t)s.size());
        put(s.data(), s.size());
    }

    void creator() {
        begin_chunk(chunk_creator);
        text(mgr.creatorName());
        text(mgr.creatorVersion());
        end_chunk();
        progress();
    }

    void vertex_records() {
        // The length follows from the count, so nothing has to be patched: 10 vertices give 4 + 10
        // * 24 = 244 bytes.
        begin_chunk(chunk_vertices, 4 + (std::int64_t)vertices * (std::int64_t)vertex_bytes);
        u32(vertices);
        for (std::uint32_t i = 0; i < vertices; ++i) {
            place.set_record(i);
            double position[3] = {0, 0, 0};
            if (!storage->get_vertex(position, (int)i))
                fail(qdl_result_storage, offset(), "the storage did not give the vertex");
            f64(position[0]);
            f64(position[1]);
            f64(position[2]);
            record_done(i, vertices);
        }
        end_chunk();
        progress();
    }

    void face_records() {
        // Contours vary in size, so the length is known only at the end and is patched in.
        begin_chunk(chunk_faces);
        u32(faces);
        for (std::uint32_t i = 0; i < faces; ++i) {
            place.set_record(i);
            // Clears what the previous record left before the storage fills the same object.
            face.clear();
            if (!storage->get_face(&face, (int)i))
                fail(qdl_result_storage, offset(), "the storage did not give the face");
            // Must run before face_record: it fills outer, which the record is written from, and
            // proves the ranges that the record's casts depend on.
            check_face();
            face_record();
            record_done(i, faces);
        }
        end_chunk();
        progress();
    }

    void check_contour(const CQdlContour *contour, int number) {
        // Compared as unsigned, so a negative count would look huge and be refused as well.
        if ((std::uint32_t)contour->count() > qdl_format_max_contour_vertices)
            fail(qdl_result_corrupt, offset(), "contour %d of %d vertices (at most 65,536)", number,
                 contour->count());
        for (int k = 0; k < contour->count(); ++k) {
            int v = contour->get(k);
            if (v < 0 || (std::uint32_t)v >= vertices)
                fail(qdl_result_corrupt, offset(), "vertex index %d out of range (%u vertices)", v, vertices);
        }
    }

    void check_face() {
        int material = face.getMaterial();
        if (material < 0 || (std::uint32_t)material > qdl_format_max_material)
            fail(qdl_result_corrupt, offset(), "material %d out of range (0 to 65,535)", material);
        // One is added for the outer contour, which is not among the holes.
        if (face.holeCount() + 1 > qdl_format_max_contours)
            fail(qdl_result_corrupt, offset(), "%d contours (1 to 1,024)", face.holeCount() + 1);
        // Copying the outline into a contour lets one function check it and the holes, and another
        // write them. Numbering starts at 0 for the outline, as in the decoder's messages.
        outer.clear();
        for (int k = 0; k < face.vertexCount(); ++k)
            outer.append(face.vertex(k));
        check_contour(&outer, 0);
        for (int h = 0; h < face.holeCount(); ++h)
            check_contour(face.hole(h), h + 1);
    }

    void contour(const CQdlContour *c) {
        u32((std::uint32_t)c->count());
        for (int k = 0; k < c->count(); ++k)
            u32((std::uint32_t)c->get(k));
    }

    void face_record() {
        u8(face.getSmoothed() ? 1 : 0);
        u32((std::uint32_t)face.getMaterial());
        u16((std::uint16_t)(face.holeCount() + 1));
        contour(&outer);
        for (int h = 0; h < face.holeCount(); ++h)
            contour(face.hole(h));
    }

    // ---- PROP ----

    void properties() {
        begin_chunk(chunk_properties);
        u8(qdl_wire_object);
        // One count covers both kinds, and their bodies follow directly one after the other. The
        // decoder sees a single object.
        u16((std::uint16_t)(qdl_info_Document.property_count + qdl_info_DocumentEx.property_count));
        object_body(qdl_info_Document, static_cast<CQdlDocument *>(&mgr), 1);
        object_body(qdl_info_DocumentEx, static_cast<CQdlDocumentEx *>(mgr.getExtension(3)), 1);
        ++done;
        end_chunk();
        progress();
    }

    void key(const char *k) {
        // The length takes one byte and is not checked here. Schema keys must therefore keep to
        // the reader's rule of 1 to 63 characters from a-z, 0-9 and the underscore.
        std::size_t n = std::strlen(k);
        u8((std::uint8_t)n);
        put(k, n);
    }

    void object_body(const QdlObjectInfo &info, void *object, int depth) {
        // Writes no type byte and no count; the caller has done that, because the root joins two
        // kinds and a node adds its kind to the count. Every property is written, even one that
        // holds its default.
        for (int i = 0; i < info.property_count; ++i) {
            const QdlPropertyInfo &p = info.properties[i];
            place.push(p.key);
            key(p.key);
            property(p, object, depth);
            place.pop();
        }
    }

    void value(EQdlType type, const QdlValue &v) {
        // Puts the type byte in front, which the decoder's value() expects its caller to have read
        // already.
        u8(wire_of(type));
        switch (type) {
        case EQdlType::Bool:
            u8(std::get<bool>(v) ? 1 : 0);
            break;
        case EQdlType::Int:
            u32((std::uint32_t)std::get<std::int32_t>(v));
            break;
        case EQdlType::Double:
            f64(std::get<double>(v));
            break;
        case EQdlType::Point: {
            const CQdlPoint &p = std::get<CQdlPoint>(v);
            f64(p.x), f64(p.y), f64(p.z);
            break;
        }
        case EQdlType::Pair: {
            const CQdlPair &p = std::get<CQdlPair>(v);
            f64(p.x), f64(p.y);
            break;
        }
        case EQdlType::Colour: {
            const CQdlColor &c = std::get<CQdlColor>(v);
            std::uint8_t b[4] = {c.a, c.r, c.g, c.b};
            put(b, 4);
            break;
        }
        default:
            text(std::get<std::string>(v));
        }
    }

    void property(const QdlPropertyInfo &p, void *object, int depth) {
        switch (p.type) {
        case EQdlType::FloatTable: {
            const auto *table = static_cast<CQdlFloatTable *>(p.member(object));
            u8(qdl_wire_float_table);
            u32((std::uint32_t)table->count());
            for (int i = 0; i < table->count(); ++i) {
                float f = table->value(i);
                std::uint32_t bits;
                std::memcpy(&bits, &f, sizeof bits);
                u32(bits);
            }
            break;
        }
        case EQdlType::PointList: {
            // Depth is tested at the same levels as in the decoder, so a document too deep to be
            // read back is refused while it is being written.
            deeper(depth + 1);
            auto *list = static_cast<CQdlPointList *>(p.member(object));
            u8(qdl_wire_collection);
            u32((std::uint32_t)list->count());
            for (int i = 0; i < list->count(); ++i)
                value(EQdlType::Point, *list->get(i));
            break;
        }
        case EQdlType::Object:
            deeper(depth + 1);
            u8(qdl_wire_object);
            u16((std::uint16_t)p.kind->property_count);
            object_body(*p.kind, p.member(object), depth + 1);
            break;
        case EQdlType::Collection:
            collection(p, p.member(object), depth);
            break;
        case EQdlType::Node:
            node(p.get_node(object), depth);
            break;
        default:
            // An index count of zero means a single value; otherwise the values go out as a
            // collection of exactly that many.
            if (!p.index_count) {
                value(p.type, p.get(object, 0));
                break;
            }
            deeper(depth + 1);
            u8(qdl_wire_collection);
            u32((std::uint32_t)p.index_count);
            for (int i = 0; i < p.index_count; ++i)
                value(p.type, p.get(object, i));
        }
    }

    void collection(const QdlPropertyInfo &p, void *list, int depth) {
        deeper(depth + 1);
        int count = p.collection->count(list);
        u8(qdl_wire_collection);
        u32((std::uint32_t)count);
        for (int i = 0; i < count; ++i) {
            place.push_index(i);
            deeper(depth + 2);
            u8(qdl_wire_object);
            u16((std::uint16_t)p.kind->property_count);
            object_body(*p.kind, p.collection->get(list, i), depth + 2);
            place.pop();
        }
    }

    void node(CQdlNode *n, int depth) {
        // An empty slot becomes the single byte none, the only other form the decoder accepts for
        // a node.
        if (!n) {
            u8(qdl_wire_none);
            return;
        }
        // Child nodes come back here through their parents' properties. This test ends the
        // recursion, even if nodes were linked in a circle.
        deeper(depth + 1);
        const QdlObjectInfo *info = qdl_node_info(n->kind());
        if (!info)
            fail(qdl_result_corrupt, offset(), "a node of unknown kind %d", n->kind());
        u8(qdl_wire_object);
        // One more than the table, for the kind. It must be written first, since the decoder needs
        // it to choose the table for the rest; the letter 'e' goes out as the int 101.
        u16((std::uint16_t)(info->property_count + 1));
        key("kind");
        u8(qdl_wire_int);
        u32((std::uint32_t)n->kind());
        object_body(*info, node_object(n), depth + 1);
    }

    CQdlMgr &mgr;
    CQdlStream &stream;
    CQdlExtStorage *storage;
    CQdlFeedback *feedback;

    std::unique_ptr<std::uint8_t[]> buf;
    std::size_t cap = 0, used = 0;
    std::uint64_t flushed = 0; // bytes handed to the stream
    long start = 0;            // the stream's position when the write began
    bool in_payload = false;
    std::uint32_t crc = 0;
    std::size_t crc_mark = 0;
    std::uint64_t length_at = 0, payload_start = 0;
    bool patch_length = false;

    std::uint32_t vertices = 0, faces = 0;
    std::int64_t done = 0, total = 1;
    CQdlFace face;
    CQdlContour outer; // the face's outer contour, copied for the checks and the record
    Place place;
};

// ---- the key table of the documentation ----

std::string number_text(double d) {
    char text[32];
    // to_chars gives the shortest text that reads back as the same double and ignores the locale.
    // It writes no closing zero, so the string is cut at result.ptr.
    auto result = std::to_chars(text, text + sizeof text, d);
    return std::string(text, result.ptr);
}

std::string type_text(const QdlPropertyInfo &p) {
    std::string type;
    switch (p.type) {
    case EQdlType::FloatTable:
        return "float table";
    case EQdlType::PointList:
        return "collection of point";
    case EQdlType::Node:
        return "node";
    case EQdlType::Object:
        return std::string("object ") + p.kind->name;
    case EQdlType::Collection:
        return std::string("collection of ") + p.kind->name;
    default:
        type = wire_name(wire_of(p.type));
    }
    // Reached only by plain value types. A double with an index count of 4 reads "collection of 4
    // double", without one just "double".
    return p.index_count ? "collection of " + std::to_string(p.index_count) + " " + type : type;
}

std::string default_text(const QdlPropertyInfo &p) {
    switch (p.type) {
    case EQdlType::Bool:
        // The schema keeps a bool's default as a number, and anything but 0 counts as true.
        return p.default_number != 0 ? "true" : "false";
    case EQdlType::Int:
    case EQdlType::Double:
        return number_text(p.default_number);
    case EQdlType::Point:
        return "(0, 0, 0)";
    case EQdlType::Pair:
        return "(0, 0)";
    case EQdlType::Colour:
        return "(0, 0, 0, 0)";
    case EQdlType::Text:
    case EQdlType::Url:
        return "\"" + std::string(p.default_text) + "\"";
    case EQdlType::Object:
        return "its own defaults";
    case EQdlType::Node:
        return "none";
    default:
        return "empty";
    }
}

} // namespace

std::uint32_t qdl_format_crc32(std::uint32_t crc, const void *data, std::size_t size) {
    const auto *p = static_cast<const std::uint8_t *>(data);
    // Undoes the final inversion of the call before, so a sum can go on across pieces: start with
    // 0 and pass each result to the next call. The decoder and encoder depend on this when a
    // payload spans several buffers.
    std::uint32_t c = crc ^ 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        c = crc_table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

int qdl_format_read(CQdlMgr &mgr, CQdlStream &stream, QdlFileReport *report) {
    try {
        // Cleared first, so the report holds nothing from an earlier read even if making the
        // decoder fails.
        if (report)
            *report = QdlFileReport();
        auto decoder = std::make_unique<Decoder>(mgr, stream, report);
        return decoder->run();
    } catch (...) {
        return qdl_result_memory; // only the decoder's own allocation can throw here
    }
}

std::string qdl_format_schema_table() {
    std::string out;
    for (int k = 0; k < qdl_schema_kind_count; ++k) {
        const QdlObjectInfo &info = *qdl_schema_kinds[k];
        // The line break before the heading leaves a blank line between sections, but none above
        // the first.
        out += k ? "\n### " : "### ";
        out += info.name;
        if (info.node_letter)
            out += std::string(" (node kind '") + info.node_letter + "')";
        out += "\n\n| key | type | default |\n|---|---|---|\n";
        // The tables do not list the kind, so its row is added here. For the letter 'e' the last
        // column reads "101 ('e'), always the first key".
        if (info.node_letter)
            out += "| kind | int | " + std::to_string((int)info.node_letter) + " ('" + info.node_letter +
                   "'), always the first key |\n";
        for (int i = 0; i < info.property_count; ++i) {
            const QdlPropertyInfo &p = info.properties[i];
            out += std::string("| ") + p.key + " | " + type_text(p) + " | " + default_text(p) + " |\n";
        }
    }
    return out;
}

// ---- the manager's side ----

int CQdlMgr::read(CQdlStream *stream) {
    if (!stream)
        return qdl_result_stream;
    return qdl_format_read(*this, *stream, nullptr);
}

int CQdlMgr::write(CQdlStream *stream) {
    if (!stream)
        return qdl_result_stream;
    try {
        // The encoder is made inside the try, so a failed allocation becomes a result code and
        // does not reach the caller as an exception.
        auto encoder = std::make_unique<Encoder>(*this, *stream);
        return encoder->run();
    } catch (...) {
        return qdl_result_memory;
    }
}

bool CQdlMgr::checkFormat(CQdlStream *stream, const void *reserved, int word) {
    (void)reserved, (void)word;
    if (!stream)
        return false;
    // The position is needed to put the stream back after the probe, so a stream that cannot tell
    // it is answered with false before anything is read.
    long at = stream->getPosition();
    if (at < 0)
        return false;
    std::uint8_t head[12];
    int got = 0;
    // Repeats short reads until 12 bytes are there, and ends on 0 or a negative answer. The min
    // keeps got inside the array even if the stream claims more than was asked.
    for (int n; got < (int)sizeof head && (n = stream->read(head + got, (int)sizeof head - got)) > 0;)
        got += std::min(n, (int)sizeof head - got);
    stream->setPosition(at);
    // No upper limit on the major version: a file from a newer program counts as a document here,
    // and read() then answers that it is newer.
    return got == (int)sizeof head && std::memcmp(head, qdl_format_magic, sizeof qdl_format_magic) == 0 &&
           load_u16(head + 8) >= 1;
}

const CQdlFileType *const *CQdlMgr::getFileTypeList() {
    static constexpr CQdlFileType native(".qdl", 0, 0, "Tessarine QDL");
    // The list ends with a null pointer. It has static storage, so callers may keep the pointer
    // and must not free it.
    static constexpr const CQdlFileType *types[] = {&native, nullptr};
    return types;
}

} // namespace QnQdl
