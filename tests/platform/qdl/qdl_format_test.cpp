// The document file format: a round trip of every property and of polygons with holes, equal
// bytes for equal content, the checked-in golden file, the statics, the feedback's and the
// storage's answers, the progress rule, and reading newer minor and major versions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "qdl_compare.h"
#include "qdl_format_support.h"
#include "qdl_mem_stream.h"
#include "qdl_test_support.h"

using namespace QnQdl;
using namespace qdl_test;

namespace {

// With TESSARINE_QDL_REGENERATE=DIR, the fixtures are written to DIR (tests/data/qdl).
void regenerated(const std::string &name, const std::vector<std::uint8_t> &bytes) {
    // getenv answers null when the variable is unset, so an ordinary run returns here and writes
    // nothing.
    const char *dir = std::getenv("TESSARINE_QDL_REGENERATE");
    if (!dir)
        return;
    // An ofstream does not make directories, so DIR and DIR/corpus are made first; names with and
    // without the "corpus/" prefix then both have a place to go. Directories that exist already
    // are left alone.
    std::filesystem::create_directories(std::string(dir) + "/corpus");
    // Binary mode keeps line-feed bytes from being widened on Windows. The stream is a temporary,
    // so the file is closed at the end of this statement.
    std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
        .write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

// The content has two halves: properties live in the manager, vertices and faces in the storage.
// Both are filled and written once, and the same bytes are then read into a fresh Doc for each
// read size.
TEST(QdlFormat, RoundTripGivesBackEveryPropertyAndTheGeometryInOrder) {
    Doc source;
    fill_round_trip(source.mgr);
    fill_round_trip_geometry(source.storage);
    std::vector<std::uint8_t> bytes = source.write();
    regenerated("corpus/round_trip.qdl", bytes);

    // A limit of 7 is shorter than an eight-byte double, so each double arrives in at least two
    // pieces; a limit of 1 cuts every field of more than one byte.
    for (int max_read : {0, 7, 1}) { // whole blocks, and reads that end anywhere
        SCOPED_TRACE(max_read);
        Doc copy;
        // The streamed message is evaluated only when the assertion fails, so front() is not
        // called on the empty list that a good read leaves.
        ASSERT_EQ(copy.read(bytes, max_read), 0) << copy.feedback.lines.front();
        // The empty text means no difference. The geometry went to the recording storages, so it
        // is compared separately below.
        EXPECT_EQ(content_difference(*source.mgr, *copy.mgr), "");
        // An ASSERT, because the loop below indexes twelve entries and would run past the end of a
        // shorter list.
        ASSERT_EQ(copy.storage.added_vertices.size(), 12u);
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(copy.storage.added_vertices[(std::size_t)i].second, i);
            // Compared without a tolerance: the coordinates must come back exactly, for example
            // {4.5, -3, 0.75} for vertex 3.
            EXPECT_EQ(copy.storage.added_vertices[(std::size_t)i].first,
                      source.storage.vertices[(std::size_t)i]);
        }
        // 1e30 has no exact float, so a detour through single precision anywhere on the way would
        // change it. Stating the number here also holds if the fixture's far vertex is altered.
        EXPECT_EQ(copy.storage.added_vertices[11].first[0], 1e30);
        // FaceRecord compares the flag, the material and the contours in order, so the hexagon
        // must return with its outer ring as contour 0 and the hole {6, 7, 8} as contour 1.
        EXPECT_EQ(copy.storage.added_faces, source.storage.faces);
        // One call of each reserved slot is expected: slot 0 with the vertex count, 12, and then
        // slot 2 with the face count, 5.
        EXPECT_EQ(copy.storage.reserved_calls, (std::vector<std::pair<int, int>>{{0, 12}, {2, 5}}));
        EXPECT_TRUE(copy.feedback.lines.empty());
    }
}

TEST(QdlFormat, EqualContentGivesEqualBytes) {
    Doc a, b;
    for (Doc *d : {&a, &b}) {
        fill_round_trip(d->mgr);
        fill_round_trip_geometry(d->storage);
    }
    // Writing the same manager twice shows that a write leaves nothing behind that alters the next
    // one. The second Doc shows that the bytes depend on the content and not on the instance, such
    // as its addresses.
    std::vector<std::uint8_t> first = a.write();
    EXPECT_EQ(a.write(), first);
    EXPECT_EQ(b.write(), first);
}

// The fixed small content of the golden file.
void fill_golden(Doc &d) {
    // Any change to this content changes the written bytes, so the checked-in golden file has to
    // be regenerated together with it.
    d.mgr->setCreator("Tessarine", "4.5.0fc9");
    d.mgr->getFog()->setEnabled(true);
    d.mgr->getFog()->setDensityUp(0.6);
    d.mgr->getFog()->setColour({0, 200, 210, 220});
    CQdlCamera *camera = d.mgr->getCameras()->append(-1);
    camera->setName("Vue sud");
    camera->setEye({100, 160, -500});
    camera->setFieldOfView(45);
    CQdlMaterial *material = d.mgr->getMaterials()->append(-1);
    material->setName("Brique");
    material->getShading()->setShaderFile("file:///shaders/brique.shd");
    // createNode makes a node that belongs to the shading but hangs nowhere yet; setRoot and
    // setChild below give it its place in the tree.
    CQdlNode *mapping = material->getShading()->createNode('m');
    CQdlNode *leaf = material->getShading()->createNode('e');
    material->getShading()->setRoot(mapping);
    mapping->asMapping()->setChild(leaf);
    mapping->asMapping()->setTexture("file:///textures/brique.tga");
    leaf->asLeaf()->setDiffuse({0, 180, 60, 40});
    d.mgr->getExtension(3)->getRenderOptions()->setShadows(true);
    // Four corners of a square, split along the diagonal 0-2 into one flat and one smoothed
    // triangle, so both values of the flag are in the file.
    d.storage.vertices = {{0, 0, 0}, {100, 0, 0}, {100, 0, 100}, {0, 0, 100}};
    d.storage.faces = {{false, 0, {{0, 1, 2}}}, {true, 0, {{0, 2, 3}}}};
}

TEST(QdlFormat, TheGoldenFileIsWrittenByteForByte) {
    Doc d;
    fill_golden(d);
    std::vector<std::uint8_t> bytes = d.write();
    std::string golden = std::string(TESSARINE_TEST_DATA) + "/qdl/golden_small.qdl";
    // Written before the checked-in file is opened, so a regenerating run still produces the file
    // when the old one is missing and the assertion below ends the test.
    regenerated("golden_small.qdl", bytes);
    regenerated("corpus/golden_small.qdl", bytes);
    std::ifstream in(golden, std::ios::binary);
    ASSERT_TRUE(in) << golden;
    // The extra parentheses keep this from being parsed as a function declaration.
    // istreambuf_iterator takes the raw characters and does not skip whitespace as formatted input
    // would.
    std::vector<std::uint8_t> expected((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, expected) << "the format changed: raise the version and write a new golden file";

    Doc back;
    // The bytes from disk are read here, not the ones just written, so the reader is held to the
    // checked-in file by itself.
    ASSERT_EQ(back.read(expected), 0);
    EXPECT_EQ(content_difference(*d.mgr, *back.mgr), "");
    EXPECT_EQ(back.mgr->getMaterials()->get(0)->getShading()->getRoot()->asMapping()->getChild()->kind(),
              'e');
}

TEST(QdlFormat, CheckFormatKnowsDocumentsAndKeepsThePosition) {
    Doc d;
    fill_golden(d);
    std::vector<std::uint8_t> targa = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 255, 0, 0};
    std::string text = "fog density 0.6\nno document here\n";
    DocBuilder newer = DocBuilder::small();
    // The check must still know a document of a later major version. Refusing it is left to read,
    // which can then report the version.
    newer.major = 7;
    struct Case {
        const char *name;
        std::vector<std::uint8_t> bytes;
        long start;
        bool document;
    } cases[] = {
        {"document", d.write(), 0, true},
        {"newer major version", newer.bytes(), 0, true},
        {"document after 5 bytes", {}, 5, true},
        {"empty", {}, 0, false},
        {"text", std::vector<std::uint8_t>(text.begin(), text.end()), 3, false},
        {"targa", targa, 0, false},
        {"magic only", std::vector<std::uint8_t>(qdl_format_magic, qdl_format_magic + 8), 0, false},
    };
    // This case copies the bytes of the first one, so it is filled after the table exists: five
    // bytes of filler, then a whole document. With a start of 5 it is a document only if the check
    // works from the stream's current position and not from byte 0.
    cases[2].bytes = std::vector<std::uint8_t>(5, 'x');
    cases[2].bytes.insert(cases[2].bytes.end(), cases[0].bytes.begin(), cases[0].bytes.end());
    for (const Case &c : cases) {
        MemStream s(c.bytes);
        s.at = (std::size_t)c.start;
        EXPECT_EQ(CQdlMgr::checkFormat(&s, nullptr, 0), c.document) << c.name;
        // The position must be back where it was for accepted and refused input alike, so a caller
        // can pass the same stream on without rewinding it.
        EXPECT_EQ(s.getPosition(), c.start) << c.name;
    }
    EXPECT_FALSE(CQdlMgr::checkFormat(nullptr, nullptr, 0));
}

TEST(QdlFormat, TheFileTypeListHasTheNativeTypeOnly) {
    // The list has no count; a null pointer ends it, which is why types[1] is checked as well.
    const CQdlFileType *const *types = CQdlMgr::getFileTypeList();
    ASSERT_NE(types[0], nullptr);
    EXPECT_STREQ(types[0]->getExtension(), ".qdl");
    EXPECT_EQ(types[0]->getMode(), 0);
    EXPECT_EQ(types[0]->getWord(), 0);
    EXPECT_STREQ(types[0]->getDescription(), "Tessarine QDL");
    EXPECT_EQ(types[1], nullptr);
}

TEST(QdlFormat, AFeedbackThatStopsEndsReadAndWriteAtOnce) {
    Doc source;
    fill_round_trip_geometry(source.storage);
    std::vector<std::uint8_t> bytes = source.write();

    Doc reader;
    // Twelve vertices are fewer than the 4,096 records between calls, so VERT reports once and its
    // end is call number three.
    reader.feedback.stop_at = 3; // after CRTR and PROP, the end of VERT
    EXPECT_EQ(reader.read(bytes), qdl_result_stopped);
    // The feedback noted the storage's call count at the moment it refused. Equal numbers mean
    // that no slot of the storage was called after that.
    EXPECT_EQ(reader.storage.calls, reader.feedback.storage_calls_at_stop);
    // Stopping does not take back what was delivered: the storage keeps all twelve vertices and
    // has no face, so a caller has to discard the partial geometry itself.
    EXPECT_EQ(reader.storage.added_vertices.size(), 12u);
    EXPECT_TRUE(reader.storage.added_faces.empty());
    ASSERT_EQ(reader.feedback.lines.size(), 1u);
    EXPECT_NE(reader.feedback.lines[0].find("stopped through progress"), std::string::npos);

    Doc writer;
    fill_round_trip_geometry(writer.storage);
    writer.feedback.stop_at = 3;
    int code = -1;
    // With a pointer given, Doc::write hands over the result and does not expect it to be zero.
    writer.write(&code);
    EXPECT_EQ(code, qdl_result_stopped);
    EXPECT_EQ(writer.storage.calls, writer.feedback.storage_calls_at_stop);
    EXPECT_EQ(writer.feedback.calls.size(), 3u);
}

TEST(QdlFormat, TheStoragesAnswersEndTheRoads) {
    Doc source;
    fill_round_trip_geometry(source.storage);
    std::vector<std::uint8_t> bytes = source.write();

    Doc refusing;
    refusing.storage.refuse_vertex = 5;
    EXPECT_EQ(refusing.read(bytes), qdl_result_storage);
    // The recording storage notes a vertex before it answers, so vertices 0 to 5 are listed, the
    // refused one included.
    EXPECT_EQ(refusing.storage.added_vertices.size(), 6u);
    EXPECT_TRUE(refusing.storage.added_faces.empty());
    ASSERT_EQ(refusing.feedback.lines.size(), 1u);
    EXPECT_NE(refusing.feedback.lines[0].find("VERT record 5: the storage refused"), std::string::npos);

    // A face naming vertex 99 of 10: the writer refuses what the reader would refuse.
    Doc bad;
    for (int i = 0; i < 10; ++i)
        bad.storage.vertices.push_back({(double)i, 0, 0});
    // Face 0 is good and face 1 is bad, so the record number in the message also proves that
    // records are counted from zero.
    bad.storage.faces = {{false, 0, {{0, 1, 2}}}, {false, 0, {{3, 99, 4}}}};
    int code = -1;
    std::vector<std::uint8_t> written = bad.write(&code);
    EXPECT_EQ(code, qdl_result_corrupt);
    ASSERT_EQ(bad.feedback.lines.size(), 1u);
    EXPECT_NE(bad.feedback.lines[0].find("FACE record 1: vertex index 99 out of range (10 vertices)"),
              std::string::npos)
        << bad.feedback.lines[0];
    Doc back;
    // Whatever the refused write left in the stream must not read as a whole document; which error
    // it gives is left open.
    EXPECT_NE(back.read(written), 0);

    // A getter that answers false.
    Doc short_faces;
    short_faces.storage.vertices = {{0, 0, 0}};
    // The storage claims two vertices but holds one, so get_vertex(0) succeeds and get_vertex(1)
    // answers false in the middle of the chunk.
    short_faces.storage.vertex_count_override = 2;
    short_faces.write(&code);
    EXPECT_EQ(code, qdl_result_storage);
}

// A stream that fails: a read answering more than it was asked, or a position it cannot give.
class BrokenStream : public MemStream {
  public:
    using MemStream::MemStream;
    // The bytes are really copied, but the answer claims one more than was asked for, which no
    // honest read can return. At the end of the data it is 0 as usual.
    int read(void *buffer, int count) override { return MemStream::read(buffer, count) > 0 ? count + 1 : 0; }
    long getPosition() override { return broken_position ? -1 : MemStream::getPosition(); }
    bool broken_position = false;
};

TEST(QdlFormat, AFailingStreamGivesOne) {
    Doc reader;
    BrokenStream in(DocBuilder::small().bytes());
    EXPECT_EQ(reader.mgr->read(&in), qdl_result_stream);
    ASSERT_EQ(reader.feedback.lines.size(), 1u);
    EXPECT_NE(reader.feedback.lines[0].find("the stream answered"), std::string::npos);

    Doc writer;
    BrokenStream out;
    out.broken_position = true;
    EXPECT_EQ(writer.mgr->write(&out), qdl_result_stream);
    // Nothing may have reached the stream: the missing position has to be noticed before the first
    // byte goes out.
    EXPECT_TRUE(out.data.empty());
}

// The reader keeps the keys it has seen of one object in a fixed table of 128.
TEST(QdlFormat, EveryKindFitsTheReadersTableOfKeys) {
    // A kind with exactly 128 properties still passes. This fails when a schema grows past the
    // table, and names the kind.
    for (int k = 0; k < qdl_schema_kind_count; ++k)
        EXPECT_LE(qdl_schema_kinds[k]->property_count, 128) << qdl_schema_kinds[k]->name;
}

// 10,000 vertices and 5,000 faces: calls at every 4,096 records and at each chunk's end, with
// the header's total; the file also outgrows the first block, so FACE's length is patched
// through the stream's positions.
TEST(QdlFormat, ProgressFollowsTheRecordRule) {
    Doc source;
    for (int i = 0; i < 10000; ++i)
        source.storage.vertices.push_back({(double)i, 0, 0});
    // The last face names 4999, 5000 and 5001, well inside the 10,000 vertices. Flag and material
    // vary, so faces out of order would show.
    for (int i = 0; i < 5000; ++i)
        source.storage.faces.push_back({i % 2 == 1, i % 7, {{i, i + 1, i + 2}}});
    std::vector<std::uint8_t> bytes = source.write();
    // PROP counts as one step, so the total is 1 + 10000 + 5000. CRTR ends at 0, PROP at 1; VERT
    // reports at 1 + 4096, 1 + 8192 and its end, 10001; FACE at 10001 + 4096 and its end, 15001.
    const int total = 15001;
    std::vector<std::pair<int, int>> expected = {{0, total},     {1, total},     {4097, total}, {8193, total},
                                                 {10001, total}, {14097, total}, {15001, total}};
    EXPECT_EQ(source.feedback.calls, expected);

    Doc copy;
    ASSERT_EQ(copy.read(bytes), 0);
    EXPECT_EQ(copy.feedback.calls, expected);
    EXPECT_EQ(copy.storage.added_faces, source.storage.faces);
}

// A file of the tests' own encoder with a chunk and a fog key that this version does not know.
TEST(QdlFormat, MinorVersionsAddAndMajorVersionsRefuse) {
    DocBuilder later = DocBuilder::small();
    later.minor = 1;
    Bytes extra_key;
    extra_key.key("density_far").v_double(0.25);
    // The count passed as 1 makes the fog claim three keys, matching the two fixed ones and the
    // added one. find returns a pointer into chunks, so it is used before the insert below, which
    // can move the elements.
    later.find("PROP")->payload = DocBuilder::fog_root(extra_key, 1);
    // Index 3 lies between VERT and FACE, so the face can only arrive if the reader steps over the
    // unknown chunk and goes on behind it.
    later.chunks.insert(later.chunks.begin() + 3, {"LMAP", Bytes().u32(77).raw("later data")});
    Doc reader;
    EXPECT_EQ(reader.read(later.bytes()), 0) << reader.feedback.lines.front();
    EXPECT_EQ(reader.mgr->getFog()->getDensityUp(), 0.6);
    EXPECT_EQ(reader.storage.added_faces.size(), 1u);

    // The minor number stays 1 from above, hence the 2.1 in the expected message.
    later.major = 2;
    Doc newer;
    EXPECT_EQ(newer.read(later.bytes()), qdl_result_newer);
    ASSERT_EQ(newer.feedback.lines.size(), 1u);
    EXPECT_NE(newer.feedback.lines[0].find("version 2.1 is newer than this reader's 1.0"), std::string::npos)
        << newer.feedback.lines[0];
    // The refusal comes before any slot of the storage is called, so a caller's geometry is
    // untouched.
    EXPECT_EQ(newer.storage.calls, 0);
}

} // namespace
