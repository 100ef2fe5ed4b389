// movietool: a developer tool on the movie writers. Its output is read by tests; keep it stable.
//   movietool dump FILE     the chunk tree of an AVI file (each chunk's id, offset and size, the
//                           headers' fields, the index entries) or the atom tree of a QuickTime
//                           file (each atom's offset and size; the fields of 'mvhd', 'tkhd',
//                           'elst', 'mdhd', 'hdlr', the image descriptions, 'stts', 'stsz' and
//                           'stco'/'co64'; the sample descriptions and samples of the VR media
//                           'qtvr', 'pano' and 'obje' as atom containers, every VR atom field by
//                           field). Every size is checked against its parent before it is
//                           followed; a damaged file gives the offset and the reason on standard
//                           error and exit status 2.
//   movietool avi OUT FOLDER [--codec XXXX] [--fps N] [--quality Q] [--size WxH]
//                           a movie of the pictures of FOLDER in frame order: through avi_begin
//                           without --codec (the codec window's choice), else through
//                           avi_create_batch with that handler and quality.
//   movietool mov OUT FOLDER [--codec XXXX] [--depth D] [--quality Q] [--fps N] [--reverse B]
//                           a QuickTime movie of the pictures of FOLDER in frame order, in the
//                           writer's calling order (codec 0 without --codec; quality 0..1023);
//                           with --reverse 1 the frames are placed last to first.
// Exit status: 0 done, 1 the movie failed, 2 a damaged or unreadable file, 64 usage.
// State: the open file of dump, main's locals.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app.h"
#include "app/app_image.h"
#include "app/draw.h"
#include "app/itf_reader.h"
#include "app/respack.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "core/pages.h"
#include "imagefiles/avi.h"
#include "platform/answers.h"
#include "imagefiles/fmt_vuri.h"
#include "imagefiles/mif.h"
#include "imagefiles/qt_movie.h"
#include "jobs/frame_folder.h"
#include "platform/display.h"

#ifndef TESSARINE_DATA_DIR
// The build may define its own path for the shipped data. This fallback is a relative name, and
// movie_setup copies whichever value applies into the application folder.
#define TESSARINE_DATA_DIR "data"
#endif

namespace {

constexpr int exit_failed = 1;
constexpr int exit_damaged = 2;
constexpr int exit_usage = 64;
// Shared limit of the three recursive walkers: RIFF lists, QuickTime atoms and VR atoms. It bounds
// the stack a nested file can use. Depths 0 to 32 pass and 33 is refused.
constexpr int dump_depth_max = 32;

int usage() {
    std::fprintf(stderr,
                 "usage: movietool dump FILE\n"
                 "       movietool avi OUT FOLDER [--codec XXXX] [--fps N] [--quality Q] [--size WxH]\n"
                 "       movietool mov OUT FOLDER [--codec XXXX] [--depth D] [--quality Q] [--fps N] "
                 "[--reverse B]\n");
    return exit_usage;
}

// ---- dump ----

struct DumpFile {
    // cmd_dump sets both fields before the first dump_read. The size is taken once from fstat, and
    // reads are checked against that value.
    int fd = -1;
    std::uint64_t size = 0;
};
DumpFile dump_file;

// Thrown from any depth of the walkers and caught in cmd_dump, which prints the offset and the
// reason. The offset counts from the start of the file, not from the parent chunk or atom, so
// helpers that work on memory buffers are handed the file position as well.
struct DumpError {
    std::uint64_t offset;
    std::string reason;
};

// Reads n bytes at an offset inside the file, or throws.
void dump_read(std::uint64_t at, void *to, std::size_t n) {
    // The test subtracts instead of adding, because at + n could wrap for a huge offset and pass.
    // With a file of 100 bytes, at 96 and n 8, the remaining room is 4, so the read is refused.
    if (at > dump_file.size || n > dump_file.size - at)
        throw DumpError{at, "read past the end of the file"};
    // A short read counts as a failure, so callers can use all n bytes after a normal return.
    if (::pread(dump_file.fd, to, n, (off_t)at) != (ssize_t)n)
        throw DumpError{at, "cannot read"};
}

// Each byte is widened to 32 bits before its shift; as a plain int, a top byte of 128 or more
// shifted by 24 would run into the sign bit.
std::uint32_t le32(const unsigned char *p) {
    return (std::uint32_t)p[0] | (std::uint32_t)p[1] << 8 | (std::uint32_t)p[2] << 16 |
           (std::uint32_t)p[3] << 24;
}
unsigned le16(const unsigned char *p) { return (unsigned)p[0] | (unsigned)p[1] << 8; }

// Partner of le32: that puts the first file byte lowest, so taking the lowest byte first gives the
// characters in file order. For big-endian values use type_text, otherwise the code comes out
// reversed.
std::string code_text(std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        char c = (char)(v >> (8 * i) & 0xFF);
        // Bytes outside printable ASCII become dots, so a damaged id cannot break the line layout.
        // The two comparisons reject bytes from 128 up whether char is signed or not.
        s += c >= 32 && c < 127 ? c : '.';
    }
    return "'" + s + "'";
}

// Pads an empty string to the wanted width: depth 3 gives six spaces, depth 0 gives none.
void indent(int depth) { std::printf("%*s", depth * 2, ""); }

// The caller supplies 56 bytes. The ten values shown fill the first 40, and the rest of the header
// is not printed.
void dump_avih(const unsigned char *b) {
    std::printf(
        " usec_per_frame=%u max_bytes_per_sec=%u padding=%u flags=0x%x total_frames=%u initial_frames=%u"
        " streams=%u buffer=%u width=%u height=%u",
        le32(b), le32(b + 4), le32(b + 8), le32(b + 12), le32(b + 16), le32(b + 20), le32(b + 24),
        le32(b + 28), le32(b + 32), le32(b + 36));
}

// Needs 56 bytes, the last field being the 16-bit value at 54. Quality is printed signed, so a
// stored 0xFFFFFFFF shows as -1.
void dump_strh(const unsigned char *b) {
    std::printf(
        " type=%s handler=%s flags=%u priority=%u language=%u initial_frames=%u scale=%u rate=%u start=%u"
        " length=%u buffer=%u quality=%d sample_size=%u frame=%u,%u,%u,%u",
        code_text(le32(b)).c_str(), code_text(le32(b + 4)).c_str(), le32(b + 8), le16(b + 12), le16(b + 14),
        le32(b + 16), le32(b + 20), le32(b + 24), le32(b + 28), le32(b + 32), le32(b + 36), (int)le32(b + 40),
        le32(b + 44), le16(b + 48), le16(b + 50), le16(b + 52), le16(b + 54));
}

void dump_strf(const unsigned char *b, std::uint32_t size) {
    std::uint32_t compression = le32(b + 16);
    // The compression field holds either a small number or a four-character code. Values below 256
    // are printed as numbers, so 0 shows as 0 and not as four dots; larger ones are printed as
    // text such as 'MJPG'.
    std::string c = compression < 256 ? std::to_string(compression) : code_text(compression);
    std::printf(
        " width=%d height=%d planes=%u bits=%u compression=%s image_size=%u colours=%u palette_bytes=%u",
        (int)le32(b + 4), (int)le32(b + 8), le16(b + 12), le16(b + 14), c.c_str(), le32(b + 20), le32(b + 32),
        size - 40);
}

void dump_idx1(std::uint64_t at, std::uint32_t size, int depth) {
    // An index entry is 16 bytes. The division drops an incomplete last entry: 40 bytes list as 2
    // entries, and the remaining 8 are read but not shown.
    std::uint32_t n = size / 16;
    std::printf(" entries=%u\n", n);
    // The size was already checked against the parent chunk, and so against the file, which bounds
    // this allocation.
    std::vector<unsigned char> b(size);
    dump_read(at, b.data(), size);
    for (std::uint32_t i = 0; i < n; ++i) {
        const unsigned char *e = b.data() + (std::size_t)i * 16;
        indent(depth + 1);
        std::printf("entry %u id=%s flags=0x%x offset=%u size=%u\n", i, code_text(le32(e)).c_str(),
                    le32(e + 4), le32(e + 8), le32(e + 12));
    }
}

// A header chunk's fields, when the chunk is large enough for them.
void dump_fields(std::uint32_t id, std::uint64_t data_at, std::uint32_t size, int depth) {
    // Large enough for the longest fixed header read here. Of 'strf' only the first 40 bytes are
    // fetched, since the palette is reported by size alone.
    unsigned char b[56];
    // The id was read with le32, so the literal goes through le32 too and both have the same byte
    // order. A header chunk that is too short fails its size test and gets just the line end
    // below.
    if (id == le32((const unsigned char *)"avih") && size >= 56) {
        dump_read(data_at, b, 56);
        dump_avih(b);
    } else if (id == le32((const unsigned char *)"strh") && size >= 56) {
        dump_read(data_at, b, 56);
        dump_strh(b);
    } else if (id == le32((const unsigned char *)"strf") && size >= 40) {
        dump_read(data_at, b, 40);
        dump_strf(b, size);
    } else if (id == le32((const unsigned char *)"idx1")) {
        dump_idx1(data_at, size, depth);
        // dump_idx1 has ended the chunk's line itself and printed its entries, so the shared
        // newline below must be skipped.
        return;
    }
    std::printf("\n");
}

// Walks the chunks between two file offsets and calls itself for RIFF and LIST. The end passed
// down is the end of the parent, which keeps a child's size from reaching outside its list even
// where the file goes on.
void dump_riff_list(std::uint64_t at, std::uint64_t end, int depth) {
    if (depth > dump_depth_max)
        throw DumpError{at, "nesting deeper than 32"};
    while (at < end) {
        if (end - at < 8)
            throw DumpError{at, "cut inside a chunk header"};
        unsigned char h[12];
        dump_read(at, h, 8);
        std::uint32_t id = le32(h), size = le32(h + 4);
        // The subtraction cannot wrap, because at least 8 bytes were found to remain above. The
        // check must come before the size is used for reading or descending.
        if (size > end - at - 8)
            throw DumpError{at, "chunk size past its parent"};
        bool list = id == le32((const unsigned char *)"RIFF") || id == le32((const unsigned char *)"LIST");
        indent(depth);
        if (list) {
            // A list's size includes its four-byte type, so anything below 4 leaves no room for it
            // and would put the children's start past their end.
            if (size < 4)
                throw DumpError{at, "list without its type"};
            dump_read(at + 8, h + 8, 4);
            std::printf("%s %s offset=%" PRIu64 " size=%u\n", code_text(id).c_str(),
                        code_text(le32(h + 8)).c_str(), at, size);
            // Children start after id, size and type, but the end counts from the size field
            // onwards. A LIST at 12 with size 192 has its children from 24 to 212.
            dump_riff_list(at + 12, at + 8 + size, depth + 1);
        } else {
            std::printf("%s offset=%" PRIu64 " size=%u", code_text(id).c_str(), at, size);
            dump_fields(id, at + 8, size, depth);
        }
        // Chunks are padded to an even length, and the pad byte is not part of the stored size. A
        // chunk at 100 with size 5 is followed by one at 114. The addition is done in 64 bits so
        // that a large size does not wrap.
        at += 8 + (std::uint64_t)size + (size & 1);
        // The pad byte of the last chunk may be absent or not counted by its parent, which leaves
        // at one past end. That is accepted and ends the loop.
        if (at > end && at != end + 1)
            throw DumpError{at, "chunk size past its parent"};
    }
}

// ---- QuickTime atoms ----

std::uint32_t be32(const unsigned char *p) {
    return (std::uint32_t)p[0] << 24 | (std::uint32_t)p[1] << 16 | (std::uint32_t)p[2] << 8 | p[3];
}
unsigned be16(const unsigned char *p) { return (unsigned)p[0] << 8 | p[1]; }
std::uint64_t be64(const unsigned char *p) { return (std::uint64_t)be32(p) << 32 | be32(p + 4); }

// The big-endian counterpart of code_text: be32 puts the first file byte highest, so the loop runs
// from the top byte down to print the code in file order.
std::string type_text(std::uint32_t v) {
    std::string s;
    for (int i = 3; i >= 0; --i) {
        char c = (char)(v >> (8 * i) & 0xFF);
        s += c >= 32 && c < 127 ? c : '.';
    }
    return "'" + s + "'";
}

// Builds the same value as be32 does from the four bytes in a file, so types compare as plain
// integers. The array parameter of 5 accepts a literal of four characters plus its terminator;
// other lengths do not compile.
constexpr std::uint32_t atom(const char (&s)[5]) {
    return (std::uint32_t)(unsigned char)s[0] << 24 | (std::uint32_t)(unsigned char)s[1] << 16 |
           (std::uint32_t)(unsigned char)s[2] << 8 | (std::uint32_t)(unsigned char)s[3];
}

bool atom_is_container(std::uint32_t t) {
    for (std::uint32_t c : {atom("moov"), atom("trak"), atom("edts"), atom("mdia"), atom("minf"),
                            atom("dinf"), atom("stbl"), atom("tref"), atom("udta"), atom("gmhd")})
        if (t == c)
            return true;
    return false;
}

// The atom's body, read whole (header atoms are small; tables are bounded by the file).
std::vector<unsigned char> atom_body(std::uint64_t at, std::uint64_t size) {
    std::vector<unsigned char> b((std::size_t)size);
    dump_read(at, b.data(), b.size());
    return b;
}

// Guards the fixed offsets read straight from a body. Call it with at least the end of the last
// field used: a 32-bit value at 96 needs 100.
void need(const std::vector<unsigned char> &b, std::size_t n, std::uint64_t at) {
    if (b.size() < n)
        throw DumpError{at, "atom too short for its fields"};
}

void dump_image_description(const unsigned char *d, std::uint32_t size, int depth) {
    indent(depth);
    // The name is a length byte at 50 followed by up to 31 characters, ending where the depth
    // field at 82 begins. A larger stored length is clipped to 31, so it cannot run into the
    // fields behind it.
    std::string name((const char *)d + 51, std::min<std::size_t>(d[50], 31));
    std::printf(
        "description size=%u format=%s data_reference=%u temporal_quality=%u spatial_quality=%u width=%u "
        "height=%u resolution=0x%x,0x%x data_size=%u frame_count=%u name=\"%s\" depth=%u colour_table=%d\n",
        size, type_text(be32(d + 4)).c_str(), be16(d + 14), be32(d + 24), be32(d + 28), be16(d + 32),
        be16(d + 34), be32(d + 36), be32(d + 40), be32(d + 44), be16(d + 48), name.c_str(), be16(d + 82),
        (int)(std::int16_t)be16(d + 84));
}

// ---- QuickTime VR atom containers ----

// The media type of the track being dumped and its sample sizes, so that the samples of VR media
// can be decoded when their offsets are listed.
std::uint32_t dump_media_type = 0;
// Filled by 'stsz' and used when the chunk offsets are listed, so a sample size table must precede
// the offset table for the VR samples to be shown.
std::vector<std::uint32_t> dump_sample_sizes;

bool vr_media(std::uint32_t t) { return t == atom("qtvr") || t == atom("pano") || t == atom("obje"); }

// Copies the bits of a big-endian 32-bit value into a float; the bytes 3F 80 00 00 give 1. The
// memcpy avoids reading an integer through a float pointer.
float bef(const unsigned char *p) {
    std::uint32_t v = be32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// A VR leaf atom's fields by its type; at is the data's offset in the file, for the reasons.
void vr_atom_fields(std::uint32_t t, const unsigned char *d, std::size_t n, std::uint64_t at) {
    // Each branch calls this before touching its fields, with n being the data length without the
    // 20-byte atom header. Types without a branch print nothing more than their header line.
    auto need_vr = [&](std::size_t k) {
        if (n < k)
            throw DumpError{at, "VR atom too short for its fields"};
    };
    if (t == atom("vrsg")) {
        need_vr(4);
        std::size_t len = be16(d + 2);
        // The text has its own 16-bit length after the usage value. It is checked against the atom
        // because the text need not end in a zero; the precision in the format then stops printing
        // at len. A length of 10 needs 14 bytes of data.
        if (len + 4 > n)
            throw DumpError{at, "string length past its atom"};
        std::printf(" usage=%u text=\"%.*s\"", be16(d), (int)len, (const char *)d + 4);
    } else if (t == atom("vrsc")) {
        need_vr(24);
        std::printf(" version=%u.%u name_atom=%u default_node=%u flags=%u", be16(d), be16(d + 2), be32(d + 4),
                    be32(d + 8), be32(d + 12));
    } else if (t == atom("impn")) {
        need_vr(56);
        std::printf(" mode=%u valid=%u correction=%u quality=0x%x direct_draw=%u", be32(d + 4), be32(d + 8),
                    be32(d + 12), be32(d + 16), be32(d + 20));
    } else if (t == atom("nloc")) {
        need_vr(24);
        std::printf(" type=%s", type_text(be32(d + 4)).c_str());
    } else if (t == atom("ndhd")) {
        need_vr(28);
        std::printf(" type=%s node=%u name_atom=%u", type_text(be32(d + 4)).c_str(), be32(d + 8), be32(d + 12));
    } else if (t == atom("hsin")) {
        need_vr(68);
        std::printf(" type=%s name_atom=%u best_pan=%g best_tilt=%g best_fov=%g rect=%d,%d,%d,%d",
                    type_text(be32(d + 4)).c_str(), be32(d + 8), bef(d + 28), bef(d + 32), bef(d + 36),
                    (int)(std::int16_t)be16(d + 48), (int)(std::int16_t)be16(d + 50),
                    (int)(std::int16_t)be16(d + 52), (int)(std::int16_t)be16(d + 54));
    } else if (t == atom("link")) {
        need_vr(72);
        std::printf(" target=%u to_flags=%u pan=%g tilt=%g fov=%g", be32(d + 4), be32(d + 32), bef(d + 36),
                    bef(d + 40), bef(d + 44));
    } else if (t == atom("pdat")) {
        need_vr(84);
        std::printf(" image_ref=%u hotspot_ref=%u pan=%g..%g tilt=%g..%g fov=%g..%g default=%g,%g,%g "
                    "size=%ux%u frames=%ux%u hotspot_size=%ux%u hotspot_frames=%ux%u",
                    be32(d + 4), be32(d + 8), bef(d + 12), bef(d + 16), bef(d + 20), bef(d + 24), bef(d + 28),
                    bef(d + 32), bef(d + 36), bef(d + 40), bef(d + 44), be32(d + 48), be32(d + 52), be16(d + 56),
                    be16(d + 58), be32(d + 60), be32(d + 64), be16(d + 68), be16(d + 70));
    } else if (t == atom("obji")) {
        need_vr(88);
        std::printf(" view_duration=%u columns=%u rows=%u motion_scale=%g pan=%g..%g tilt=%g..%g fov=%g "
                    "control=0x%x",
                    be32(d + 12), be32(d + 16), be32(d + 20), bef(d + 24), bef(d + 28), bef(d + 32), bef(d + 40),
                    bef(d + 44), bef(d + 56), be32(d + 84));
    }
}

// One atom of a container and its children; returns its size.
std::size_t vr_atom_dump(const unsigned char *p, std::size_t room, std::uint64_t at, int depth) {
    // The depth carries on from the enclosing QuickTime atoms, so the limit covers the whole path
    // from the file's root. A root VR atom below moov, trak, mdia, minf, stbl and 'stco' starts at
    // depth 8.
    if (depth > dump_depth_max)
        throw DumpError{at, "nesting deeper than 32"};
    if (room < 20)
        throw DumpError{at, "cut inside a QT atom header"};
    std::uint32_t size = be32(p), type = be32(p + 4), id = be32(p + 8);
    unsigned children = be16(p + 14);
    // At least 20 keeps the size - 20 below from wrapping and makes each child move the parent's
    // offset forward. At most room keeps the atom inside its parent.
    if (size < 20 || size > room)
        throw DumpError{at, "an atom larger than its parent"};
    indent(depth);
    std::printf("%s id=%u children=%u", type_text(type).c_str(), id, children);
    // An atom without children is a leaf, and its bytes after the header are field data. With
    // children, those bytes are further atoms and are not decoded as fields.
    if (children == 0) {
        vr_atom_fields(type, p + 20, size - 20, at + 20);
        std::printf("\n");
        return size;
    }
    std::printf("\n");
    std::size_t off = 20;
    for (unsigned i = 0; i < children; ++i) {
        // The stored count is not trusted alone: the children must also fit in the parent's size.
        // A parent of 60 bytes holding two children of 20 reaches offset 60, so a third one is
        // refused here.
        if (off >= size)
            throw DumpError{at, "a child count larger than the children"};
        // The returned size is the step to the next sibling. It is at most size - off, so off
        // cannot pass size.
        off += vr_atom_dump(p + off, size - off, at + off, depth + 1);
    }
    return size;
}

// An atom container: 12 header bytes, then the root atom.
void vr_container_dump(const unsigned char *p, std::size_t n, std::uint64_t at, int depth) {
    if (n < 12)
        throw DumpError{at, "cut inside an atom container header"};
    indent(depth);
    std::printf("container size=%zu\n", n);
    vr_atom_dump(p + 12, n - 12, at + 12, depth + 1);
}

void vr_samples_dump(const std::vector<std::uint64_t> &offsets, int depth) {
    // Pairs offset i with size i, so it takes each chunk to hold one sample. The shorter of the
    // two lists decides how many are shown; with no sizes recorded, nothing is.
    for (std::size_t i = 0; i < offsets.size() && i < dump_sample_sizes.size(); ++i) {
        std::vector<unsigned char> s = atom_body(offsets[i], dump_sample_sizes[i]);
        indent(depth);
        std::printf("sample %zu\n", i);
        vr_container_dump(s.data(), s.size(), offsets[i], depth + 1);
    }
}

// Finishes the line that dump_atoms began, on each path that does not throw. Here at and size
// describe the body without the atom header, so the field offsets below count from the version and
// flags word.
void dump_atom_fields(std::uint32_t t, std::uint64_t at, std::uint64_t size, int depth) {
    bool known = t == atom("mvhd") || t == atom("tkhd") || t == atom("elst") || t == atom("mdhd") ||
                 t == atom("hdlr") || t == atom("stsd") || t == atom("stts") || t == atom("stsz") ||
                 t == atom("stco") || t == atom("co64");
    // Unknown types are left before the body is read, so a large 'mdat' is not loaded into memory.
    if (!known) {
        std::printf("\n");
        return;
    }
    std::vector<unsigned char> b = atom_body(at, size);
    const unsigned char *p = b.data();
    if (t == atom("mvhd")) {
        need(b, 100, at);
        std::printf(" time_scale=%u duration=%u rate=0x%x volume=0x%x next_track=%u\n", be32(p + 12),
                    be32(p + 16), be32(p + 20), be16(p + 24), be32(p + 96));
    } else if (t == atom("tkhd")) {
        need(b, 84, at);
        std::printf(" flags=0x%x track=%u duration=%u volume=0x%x width=0x%x height=0x%x\n",
                    be32(p) & 0xFFFFFF, be32(p + 12), be32(p + 20), be16(p + 36), be32(p + 76), be32(p + 80));
    } else if (t == atom("mdhd")) {
        need(b, 24, at);
        std::printf(" time_scale=%u duration=%u\n", be32(p + 12), be32(p + 16));
    } else if (t == atom("hdlr")) {
        need(b, 12, at);
        std::printf(" component=%s subtype=%s\n", type_text(be32(p + 4)).c_str(),
                    type_text(be32(p + 8)).c_str());
        // A track can hold a second 'hdlr', for its data handler, inside 'minf'. Taking the
        // subtype from 'mhlr' components alone keeps that one from replacing the media type before
        // the sample tables are reached.
        if (be32(p + 4) == atom("mhlr"))
            dump_media_type = be32(p + 8);
    } else {
        // The table atoms start with version and flags, then a count at 4. 'stsz' has the common
        // sample size at 4 and its count at 8, hence 12 bytes.
        need(b, t == atom("stsz") ? 12 : 8, at);
        std::uint32_t n = be32(p + 4);
        if (t == atom("stsz"))
            std::printf(" sample_size=%u entries=%u\n", be32(p + 4), be32(p + 8));
        else
            std::printf(" entries=%u\n", n);
        std::size_t entry = t == atom("elst") ? 12 : t == atom("stts") ? 8 : t == atom("co64") ? 8 : 4;
        std::size_t first = 8;
        if (t == atom("stsz")) {
            n = be32(p + 8);
            first = 12;
            dump_sample_sizes.clear();
            // A common size other than 0 means that no table follows, whatever the count says. The
            // list stays cleared, so sizes from an earlier track are not paired with this one's
            // offsets.
            if (be32(p + 4) != 0)
                return;
        }
        if (t == atom("stsd")) {
            std::size_t off = 8;
            for (std::uint32_t i = 0; i < n; ++i) {
                // Four bytes must be present before the description's own size can be read. This
                // also stops a count that is larger than the descriptions really stored.
                need(b, off + 4, at);
                std::uint32_t dsize = be32(p + off);
                bool vr = vr_media(dump_media_type);
                // The minimum covers the fixed fields printed below: 16 bytes for VR media, 86 for
                // an image description. It also makes off advance on each pass. After the need
                // call, b.size() - off cannot wrap.
                if (dsize < (vr ? 16u : 86u) || dsize > b.size() - off)
                    throw DumpError{at + off, "sample description past its atom"};
                if (vr) {
                    indent(depth + 1);
                    std::printf("description size=%u format=%s data_reference=%u\n", dsize,
                                type_text(be32(p + off + 4)).c_str(), be16(p + off + 14));
                    // A VR description is 16 fixed bytes, optionally followed by an atom
                    // container. One of exactly 16 has none and must not reach vr_container_dump,
                    // which would refuse it.
                    if (dsize > 16)
                        vr_container_dump(p + off + 16, dsize - 16, at + off + 16, depth + 2);
                } else {
                    dump_image_description(p + off, dsize, depth + 1);
                }
                off += dsize;
            }
            return;
        }
        // The product is formed in 64 bits. In 32 bits, a count of 0x40000001 with 4-byte entries
        // would wrap to 4 and pass. The need call above ensures that b.size() is not below first.
        if ((std::uint64_t)n * entry > b.size() - first)
            throw DumpError{at, "table past its atom"};
        std::vector<std::uint64_t> offsets;
        for (std::uint32_t i = 0; i < n; ++i) {
            const unsigned char *e = p + first + (std::size_t)i * entry;
            indent(depth + 1);
            if (t == atom("elst"))
                std::printf("edit %u duration=%u media_time=%d rate=0x%x\n", i, be32(e), (int)be32(e + 4),
                            be32(e + 8));
            else if (t == atom("stts"))
                std::printf("run %u count=%u duration=%u\n", i, be32(e), be32(e + 4));
            else if (t == atom("co64"))
                std::printf("chunk %u offset=%" PRIu64 "\n", i, be64(e));
            else if (t == atom("stco"))
                std::printf("chunk %u offset=%u\n", i, be32(e));
            else
                std::printf("sample %u size=%u\n", i, be32(e));
            if (t == atom("stsz"))
                dump_sample_sizes.push_back(be32(e));
            else if (t == atom("stco") || t == atom("co64"))
                offsets.push_back(t == atom("co64") ? be64(e) : be32(e));
        }
        // Samples are shown once the table is complete, so the offset lines stay together and the
        // decoded containers follow them.
        if (vr_media(dump_media_type) && !offsets.empty())
            vr_samples_dump(offsets, depth + 1);
    }
}

void dump_atoms(std::uint64_t at, std::uint64_t end, int depth) {
    if (depth > dump_depth_max)
        throw DumpError{at, "nesting deeper than 32"};
    while (at < end) {
        if (end - at < 8)
            throw DumpError{at, "cut inside an atom header"};
        unsigned char h[16];
        dump_read(at, h, 8);
        std::uint64_t size = be32(h), header = 8;
        std::uint32_t type = be32(h + 4);
        // A size of 1 marks a 64-bit size in the next 8 bytes. The header is then 16 bytes long,
        // which both the smallest valid size and the start of the body depend on.
        if (size == 1) {
            if (end - at < 16)
                throw DumpError{at, "cut inside a 64-bit atom header"};
            dump_read(at + 8, h + 8, 8);
            size = be64(h + 8);
            header = 16;
        }
        // Size 0 is refused with its own reason; otherwise the next check would report it as
        // smaller than its header.
        if (size == 0)
            throw DumpError{at, "atom of size 0"};
        // Without this, size - header below would wrap and the walk could stop advancing.
        if (size < header)
            throw DumpError{at, "atom smaller than its header"};
        if (size > end - at)
            throw DumpError{at, "atom size past its parent"};
        indent(depth);
        std::printf("%s offset=%" PRIu64 " size=%" PRIu64 "%s", type_text(type).c_str(), at, size,
                    header == 16 ? " large" : "");
        // 'udta' counts as a container in the helper but is printed here as a single line, so its
        // contents are neither listed nor checked.
        if (atom_is_container(type) && type != atom("udta")) {
            std::printf("\n");
            dump_atoms(at + header, at + size, depth + 1);
        } else {
            dump_atom_fields(type, at + header, size - header, depth);
        }
        at += size;
    }
}

// Picks the walker from the first 12 bytes and turns any DumpError into the message and the exit
// status. Lines printed before the damage was found remain in the output.
int cmd_dump(const char *path) {
    dump_file.fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (dump_file.fd < 0 || ::fstat(dump_file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "movietool: cannot open %s\n", path);
        return exit_damaged;
    }
    dump_file.size = (std::uint64_t)st.st_size;
    int status = 0;
    try {
        unsigned char h[12];
        if (dump_file.size < 12)
            throw DumpError{0, "too short for a movie file"};
        dump_read(0, h, 12);
        // RIFF files begin with their id, while a QuickTime atom has its size first and its type
        // at byte 4. That is why the two tests use different offsets and byte orders.
        if (le32(h) == le32((const unsigned char *)"RIFF"))
            dump_riff_list(0, dump_file.size, 0);
        else if (be32(h + 4) == atom("ftyp") || be32(h + 4) == atom("moov") || be32(h + 4) == atom("mdat") ||
                 be32(h + 4) == atom("wide"))
            dump_atoms(0, dump_file.size, 0);
        else
            throw DumpError{0, "not a RIFF or QuickTime file"};
    } catch (const DumpError &e) {
        // Pushes out the listing so far before the message, so that the two keep their order when
        // both streams go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "movietool: %s: offset %" PRIu64 ": %s\n", path, e.offset, e.reason.c_str());
        status = exit_damaged;
    }
    ::close(dump_file.fd);
    return status;
}

// ---- avi ----

// The pictures and the movie need the texts, the page provider and, for the progress window, a
// headless screen with the shipped interface: set up as the program does.
void movie_setup() {
    plat_display_init();
    graphics_init();
    mif_init();
    mif_set_error_handler(app_image_error);
    mif_set_warning_handler(app_image_warning);
    mif_set_memory_handler(app_image_memory);
    mif_register_format(&vuri_format);
    dirs_init();
    // Replaces the application folder after dirs_init and ahead of the language, resource and
    // interface loads.
    std::snprintf(dirs_folders.app.path, sizeof dirs_folders.app.path, "%s", TESSARINE_DATA_DIR);
    msg_load_language(1);
    respack_load();
    itf_load(0);
    swapper_create(app_memory_alert);
}

void movie_teardown() {
    // Runs in the opposite order to the set-up: what was created last goes first, and the display
    // goes last. main calls it whether or not the movie succeeded.
    swapper_destroy();
    graphics_end();
    plat_display_shutdown();
}

std::uint32_t avi_code_of(const char *s) {
    // Shorter names are padded with spaces and longer ones cut to four characters: DIB becomes
    // "DIB " with one trailing space. The loop stops at the terminator, so a short argument is not
    // read past its end.
    char c[5] = "    ";
    for (int i = 0; i < 4 && s[i]; ++i)
        c[i] = s[i];
    return avi_code(c);
}

struct MovieArgs {
    std::vector<const char *> positional;
    const char *codec = nullptr;
    double fps = 15;
    // Negative means not given, in which case cmd_avi leaves the quality in avi_options alone. It
    // is applied only together with a codec.
    long quality = -1;
    int width = 0, height = 0;
};

bool movie_args(int argc, char **argv, MovieArgs *a) {
    // Starts at 2, after the program name and the command. An option takes the next argument as
    // its value, even one that starts with two dashes.
    for (int i = 2; i < argc; ++i) {
        std::string o = argv[i];
        bool has_value = i + 1 < argc;
        if (o == "--codec" && has_value)
            a->codec = argv[++i];
        else if (o == "--fps" && has_value)
            a->fps = std::strtod(argv[++i], nullptr);
        else if (o == "--quality" && has_value)
            a->quality = std::strtol(argv[++i], nullptr, 10);
        else if (o == "--size" && has_value) {
            if (std::sscanf(argv[++i], "%dx%d", &a->width, &a->height) != 2)
                return false;
        } else if (o.rfind("--", 0) == 0)
            return false;
        else
            a->positional.push_back(argv[i]);
    }
    return a->positional.size() == 2;
}

// Names on the command line are relative to where the tool was started; the set-up changes the
// current folder, so they are made absolute first.
std::string absolute(const char *path, const std::string &cwd) {
    // With a start folder of /work, a.avi becomes /work/a.avi, and /tmp/a.avi stays as it is.
    return path[0] == '/' ? std::string(path) : cwd + "/" + path;
}

int cmd_avi(const MovieArgs &a, const std::string &cwd) {
    std::string out = absolute(a.positional[0], cwd);
    std::snprintf(avi_frames_folder, sizeof avi_frames_folder, "%s", absolute(a.positional[1], cwd).c_str());
    int width = a.width, height = a.height;
    // Both dimensions come from the first picture as soon as one of them is missing or not
    // positive; --size 0x240 does not keep the 240. If no picture can be measured, 1 by 1 still
    // gives the writer a positive size.
    if (width <= 0 || height <= 0) {
        std::vector<std::string> frames = render_frames_in_order(avi_frames_folder);
        if (frames.empty() || !mif_get_size(nullptr, frames[0].c_str(), -1, 0, nullptr, &width, &height))
            width = height = 1;
    }
    std::size_t slash = out.rfind('/');
    // The writer wants folder and name apart: /tmp/a.avi gives /tmp and a.avi. A slash at position
    // 0 is kept as the folder, because cutting there would leave an empty name for the root.
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : out.substr(0, slash);
    std::string name = slash == std::string::npos ? out : out.substr(slash + 1);
    int created;
    if (!a.codec) {
        // Nobody answers the codec window of a command-line run: it is cancelled, which gives
        // the writer's defaults.
        plat_codec_answer_push_cancel();
        created = avi_begin(folder.c_str(), name.c_str(), width, height, a.fps);
    } else {
        // avi_create_batch receives just the path, so handler, quality, frame size and rate are
        // handed over before it is called.
        avi_options.handler = avi_code_of(a.codec);
        if (a.quality >= 0)
            avi_options.quality = (std::uint32_t)a.quality;
        char path[avi_path_bytes];
        std::snprintf(path, sizeof path, "%s/%s", folder.c_str(), name.c_str());
        avi_close();
        avi_set_frame_size(width, height);
        avi_set_rate(a.fps);
        created = avi_create_batch(path);
    }
    if (!created) {
        std::fprintf(stderr, "movietool: the movie %s cannot be created\n", out.c_str());
        return exit_damaged;
    }
    int r = avi_from_image_folder();
    // Printed even when adding the pictures failed, so the output shows how far the movie got; the
    // exit status tells the two cases apart.
    std::printf("frames=%d rate=%d\n", avi_frame_count(), avi_rate());
    return r == 0 ? 0 : exit_failed;
}

// ---- mov ----

struct MovArgs {
    std::vector<const char *> positional;
    const char *codec = nullptr;
    // Depth 0 and quality 1023 are what the writer receives when the options are absent. Values
    // are passed on as parsed, without a range check here.
    int depth = 0, quality = 1023, reverse = 0;
    double fps = 15;
};

bool mov_args(int argc, char **argv, MovArgs *a) {
    for (int i = 2; i < argc; ++i) {
        std::string o = argv[i];
        bool v = i + 1 < argc;
        if (o == "--codec" && v)
            a->codec = argv[++i];
        else if (o == "--depth" && v)
            a->depth = std::atoi(argv[++i]);
        else if (o == "--quality" && v)
            a->quality = std::atoi(argv[++i]);
        else if (o == "--fps" && v)
            a->fps = std::strtod(argv[++i], nullptr);
        else if (o == "--reverse" && v)
            a->reverse = std::atoi(argv[++i]);
        else if (o.rfind("--", 0) == 0)
            return false;
        else
            a->positional.push_back(argv[i]);
    }
    return a->positional.size() == 2;
}

// One picture, top row first; false when it cannot be read whole or has another size.
bool picture_load(const char *path, int width, int height, std::vector<std::uint32_t> *pixels) {
    MifImage *image = mif_open_read(nullptr, path, -1, 0, nullptr);
    if (!image)
        return false;
    // The caller's size decides the buffer, so a picture of another size must not be read into it.
    // With ok false the loop is skipped, but the image is still closed below.
    bool ok = image->width == width && image->height == height;
    pixels->assign((std::size_t)width * height, 0);
    for (int line = 0; ok && line < height; ++line) {
        int row = image->bottom_up ? height - 1 - line : line;
        mif_read_line(image, pixels->data() + (std::size_t)row * width, width);
        // A truncated picture is reported through a flag on the image, so it is tested after each
        // line and ends the loop.
        ok = !(image->flags & mif_short_read);
    }
    mif_close(image);
    for (auto &v : *pixels)
        v &= 0x00FFFFFF;
    return ok;
}

int cmd_mov(const MovArgs &a, const std::string &cwd) {
    std::string out = absolute(a.positional[0], cwd);
    std::vector<std::string> frames = render_frames_in_order(absolute(a.positional[1], cwd).c_str());
    int width = 0, height = 0;
    // The first picture sets the size for the whole movie. A later one that differs makes
    // picture_load fail, and the movie is given up.
    if (frames.empty() || !mif_get_size(nullptr, frames[0].c_str(), -1, 0, nullptr, &width, &height)) {
        std::fprintf(stderr, "movietool: no pictures in %s\n", a.positional[1]);
        return exit_damaged;
    }
    qt_start();
    qt_movie_set_codec(a.codec ? avi_code_of(a.codec) : 0, a.depth, a.quality);
    // The size is passed as 16.16 fixed point, so 320 becomes 0x1400000, while
    // qt_movie_frames_begin takes plain pixels. The rate loses its fraction: 29.97 is passed as
    // 29, and the last line prints the same value.
    if (!qt_movie_create(out.c_str(), 0, "", (int)a.fps, width << 16, height << 16) ||
        !qt_movie_frames_begin(width, height)) {
        std::fprintf(stderr, "movietool: the movie %s cannot be created\n", out.c_str());
        return exit_damaged;
    }
    // One buffer serves all frames; picture_load fills it anew each time.
    std::vector<std::uint32_t> pixels;
    for (const std::string &f : frames) {
        if (!picture_load(f.c_str(), width, height, &pixels) || !qt_movie_frame_add(pixels.data(), width)) {
            std::fprintf(stderr, "movietool: %s cannot be added\n", f.c_str());
            // The movie is already open at this point, so it is aborted rather than closed as if
            // complete.
            qt_movie_abort();
            return exit_failed;
        }
    }
    int n = (int)frames.size();
    // The frames must be ended before the movie is closed, and the short circuit skips the close
    // when ending them fails. With --reverse and 12 pictures the call gets 1, 12, 1, and without
    // it 0, 0, 1.
    if (!qt_movie_frames_end(a.reverse, a.reverse ? n : 0, 1) || !qt_movie_close()) {
        std::fprintf(stderr, "movietool: the movie %s cannot be finished\n", out.c_str());
        return exit_failed;
    }
    std::printf("frames=%d rate=%d\n", n, (int)a.fps);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return usage();
    std::string command = argv[1];
    if (command == "dump") {
        if (argc != 3)
            return usage();
        return cmd_dump(argv[2]);
    }
    if (command == "avi") {
        MovieArgs a;
        if (!movie_args(argc, argv, &a))
            return usage();
        char cwd[4096];
        // Must come before movie_setup, which changes the current folder; afterwards the relative
        // names could not be resolved as the user typed them.
        if (!::getcwd(cwd, sizeof cwd))
            return exit_damaged;
        movie_setup();
        int r = cmd_avi(a, cwd);
        movie_teardown();
        return r;
    }
    if (command == "mov") {
        MovArgs a;
        if (!mov_args(argc, argv, &a))
            return usage();
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd))
            return exit_damaged;
        // This command sets up just the picture reader and its handlers. It opens no display and
        // no page provider, so there is no teardown to match.
        mif_init();
        mif_set_error_handler(app_image_error);
        mif_set_warning_handler(app_image_warning);
        mif_set_memory_handler(app_image_memory);
        mif_register_format(&vuri_format);
        return cmd_mov(a, cwd);
    }
    return usage();
}
