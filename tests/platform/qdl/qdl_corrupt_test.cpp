// Broken and unusual documents, one table: each gives its result code and one log line that
// names the problem, the storage never sees the bad record, and the read's memory stays within
// the file's size plus the one block of the reader (a counting operator new in this binary).
// The same files are the malformed part of the fuzz corpus (tests/data/qdl/corpus/);
// TESSARINE_QDL_REGENERATE=DIR writes them to DIR/corpus.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>

#include "qdl_format_support.h"

using namespace QnQdl;
using namespace qdl_test;

// ---- counting operator new ----

namespace {
// Set only around the read under test, so that allocations of GoogleTest and of the test's own
// setup stay out of the figures.
bool counting = false;
// live_bytes is relative to the moment counting began, not the size of the whole heap; peak_bytes
// keeps its highest value.
long long live_bytes = 0, peak_bytes = 0;

// The allocator's usable size can be larger than the request. count_free asks for the same figure,
// so a block allocated and freed while counting cancels out exactly.
void count_alloc(void *p) {
    if (counting && p) {
        live_bytes += (long long)malloc_usable_size(p);
        peak_bytes = std::max(peak_bytes, live_bytes);
    }
}
// Must run before std::free, because malloc_usable_size needs a block that is still allocated.
void count_free(void *p) {
    if (counting && p)
        live_bytes -= (long long)malloc_usable_size(p);
}
} // namespace

// malloc(0) may return null, which would be mistaken for exhausted memory here, so a request of
// zero bytes asks for one.
void *operator new(std::size_t n) {
    void *p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    count_alloc(p);
    return p;
}
void operator delete(void *p) noexcept {
    count_free(p);
    std::free(p);
}
// The size argument is not needed: count_free gets the size from the block itself.
void operator delete(void *p, std::size_t) noexcept {
    count_free(p);
    std::free(p);
}
// Every form of the plain operators is replaced together, so memory from any of them can be
// given back through any delete in this test executable.
void *operator new[](std::size_t n) { return operator new(n); }
// Failure is answered with null instead of an exception, and count_alloc ignores null.
void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
    void *p = std::malloc(n ? n : 1);
    count_alloc(p);
    return p;
}
// The array and nothrow forms forward to the single forms, so each block is counted once on the
// way in and once on the way out.
void *operator new[](std::size_t n, const std::nothrow_t &tag) noexcept { return operator new(n, tag); }
void operator delete[](void *p) noexcept { operator delete(p); }
void operator delete[](void *p, std::size_t) noexcept { operator delete(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { operator delete(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { operator delete(p); }

namespace {

// The allowance added to the file's size in the memory check: reading a 100-byte file may peak at
// 1,048,676 bytes. A reader that allocated by a huge claimed count would go past it.
constexpr long long reader_block = 1024 * 1024;

// The rows of cases() fill these fields by position, so their order here is part of the table.
struct Case {
    const char *file; // name in the corpus
    // Called by the test before counting starts, so building the file is not charged to the read.
    std::function<std::vector<std::uint8_t>()> make;
    // In this table 0 is an accepted file, 2 one that is no document or has a cut header, 3 a
    // newer major version and 4 damaged content.
    int code;
    const char *problem; // part of the log line; empty for a good file
    // What the storage must have received by the end of the read. It can be above zero for a
    // refused file, since records ahead of the fault are already handed over.
    std::size_t vertices_added, faces_added;
    // Left null where the result code and the counts are enough; the test looks before calling it.
    std::function<void(CQdlMgr *)> check = nullptr; // for a good file
};

// The small good document with one chunk's payload replaced.
std::vector<std::uint8_t> with(const char *tag, const Bytes &payload) {
    // The tag must name a chunk the small document has, because the result of find is used
    // directly.
    DocBuilder d = DocBuilder::small();
    d.find(tag)->payload = payload;
    return d.bytes();
}

// The payload is the complete property tree, starting with the root object.
std::vector<std::uint8_t> with_prop(const Bytes &root) { return with("PROP", root); }

// The record is the only one in its chunk, which is why the expected messages all speak of record
// 0.
std::vector<std::uint8_t> with_face(const Bytes &record) {
    return with("FACE", DocBuilder::faces(record, 1));
}

// A root of one unknown key holding objects nested until the whole depth is reached.
Bytes nested(int depth) {
    // The root is level 1 and the loop adds levels 2 to depth, the innermost with no keys. The
    // table uses both sides of the limit: 64 is accepted, 65 refused.
    Bytes p;
    p.v_object(1);
    for (int d = 2; d <= depth; ++d)
        p.key("deep").v_object(d < depth ? 1 : 0);
    return p;
}

// At 24 bytes it is longer than the 11-byte header case, so it is turned away for its missing
// magic and not for being short.
std::vector<std::uint8_t> targa() {
    std::vector<std::uint8_t> t = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0};
    for (int i = 0; i < 6; ++i)
        t.push_back((std::uint8_t)(40 * i));
    return t;
}

// The generators run after this function has returned, so those using the helpers below capture
// them by value; references would dangle.
std::vector<Case> cases() {
    auto small = [] { return DocBuilder::small().bytes(); };
    // count is the number of keys the fog object declares and has to match what keys holds: two
    // for the repeated key, three for the unknown one.
    auto fog = [](const Bytes &keys, unsigned count) {
        Bytes p;
        p.v_object(1).key("fog").v_object(count).add(keys);
        return with_prop(p);
    };
    // Takes a std::string rather than a C string so that a name with a NUL inside arrives whole.
    auto camera_name = [](const std::string &name) {
        Bytes p;
        p.v_object(1).key("cameras").v_collection(1).v_object(1).key("name").v_text(name);
        return with_prop(p);
    };
    return {
        {"empty.qdl", [] { return std::vector<std::uint8_t>(); }, 2, "not a document (no document magic)", 0,
         0},
        {"header_11.qdl",
         [=] {
             auto b = small();
             b.resize(11);
             return b;
         },
         2, "header ends before its version", 0, 0},
        {"targa.qdl", targa, 2, "not a document (no document magic)", 0, 0},
        {"major_2.qdl",
         [] {
             DocBuilder d = DocBuilder::small();
             d.major = 2;
             return d.bytes();
         },
         3, "version 2.0 is newer than this reader's 1.0", 0, 0},
        {"header_only.qdl", [] { return DocBuilder::header(1, 0, 3, 1).b; }, 4, "the file has no END chunk",
         0, 0},
        {"no_end.qdl",
         [] {
             // Drops the END chunk, which is last. Its absence shows only after the geometry was
             // read, hence the 3 vertices and 1 face.
             DocBuilder d = DocBuilder::small();
             d.chunks.pop_back();
             return d.bytes();
         },
         4, "the file has no END chunk", 3, 1},
        {"after_end.qdl",
         [] {
             DocBuilder d = DocBuilder::small();
             d.trailer.raw("x");
             return d.bytes();
         },
         4, "bytes follow the END chunk", 3, 1},
        {"face_before_vert.qdl",
         [] {
             DocBuilder d = DocBuilder::small();
             // Chunks 2 and 3 are VERT and FACE. The read ends at the early FACE, so no vertex
             // arrives either.
             std::swap(d.chunks[2], d.chunks[3]);
             return d.bytes();
         },
         4, "FACE comes before the VERT chunk", 0, 0},
        {"two_prop.qdl",
         [] {
             DocBuilder d = DocBuilder::small();
             // The copy lands directly behind the first PROP and ahead of VERT, so the read fails
             // before any geometry.
             d.chunks.insert(d.chunks.begin() + 2, d.chunks[1]);
             return d.bytes();
         },
         4, "PROP: a second PROP chunk", 0, 0},
        {"length_beyond_end.qdl",
         [] {
             DocBuilder d = DocBuilder::small();
             // The chunk carries 5 bytes but claims 5000. It stands behind FACE, so the geometry
             // has been delivered by then.
             d.chunks.insert(d.chunks.begin() + 4, {"XTRA", Bytes().raw("later"), true, 5000});
             return d.bytes();
         },
         4, "XTRA: the file ends early", 3, 1},
        {"crc_bit.qdl",
         [] {
             DocBuilder d = DocBuilder::small();
             // All 3 vertices still reach the storage: they are handed over while the chunk is
             // read, and its CRC is judged at the end. The face behind it never arrives.
             d.find("VERT")->good_crc = false;
             return d.bytes();
         },
         4, "VERT: CRC", 3, 0},
        {"vert_10_of_9.qdl",
         [] {
             DocBuilder d = DocBuilder::small();
             // The header claims 10 as well, so the comparison with the header passes and the size
             // check is what refuses: 10 vertices of 24 bytes need 240, and 9 give 216.
             d.header_vertices = 10;
             Bytes p = DocBuilder::vertices(9);
             // Patches the low byte of the little-endian count from 9 to 10.
             p.b[0] = 10;
             d.find("VERT")->payload = p;
             return d.bytes();
         },
         4, "VERT: 10 vertices need at least 240 bytes, the chunk has 216 left", 0, 0},
        {"vert_count_header.qdl",
         [] {
             DocBuilder d = DocBuilder::small();
             d.header_vertices = 4;
             return d.bytes();
         },
         4, "VERT: count 3 differs from the header's 4", 0, 0},
        {"index_equal_count.qdl", [] { return with_face(DocBuilder::triangle(0, 1, 3)); }, 4,
         "FACE record 0: vertex index 3 out of range (3 vertices)", 3, 0},
        {"contours_0.qdl", [] { return with_face(Bytes().u8(0).u32(0).u16(0).u32(0).u32(0).u8(0)); }, 4,
         "FACE record 0: 0 contours (1 to 1,024)", 3, 0},
        {"contours_1025.qdl",
         [] {
             Bytes f;
             // One contour more than the limit of 1,024. The words that follow keep the record
             // from being merely short.
             f.u8(0).u32(0).u16(1025);
             for (int i = 0; i < 1025; ++i)
                 f.u32(0);
             return with_face(f);
         },
         4, "FACE record 0: 1025 contours (1 to 1,024)", 3, 0},
        {"face_flags_bit1.qdl", [] { return with_face(DocBuilder::triangle(0, 1, 2, 2)); }, 4,
         "FACE record 0: face flags 0x02", 3, 0},
        {"material_65536.qdl", [] { return with_face(DocBuilder::triangle(0, 1, 2, 0, 65536)); }, 4,
         "FACE record 0: material 65536 out of range", 3, 0},
        {"text_70000.qdl", [=] { return camera_name(std::string(70000, 'a')); }, 4,
         "PROP cameras[0].name: a text of 70000 bytes (at most 65,535)", 0, 0},
        {"text_nul.qdl", [=] { return camera_name(std::string("Vue\0sud", 7)); }, 4,
         "PROP cameras[0].name: the text holds a NUL byte", 0, 0},
        {"bool_2.qdl", [=] { return fog(Bytes().key("enabled").v_bool(2), 1); }, 4,
         "PROP fog.enabled: a bool byte of 2", 0, 0},
        {"key_capital.qdl", [=] { return fog(Bytes().key("Enabled").v_bool(1), 1); }, 4,
         "PROP fog: a key with the byte 0x45", 0, 0},
        {"key_empty.qdl", [=] { return fog(Bytes().key("").v_bool(1), 1); }, 4,
         "PROP fog: a key of 0 bytes (1 to 63)", 0, 0},
        {"key_twice.qdl", [=] { return fog(Bytes().key("enabled").v_bool(1).key("enabled").v_bool(0), 2); },
         4, "PROP fog: the key \"enabled\" comes twice", 0, 0},
        {"key_other_type.qdl", [=] { return fog(Bytes().key("density_up").v_int(1), 1); }, 4,
         "PROP fog.density_up: a value of type int where the key holds double", 0, 0},
        {"nested_65.qdl", [] { return with_prop(nested(65)); }, 4, "values nested deeper than 64", 0, 0},
        {"collection_2_31.qdl",
         [] {
             Bytes p;
             // 0x80000000 is 2,147,483,648, one more than a signed 32-bit integer holds. The count
             // must be refused against the bytes left, before anything is allocated for it.
             p.v_object(1).key("cameras").v_collection(0x80000000u);
             while (p.b.size() < 100)
                 p.u8(0);
             return with_prop(p);
         },
         4, "PROP cameras: 2147483648 elements need at least", 0, 0},
        {"float_table_long.qdl",
         [] {
             Bytes p;
             p.v_object(1).key("materials").v_collection(1).v_object(1).key("shading").v_object(1);
             // The table claims 1000 floats, 4000 bytes, while only the 8 bytes of the next line
             // follow.
             p.key("root").v_object(2).key("kind").v_int('t').key("noise").u8(qdl_wire_float_table).u32(1000);
             p.u32(0).u32(0);
             return with_prop(p);
         },
         4, "PROP materials[0].shading.root.noise: 1000 floats need at least 4000 bytes", 0, 0},
        {"nested_64.qdl", [] { return with_prop(nested(64)); }, 0, "", 3, 1},
        {"unknown_chunk.qdl",
         [] {
             DocBuilder d = DocBuilder::small();
             // Inserted between PROP and VERT, so the expected fog value and geometry show that
             // reading goes on correctly on both sides of a skipped chunk.
             d.chunks.insert(d.chunks.begin() + 2, {"ZZZZ", Bytes().u32(0xDEADBEEF)});
             return d.bytes();
         },
         0, "", 3, 1, [](CQdlMgr *m) { EXPECT_EQ(m->getFog()->getDensityUp(), 0.6); }},
        {"unknown_fog_key.qdl",
         [=] {
             Bytes keys;
             // The unknown key holds a collection of mixed types and sits between two known keys.
             // Reading density_up correctly afterwards proves that exactly its bytes were skipped.
             keys.key("enabled").v_bool(1).key("mist").v_collection(2).v_text("a").v_double(1);
             keys.key("density_up").v_double(0.6);
             return fog(keys, 3);
         },
         0, "", 3, 1,
         [](CQdlMgr *m) {
             EXPECT_TRUE(m->getFog()->getEnabled());
             EXPECT_EQ(m->getFog()->getDensityUp(), 0.6);
         }},
        {"missing_key.qdl",
         [] {
             Bytes p;
             p.v_object(1).key("render_options").v_object(1).key("shadows").v_bool(1);
             return with_prop(p);
         },
         0, "", 3, 1,
         [](CQdlMgr *m) {
             CQdlRenderOptions *o = m->getExtension(3)->getRenderOptions();
             // Only shadows is in the file; the other values must be defaults. The fog density of
             // 0.0 also shows that the 9 set before the read is gone.
             EXPECT_TRUE(o->getShadows());
             EXPECT_EQ(o->getReflections(), 2);
             EXPECT_EQ(o->getRefractions(), 6);
             EXPECT_EQ(m->getFog()->getDensityUp(), 0.0);
         }},
    };
}

TEST(QdlCorruptFiles, EachGivesItsCodeOneLineAndNoBadRecord) {
    const char *regenerate = std::getenv("TESSARINE_QDL_REGENERATE");
    // Regenerating does not replace the checks: each file is written and then tested as usual.
    if (regenerate)
        std::filesystem::create_directories(std::string(regenerate) + "/corpus");
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.file);
        std::vector<std::uint8_t> bytes = c.make();
        if (regenerate)
            std::ofstream(std::string(regenerate) + "/corpus/" + c.file, std::ios::binary)
                .write((const char *)bytes.data(), (std::streamsize)bytes.size());
        Doc doc;
        doc.mgr->getFog()->setDensityUp(9); // the read puts every object back to its defaults
        MemStream in(bytes);

        // The document and the stream exist by now, so only what read itself allocates is counted.
        // The flag must drop before the expectations, which may allocate too.
        live_bytes = peak_bytes = 0;
        counting = true;
        int code = doc.mgr->read(&in);
        counting = false;

        EXPECT_EQ(code, c.code);
        EXPECT_LE(peak_bytes, (long long)bytes.size() + reader_block);
        // Checked for refused files as well, which is how a bad record reaching the storage would
        // be noticed.
        EXPECT_EQ(doc.storage.added_vertices.size(), c.vertices_added);
        EXPECT_EQ(doc.storage.added_faces.size(), c.faces_added);
        if (c.code == 0) {
            EXPECT_TRUE(doc.feedback.lines.empty());
            if (c.check)
                c.check(doc.mgr);
            continue;
        }
        // ASSERT rather than EXPECT, because the next line takes element 0. A failure here leaves
        // the whole test, so later cases do not run.
        ASSERT_EQ(doc.feedback.lines.size(), 1u);
        const std::string &line = doc.feedback.lines[0];
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(line.rfind("document: ", 0), 0u) << line;
        EXPECT_NE(line.find(c.problem), std::string::npos) << line;
        // Searching from the end finds the offset even if the problem text itself speaks of a
        // byte.
        std::size_t at = line.rfind(" at byte ");
        ASSERT_NE(at, std::string::npos) << line;
        // " at byte " has 9 characters, so the number starts 9 further on. An offset equal to the
        // file's size is allowed, as for a file that ends too early.
        EXPECT_LE(std::stoull(line.substr(at + 9)), bytes.size()) << line;
    }
}

} // namespace
