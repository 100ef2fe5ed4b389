// The document openers and the read road: rating, lists, the chooser, registration with plug-in
// data types, and documents written by the library from plain arrays and opened back through
// opener_list_open_file into the scene.
#include <SDL2/SDL_keycode.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "preview/preview_store.h"
#include "animation/anim_table.h"
#include "animation/pano_table.h"
#include "animation/sun.h"
#include "app/alert.h"
#include "app/app.h"
#include "app/draw.h"
#include "app/menu.h"
#include "app/progress.h"
#include "app/shell_services.h"
#include "app/sysdialogs.h"
#include "app/timers.h"
#include "app/winproc.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "core/pages.h"
#include "core/paths.h"
#include "editors/camera_table.h"
#include "editors/light_table.h"
#include "jobs/parallel_view_set.h"
#include "jobs/view_object.h"
#include "materials/material_table.h"
#include "platform/answers.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/message_box.h"
#include "preview/preview_size.h"
#include "preview/preview_window.h"
#include "render/backdrop.h"
#include "render/render_still.h"
#include "editors/sun_place.h"
#include "scene/document_build.h"
#include "scene/document_openers.h"
#include "scene/document_read.h"
#include "scene/document_settings.h"
#include "scene/geometry.h"
#include "scene/plugins/plug_host_callback.h"
#include "scene/qdl_streams.h"
#include "scene/scene_document.h"
#include "tests/app/shipped_interface.h"
#include "tests/scene/library_folder.h"

namespace {

// ---- documents from plain arrays ----

struct DocFace {
    // Indices into DocArrays::vertices, handed to the library as they are, so a test can also
    // write a face that names something odd.
    std::vector<int> outer;
    // One index list for each hole, in the same numbering as the outer contour.
    std::vector<std::vector<int>> holes;
    int material = 0;
};

// The faces' material numbers are not checked against the materials count, which lets a test write
// a face with material 10 into a document that has one material.
struct DocArrays {
    std::vector<std::array<double, 3>> vertices;
    std::vector<DocFace> faces;
    int materials = 1;
};

// The storage the library asks for the geometry it writes.
class ArrayStorage : public QnQdl::CQdlExtStorage {
  public:
    explicit ArrayStorage(const DocArrays &d) : doc(d) {}
    // Writing takes nothing in, so both add methods accept and discard what they are given.
    bool add_vertex(const double *, int) override { return true; }
    bool add_face(QnQdl::CQdlFace *) override { return true; }
    int vertex_count() override { return (int)doc.vertices.size(); }
    // There is no range check: n must be below vertex_count(), or the vector is read past its end.
    bool get_vertex(double *p, int n) override {
        for (int k = 0; k < 3; ++k)
            p[k] = doc.vertices[(std::size_t)n][(std::size_t)k];
        return true;
    }
    int face_count() override { return (int)doc.faces.size(); }
    // This appends to the face and clears nothing, so the face has to arrive empty; a used one
    // would keep its old vertices in front of the new ones.
    bool get_face(QnQdl::CQdlFace *face, int n) override {
        const DocFace &f = doc.faces[(std::size_t)n];
        face->setMaterial(f.material);
        for (int v : f.outer)
            face->appendVertex(v);
        for (const auto &h : f.holes) {
            QnQdl::CQdlContour *c = face->appendHole();
            for (int v : h)
                c->append(v);
        }
        return true;
    }

  private:
    // A reference, not a copy: the arrays must outlive the storage. In write_doc they belong to
    // the caller, while the storage is a local.
    const DocArrays &doc;
};

class QuietFeedback : public QnQdl::CQdlFeedback {
  public:
    void log(const char *) override {}
    // Returning true lets the library carry on, so a test document is written to its end.
    bool progress(int, int) override { return true; }
};

std::string test_root() { return std::getenv("TESSARINE_TEST_ROOT"); }

// Builds the document in memory, lets customise change it, then writes it under the test root and
// returns the full path. A failure is recorded with EXPECT, so the path comes back even then and
// the test fails later as well.
std::string write_doc(const DocArrays &d, const std::string &name,
                      const std::function<void(QnQdl::CQdlMgr *)> &customise = nullptr) {
    std::string path = test_root() + "/" + name;
    QuietFeedback feedback;
    ArrayStorage storage(d);
    // The manager works with pointers to feedback and storage, both locals of this function, so it
    // has to be destroyed before they go out of scope.
    QnQdl::CQdlMgr *mgr = QnQdl::CQdlMgr::newCQdlMgr(QnQdl::EVersionQDL5, &feedback, &storage);
    for (int i = 0; i < d.materials; ++i) {
        QnQdl::CQdlMaterial *m = mgr->getMaterials()->append(-1);
        m->setName("mat" + std::to_string(i));
        m->setVisible(true);
        m->setCastsShadows(true);
    }
    // Runs after the default materials exist and before the write, so it can rename or alter them
    // by number as well as append other records.
    if (customise)
        customise(mgr);
    {
        // The inner block ends the stream before the path is returned, so a test that opens, cuts
        // or protects the file finds it finished. The write's result of 0 and the commit are
        // checked separately, since either can fail.
        CTesQdlFileStream stream(path.c_str(), 1);
        EXPECT_EQ(mgr->write(&stream), 0) << name;
        EXPECT_TRUE(stream.commit());
    }
    mgr->destroy();
    return path;
}

// 4 vertices, 2 triangles, 1 material.
DocArrays square() {
    DocArrays d;
    d.vertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}, {{0, 1, 0}}};
    d.faces = {{{0, 1, 2}, {}, 0}, {{0, 2, 3}, {}, 0}};
    return d;
}

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the path is returned.
std::string write_text(const std::string &name, const std::string &text) {
    std::string path = test_root() + "/" + name;
    std::ofstream(path) << text;
    return path;
}

// Returns an empty string when no log file exists, so comparing with "" also covers the case where
// nothing was ever logged.
std::string error_log() {
    std::ifstream in(error_log_path());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string text_102() { return msg_text_error(102); }

// The pointer leads into the scene's own vertex storage. A test that compares positions across a
// further read must copy the numbers first.
const double *vertex_position(int n) { return ((const SceneVertex *)scene_vertex_at(n).address)->position; }
const SceneFace *face(int n) {
    return (const SceneFace *)paged_array_face_cursor(&scene_root->faces, n).address;
}
// A face refers to its vertices by reference, not by number; this turns the reference back into an
// index that can be compared with the document's numbering.
int face_vertex(int f, int k) { return scene_vertex_index_of(face(f)->vertices[k]); }

// Half the z part of the cross product of two edges, so it is right for faces lying in a plane of
// constant z, as the fixtures here do. For (0,0), (1,0), (1,1) the edges are (1,0) and (1,1),
// giving |1*1 - 0*1| / 2 = 0.5.
double face_area(int f) {
    const double *a = vertex_position(face_vertex(f, 0));
    const double *b = vertex_position(face_vertex(f, 1));
    const double *c = vertex_position(face_vertex(f, 2));
    double ux = b[0] - a[0], uy = b[1] - a[1], vx = c[0] - a[0], vy = c[1] - a[1];
    return std::fabs(ux * vy - uy * vx) / 2;
}

// With flags at 0, opening into a scene that has faces puts the load question, so answer_question
// must come first; an empty scene is not asked about.
bool open_file(const std::string &path, int flags = 0) {
    return opener_list_open_file(document_openers, path.c_str(), Quenor::CDocumentAction(1, flags), -1);
}

// Queues the key that answers the load question: the question window is active as it opens, so
// its modal loop takes the key.
void answer_question(int sdl_key) {
    // Both halves of the key press go into the queue before the open is called. The open does not
    // return until its question is answered, so a key queued after it would come too late.
    plat_inject_key(sdl_key, 0, true);
    plat_inject_key(sdl_key, 0, false);
}

class DocumentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The interface is built before the rest, and TearDown releases it after the scene, the
        // materials and the swapper are gone.
        screen = std::make_unique<ShippedInterface>(); // the question and progress windows open
        plat_clock_set_manual(true);
        swapper_create(app_memory_alert);
        rsqrt_table_init();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        materials_clear();
        scene_recreate();
        plat_answer_clear();
        plat_question_clear();
        timer_table_clear();
        progress_state_reset();
        // The log file outlives a test; without this, checks for an empty log or for a certain
        // text would see an earlier test's lines.
        std::remove(error_log_path());
        // Both lists are emptied before registration so that the tests can rely on fixed
        // positions: the composite at 0 and the ".qdl" opener at 1.
        document_openers.clear();
        qdl_document_openers.clear();
        document_openers_register();
        document_settings_reset();
        user_folder_make_known();
    }
    void TearDown() override {
        dirs_set_user_folder(0, nullptr);
        document_openers.clear();
        qdl_document_openers.clear();
        timer_table_clear();
        // The trees are released while the material table still leads to them; the table is
        // emptied after that.
        materials_free_trees();
        materials_clear();
        delete scene_root;
        // Cleared so that the next SetUp does not meet a pointer to the deleted scene.
        scene_root = nullptr;
        preview_store_free(); // the line store's pages live on the provider
        swapper_destroy();
        screen.reset();
        plat_clock_set_manual(false);
    }
    // Held by pointer so that TearDown can choose the moment of its release instead of leaving it
    // to the fixture's destructor.
    std::unique_ptr<ShippedInterface> screen;
};

// ---- openers ----

struct TestOpener : Quenor::CDocumentOpener {
    // The probe's answer for any path. Since it ignores the path, a 0 from rate() must come from
    // the mode or extension test whenever this is not 0.
    int rating;
    // Optional record of destruction: the destructor appends the id, so a test can check both that
    // openers were released and in what order. The vector must outlive the opener.
    std::vector<int> *released = nullptr;
    int id = 0;
    TestOpener(int kind, int mode, const char *ext, int rating, int id = 0,
               std::vector<int> *released = nullptr)
        : rating(rating), released(released), id(id) {
        kind_ = kind;
        mode_ = mode;
        extension_ = ext;
        description_ = "T" + std::to_string(id);
    }
    ~TestOpener() override {
        if (released)
            released->push_back(id);
    }
    int probe(const char *, int) override { return rating; }
    // The same value the ".qdl" opener returns for a document it has read, so a composite that
    // passes a result through shows it unchanged.
    int open(const char *, const Quenor::IDocumentAction &, int) override { return 3; }
};

// The probe always answers 50, so an expected 50 means the mode and extension tests let the path
// through and 0 means one of them refused it. For "/d.qdl/x" the text from the last dot is
// ".qdl/x", which differs from ".qdl", so a dot in a folder name does not count as an extension.
TEST(DocumentOpeners, RateByKindModeAndExtension) {
    struct Case {
        int kind, opener_mode, asked_mode;
        const char *path;
        int expected;
    };
    const Case cases[] = {
        {0, 5, -1, "/d/x.txt", 50}, // kind 0: the probe alone
        {2, 5, 5, "/d/x.txt", 50},  // kind 2: same mode, probe
        {2, 5, -1, "/d/x.qdl", 0},  // kind 2: other mode
        {3, 5, 5, "/d/x.QDL", 50},  // kind 3: same mode and the extension, without case
        {3, 5, 5, "/d/x.txt", 0},   // kind 3: same mode, wrong extension
        {3, 5, -1, "/d/x.qdl", 0},  // kind 3: other mode
        {4, 5, 5, "/d/x.txt", 50},  // kind 4: same mode, probe
        {4, 5, -1, "/d/x.qdl", 50}, // kind 4: other mode, extension then probe
        {4, 5, -1, "/d/x.txt", 0},  // kind 4: other mode, wrong extension
        {1, 5, 5, "/d/x.Qdl", 50},  // other kinds: the extension test
        {1, 5, 5, "/d/xqdl", 0},    // a path without "."
        {1, 5, 5, "/d.qdl/x", 0},   // the text from the last "."
    };
    for (const Case &c : cases) {
        TestOpener o(c.kind, c.opener_mode, ".qdl", 50);
        EXPECT_EQ(o.rate(c.path, c.asked_mode), c.expected) << c.kind << " " << c.path << " " << c.asked_mode;
    }
}

TEST(DocumentOpeners, ListBestCompositeGetAndClear) {
    // Declared outside the block because the openers write into it from their destructors; it has
    // to live longer than the lists.
    std::vector<int> released;
    {
        OpenerList list;
        // Rating 0 in the first place shows that a refusal is passed over, not taken because it
        // comes first.
        list.add(new TestOpener(0, 0, ".abc", 0, 1, &released));
        list.add(new TestOpener(0, 0, ".qdl", 100, 2, &released));
        list.add(new TestOpener(0, 0, ".xyz", 100, 3, &released));
        EXPECT_EQ(list.best("/a.qdl", -1), list.get(1)) << "the first of equal ratings wins";
        EXPECT_EQ(list.first_accepting("/a.qdl", -1), list.get(1)) << "a rating of 0 does not accept";
        EXPECT_THROW(list.get(5), std::out_of_range);
        EXPECT_THROW(list.get(-1), std::out_of_range);

        OpenerList zero;
        zero.add(new TestOpener(0, 0, ".abc", 0));
        EXPECT_EQ(zero.best("/a", -1), nullptr);

        OpenerList composite;
        // The composite looks through the same list it is a member of, so it has to leave itself
        // out of every search, or extension, probe and open would call themselves without end.
        auto *all = new Quenor::CDocumentOpeners(&composite, "All");
        composite.add(all);
        EXPECT_EQ(all->extension(), "");
        EXPECT_EQ(all->probe("/a.qdl", -1), 0);
        EXPECT_EQ(all->open("/a.qdl", Quenor::CDocumentAction(1, 0), -1), 0) << "never itself";
        composite.add(new TestOpener(1, 0, ".qdl", 100));
        composite.add(new TestOpener(1, 0, ".abc", 100));
        composite.add(new TestOpener(1, 0, ".xyz", 100));
        // The first extension comes without "*" because the file filter puts one in front of the
        // whole text: ".qdl;*.abc" becomes "*.qdl;*.abc".
        EXPECT_EQ(all->extension(), ".qdl;*.abc;*.xyz");
        EXPECT_EQ(all->probe("/a.abc", -1), 100);
        EXPECT_EQ(all->open("/a.abc", Quenor::CDocumentAction(1, 0), -1), 3);
        // Two openers rate 100 here, the composite through its ".abc" member and that member
        // itself, and the tie goes to the one added first.
        EXPECT_EQ(composite.best("/a.abc", -1), all)
            << "the composite rates as its best member, and comes first";
        EXPECT_EQ(composite.best("/a.none", -1), nullptr);

        list.clear();
        EXPECT_EQ(released, (std::vector<int>{3, 2, 1})) << "released from the last to the first";
        EXPECT_EQ(list.count(), 0);
    }
}

TEST_F(DocumentTest, ChooserFilterChoiceAndCancel) {
    ASSERT_EQ(document_openers.count(), 2); // the composite and the ".qdl" opener
    FilterText expected;
    filter_list_init(&expected);
    filter_list_add(&expected, msg_text(415), ".qdl");
    filter_list_add(&expected, QnQdl::CQdlMgr::getFileTypeList()[0]->getDescription(), ".qdl");
    EXPECT_EQ(std::string(msg_text(415)), "All documents");
    // The filter text holds nulls between its parts, so the string is built from a length instead
    // of stopping at the first null. The extra 1 takes in the closing null that the check of
    // back() looks at.
    std::string expected_text(filter_list_text(&expected), expected.length + 1);
    // The first pair is 13 characters, a null, 5 characters and a null, 20 bytes in all. Appending
    // the actual text from byte 20 limits this check to that pair.
    EXPECT_EQ(expected_text, std::string("All documents\0*.qdl\0", 20) + expected_text.substr(20));
    EXPECT_EQ(expected_text.back(), '\0');

    std::string path = write_doc(square(), "c.qdl");
    // The second argument is the filter picked in the dialog, counted from 1, so filter 2 selects
    // the opener at index 1.
    plat_answer_push(path, 2);
    OpenerChoice choice = opener_list_choose(document_openers, 1);
    EXPECT_EQ(choice.path, path);
    EXPECT_EQ(choice.opener, document_openers.get(1));

    plat_answer_push(test_root() + "/missing.qdl"); // must exist: passed over
    plat_answer_push(path);
    EXPECT_EQ(opener_list_choose(document_openers, 1).opener, document_openers.get(0))
        << "filter 1 by default";

    // Cancelling is reported by an exception, not by an empty choice, so a caller has to catch it.
    plat_answer_push_cancel();
    EXPECT_THROW(opener_list_choose(document_openers, 1), OpenerChoiceCancelled);
}

TEST_F(DocumentTest, RegistrationWithPluginDataTypes) {
    ASSERT_NE(plug_host_callback_create(PlugCallbackInit{}), nullptr);
    // The registry text is changed in place through the cast, so the next registration of openers
    // reads the entries added here.
    char *registry = const_cast<char *>(plug_registry_text());
    int32_t count = 0;
    // The four characters of the extension are packed into one integer with the first in the
    // highest byte, here '.', 'd', 'x', 'f'.
    registry_add(registry, &count, "A", ('.' << 24) | ('d' << 16) | ('x' << 8) | 'f');
    registry_add(registry, &count, "B", ('.' << 24) | ('3' << 16) | ('d' << 8) | 's');
    // An entry is a description, a null, a pattern and a null. "A", null, "*.dxf", null takes 8
    // bytes, so two such entries fill 16.
    ASSERT_EQ(std::string(registry, 16), std::string("A\0*.dxf\0B\0*.3ds\0", 16));

    document_openers.clear();
    qdl_document_openers.clear();
    document_openers_register();
    // The composite, the library's ".qdl" opener and one opener for each of the two registry
    // entries, in that order.
    ASSERT_EQ(document_openers.count(), 4);
    EXPECT_EQ(document_openers.get(0)->description(), "All documents");
    EXPECT_EQ(document_openers.get(0)->kind(), 0);
    EXPECT_EQ(document_openers.get(1)->extension(), ".qdl");
    EXPECT_EQ(document_openers.get(2)->extension(), ".dxf");
    EXPECT_EQ(document_openers.get(2)->description(), "A");
    EXPECT_EQ(document_openers.get(3)->extension(), ".3ds");
    EXPECT_EQ(document_openers.get(3)->description(), "B");
    EXPECT_EQ(document_openers.get(0)->extension(), ".qdl;*.dxf;*.3ds");
    // Plug-in types go to the general list alone; this one keeps just the library's opener.
    ASSERT_EQ(qdl_document_openers.count(), 1);
    EXPECT_EQ(qdl_document_openers.get(0)->extension(), ".qdl");

    // A plug-in type for ".qdl": the library's 100 beats the plug's 99 on a real document; a
    // file the library refuses goes to the plug, whose import without an engine answers 12.
    registry_add(registry, &count, "Q", ('.' << 24) | ('q' << 16) | ('d' << 8) | 'l');
    document_openers.clear();
    qdl_document_openers.clear();
    document_openers_register();
    ASSERT_EQ(document_openers.count(), 5);
    std::string real = write_doc(square(), "r.qdl");
    // The extension fits but the content does not, so the choice between the two ".qdl" openers
    // rests on the probe.
    std::string text = write_text("x.qdl", "not a document\n");
    EXPECT_EQ(document_openers.get(1)->rate(real.c_str(), -1), 100);
    EXPECT_EQ(document_openers.get(4)->rate(real.c_str(), -1), 99);
    EXPECT_EQ(document_openers.get(1)->rate(text.c_str(), -1), 0);
    EXPECT_EQ(document_openers.get(4)->rate(text.c_str(), -1), 99);
    // The composite answers with the best rating among its members, here the plug's 99, as the
    // library rates the file 0.
    EXPECT_EQ(document_openers.get(0)->rate(text.c_str(), -1), 99);

    // A reset replaces the scene object, so comparing the pointer before and after tells whether
    // one took place.
    CSceneDocument *before = scene_root;
    EXPECT_FALSE(open_file(text));
    EXPECT_NE(scene_root, before) << "the cancelled import resets the document";
    EXPECT_EQ(error_log().find(text_102()), std::string::npos) << "result 12 shows no message";
    EXPECT_TRUE(open_file(real));
    EXPECT_EQ(scene_root->faces.count, 2);

    // A pattern without "*" throws at construction.
    std::string bad("C\0.obj\0\0", 8);
    // The 8 bytes cover exactly the first entry, "A", null, "*.dxf", null. The extra null at their
    // end stands where the second entry would begin, and asking for entry 1 throws too.
    std::memcpy(registry, bad.data(), bad.size());
    EXPECT_THROW(tes_quenor_plug_opener(0), std::runtime_error);
    EXPECT_THROW(tes_quenor_plug_opener(1), std::runtime_error);
    plug_host_callback_create(PlugCallbackInit{}); // a fresh, empty registry for later tests
}

// ---- reading ----

TEST_F(DocumentTest, OpenIntoAnEmptyScene) {
    std::string path = write_doc(square(), "square.qdl");
    EXPECT_TRUE(open_file(path));
    EXPECT_EQ(scene_root->vertices.count, 4);
    ASSERT_EQ(scene_root->faces.count, 2);
    EXPECT_EQ(materials_count(), 1);
    // Faces are counted per material apart from the number stored in the face, so both are
    // checked: a face could carry the right number and still be left out of the count.
    EXPECT_EQ(material_use_count(0), 2) << "both faces registered with material 0";
    EXPECT_EQ(face(0)->material, 0);
    EXPECT_EQ(scene_root->read_only, 0);
    EXPECT_EQ(scene_root->path, path);
    EXPECT_STREQ(preview_title(), "square.qdl");
    EXPECT_EQ(std::string(dirs_folders.document.path), test_root() + "/");
    EXPECT_EQ(error_log(), "") << "a good document logs nothing";
    EXPECT_EQ(scene_root->content_snapshot[1], 0u) << "no question, no snapshot";

    // A bare file name (a relative command line) is in the current folder.
    materials_clear();
    scene_recreate();
    write_doc(square(), "relative.qdl");
    // The working directory belongs to the process, not to the test, so it stays changed after
    // this test ends.
    ASSERT_EQ(chdir(test_root().c_str()), 0);
    EXPECT_TRUE(open_file("relative.qdl"));
    EXPECT_EQ(std::string(dirs_folders.document.path), test_root() + "/");
    EXPECT_EQ(scene_root->faces.count, 2);
}

// Geometry the scene cannot hold as written. Vertices with unusable coordinates are left out
// together with their faces, the vertices after them move down, and larger polygons are cut into
// triangles.
TEST_F(DocumentTest, ReadingFixtures) {
    struct Case {
        const char *what;
        DocArrays doc;
        int vertices, faces;
    };
    DocArrays far = square();
    // Vertex 2 lies at x = 1e30 and is dropped, and so is the first face, which uses it. Of 5
    // vertices and 3 faces, 4 and 2 remain.
    far.vertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{1e30, 1, 0}}, {{0, 1, 0}}, {{2, 2, 0}}};
    far.faces = {{{0, 1, 2}, {}, 0}, {{0, 1, 3}, {}, 0}, {{1, 4, 3}, {}, 0}};
    DocArrays nan = far;
    nan.vertices[2][0] = std::nan("");
    DocArrays quad = square();
    // One face with four corners, stored as two triangles on the same four vertices.
    quad.faces = {{{0, 1, 2, 3}, {}, 0}};
    DocArrays holed;
    for (int i = 0; i < 6; ++i)
        holed.vertices.push_back({{4 * std::cos(i * M_PI / 3), 4 * std::sin(i * M_PI / 3), 0}});
    holed.vertices.push_back({{-1, -1, 0}});
    holed.vertices.push_back({{1, -1, 0}});
    holed.vertices.push_back({{0, 1, 0}});
    // The outer contour runs counter-clockwise and the hole is listed as 8, 7, 6, which runs
    // clockwise. The expected face count is given as -1 because it depends on how the polygon is
    // cut; the area is checked instead.
    holed.faces = {{{0, 1, 2, 3, 4, 5}, {{8, 7, 6}}, 0}};
    DocArrays out_of_range = square();
    out_of_range.faces = {{{0, 1, 2}, {}, 0}};
    const Case cases[] = {
        {"x = 1e30", far, 4, 2},
        {"x = NaN", nan, 4, 2},
        {"a quadrilateral", quad, 4, 2},
        {"a hexagon with a hole", holed, 9, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        materials_clear();
        scene_recreate();
        std::string path = write_doc(c.doc, "fixture.qdl");
        ASSERT_TRUE(open_file(path));
        EXPECT_EQ(scene_root->vertices.count, c.vertices);
        if (c.faces >= 0) {
            EXPECT_EQ(scene_root->faces.count, c.faces);
        }
        // Five vertices mark the two documents with a bad coordinate; the other fixtures have 4
        // and 9.
        if (c.doc.vertices.size() == 5) {
            // The document's vertex 3 is scene vertex 2; the face on vertex 2 is gone.
            EXPECT_EQ(vertex_position(2)[1], 1.0);
            EXPECT_EQ(vertex_position(2)[0], 0.0);
            // The document's faces (0,1,3) and (1,4,3) become (0,1,2) and (1,3,2), since vertices
            // 3 and 4 move down by one when vertex 2 goes.
            EXPECT_EQ(face_vertex(0, 2), 2);
            EXPECT_EQ(face_vertex(1, 1), 3);
        }
        if (c.faces < 0) {
            int n = scene_root->faces.count;
            EXPECT_GE(n, 1);
            // A polygon with 9 corners in all and one hole is cut into 9 + 2 - 2 = 9 triangles, so
            // more would mean extra or overlapping faces.
            EXPECT_LE(n, 9);
            double area = 0;
            for (int f = 0; f < n; ++f)
                area += face_area(f);
            // The hexagon has radius 4, so it is six equilateral triangles of side 4: 6 *
            // sqrt(3)/4 * 16, about 41.57. The hole has base 2 and height 2, so its area is 2,
            // which leaves about 39.57 to cover.
            double hexagon = 6 * std::sqrt(3.0) / 4 * 16, hole = 2.0;
            EXPECT_NEAR(area, hexagon - hole, 1e-9) << "the hole stays uncovered";
        }
    }
}

TEST_F(DocumentTest, OpeningTwiceAndTheLoadQuestion) {
    std::string path = write_doc(square(), "twice.qdl");
    ASSERT_TRUE(open_file(path));
    ASSERT_EQ(materials_count(), 1);

    // No, then Escape: nothing changes and no snapshot is taken.
    for (int round = 0; round < 2; ++round) {
        // The key must be queued anew for each open, as the question uses it up.
        answer_question(SDLK_ESCAPE);
        EXPECT_FALSE(open_file(path));
        EXPECT_EQ(scene_root->vertices.count, 4);
        EXPECT_EQ(scene_root->faces.count, 2);
        EXPECT_EQ(scene_root->content_snapshot[0], 0u);
    }
    answer_question(SDLK_RETURN);
    EXPECT_TRUE(open_file(path));
    // The snapshot is taken before anything is added, so it holds the old count of 4 vertices
    // although the scene has 8 by now.
    EXPECT_EQ(scene_root->content_snapshot[0], 4u);
    EXPECT_EQ(scene_root->content_snapshot[2], 1u);
    EXPECT_EQ(scene_root->vertices.count, 8);
    ASSERT_EQ(scene_root->faces.count, 4);
    EXPECT_EQ(materials_count(), 2);
    // Faces 2 and 3 are the added ones. Their numbers are shifted by what the scene held before:
    // material 0 becomes 1, and the document's face (0,2,3) becomes (4,6,7).
    for (int f = 2; f < 4; ++f) {
        EXPECT_EQ(face(f)->material, 1);
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(face_vertex(f, k), 4);
            EXPECT_LE(face_vertex(f, k), 7);
        }
    }
    EXPECT_EQ(scene_root->read_only, 1) << "added to a scene with faces";
    EXPECT_EQ(scene_root->path, path);

    // With the question already asked (File > Open), no question is put.
    EXPECT_TRUE(open_file(path, Quenor::action_flag_asked));
    // No key was queued for this open, so it could not have got past a question; the two faces
    // more show that none was put.
    EXPECT_EQ(scene_root->faces.count, 6);
}

TEST_F(DocumentTest, ExtensionReadOnlyAndFailures) {
    // A document under a foreign name: text 165, then opened.
    std::string dat = write_doc(square(), "x.dat");
    Quenor::IDocumentOpener *qdl = qdl_document_openers.get(0);
    // Called on the opener itself, which passes by the list and its rating. The result 3 stands
    // for a document that was read.
    EXPECT_EQ(qdl->open(dat.c_str(), Quenor::CDocumentAction(1, 0), -1), 3);
    EXPECT_NE(error_log().find(msg_text_error(165)), std::string::npos);
    EXPECT_EQ(scene_root->faces.count, 2);
    EXPECT_EQ(scene_root->path, test_root() + "/x.qdl") << "the path takes the native extension";

    // A read-only file into an empty scene is read-only.
    materials_clear();
    scene_recreate();
    std::string ro = write_doc(square(), "ro.qdl");
    ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
    EXPECT_TRUE(open_file(ro));
    EXPECT_EQ(scene_root->read_only, 1);

    // A corrupt file into an empty scene: reset, text 102, the library's line in the log.
    materials_clear();
    scene_recreate();
    std::remove(error_log_path());
    std::string cut = write_doc(square(), "cut.qdl");
    std::string data;
    {
        // The whole file is read and the stream closed before the same path is opened for writing,
        // which truncates it.
        std::ifstream in(cut, std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Half the bytes are kept, so the file starts as a real document and breaks off in the middle.
    std::ofstream(cut, std::ios::binary) << data.substr(0, data.size() / 2);
    CSceneDocument *before = scene_root;
    EXPECT_FALSE(open_file(cut));
    EXPECT_NE(scene_root, before) << "reset";
    std::string log = error_log();
    EXPECT_NE(log.find(text_102()), std::string::npos);
    EXPECT_GE(std::count(log.begin(), log.end(), '\n'), 2) << "the library's line and text 102: " << log;

    // The same into a scene with faces, and Escape: the scene exactly as before.
    ASSERT_TRUE(open_file(write_doc(square(), "base.qdl")));
    std::vector<double> positions;
    // The numbers are copied because vertex_position points into the scene's storage; comparing
    // through the old pointers would compare the scene with itself.
    for (int v = 0; v < 4; ++v)
        positions.insert(positions.end(), vertex_position(v), vertex_position(v) + 3);
    before = scene_root;
    std::remove(error_log_path());
    // Return accepts the load question, so the read starts and then fails on the halved file. The
    // scene must survive a failure inside the read, not just a refusal beforehand.
    answer_question(SDLK_RETURN);
    EXPECT_FALSE(open_file(cut));
    EXPECT_EQ(scene_root, before) << "no reset";
    EXPECT_EQ(scene_root->vertices.count, 4);
    EXPECT_EQ(scene_root->faces.count, 2);
    for (int v = 0; v < 4; ++v)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(vertex_position(v)[k], positions[(std::size_t)v * 3 + (std::size_t)k]);
    EXPECT_NE(error_log().find(text_102()), std::string::npos);
}

// Documents whose geometry reads and whose last record is damaged: merged into a scene with
// work, the scene stays exactly as it was (no reset, nothing added, the busy cursor off, the
// document folder kept); opened into an empty scene, the scene is reset as for any bad file.
TEST_F(DocumentTest, AFailedMergeLeavesTheSceneAsItWas) {
    struct Case {
        const char *name;
        // Passed to write_doc as its customise function, so the damage is written by the library
        // itself and the file is otherwise well formed.
        std::function<void(QnQdl::CQdlMgr *)> spoil;
    } cases[] = {
        {"light",
         [](QnQdl::CQdlMgr *mgr) {
             // The first light is valid on purpose: the failure comes at the second, so there is
             // already a light to take back.
             mgr->getLights()->append(-1)->setType(0);
             mgr->getLights()->append(-1)->setType(4); // no such light type
         }},
        {"shadow", [](QnQdl::CQdlMgr *mgr) { mgr->getLights()->append(-1)->setShadowMode(3); }},
        {"billboard",
         [](QnQdl::CQdlMgr *mgr) {
             QnQdl::CQdlBillboard *b = mgr->getExtension(3)->getBillboards()->append(-1);
             // The first quad names an existing face, so here too the failure comes after part of
             // the record is good.
             b->getQuads()->append(-1)->setFirstFace(0);
             b->getQuads()->append(-1)->setFirstFace(99); // beyond the document's two faces
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        materials_clear();
        scene_recreate();
        std::string damaged = write_doc(square(), std::string("damaged_") + c.name + ".qdl", c.spoil);
        std::string base_folder = test_root() + "/base_" + c.name;
        // A folder left by an earlier run is accepted, so the test can be repeated under the same
        // root.
        ASSERT_EQ(mkdir(base_folder.c_str(), 0755) == 0 || errno == EEXIST, true);
        // The base document sits in its own folder, unlike the damaged one. If a failed merge
        // moved the document folder, the comparison further down would show it.
        ASSERT_TRUE(open_file(write_doc(square(), std::string("base_") + c.name + "/base.qdl")));
        // Set by hand, as an open document is not yet marked as changed by the user; a failed
        // merge must not clear it.
        scene_root->modified = 1;
        CSceneDocument *before = scene_root;
        std::string folder = dirs_folders.document.path;
        int materials = materials_count(), lights = light_count, cameras = camera_table.count;
        answer_question(SDLK_RETURN);
        EXPECT_FALSE(open_file(damaged, Quenor::action_flag_asked));
        EXPECT_EQ(scene_root, before) << "no reset";
        EXPECT_EQ(scene_root->vertices.count, 4);
        EXPECT_EQ(scene_root->faces.count, 2);
        EXPECT_EQ(materials_count(), materials);
        EXPECT_EQ(light_count, lights);
        EXPECT_EQ(camera_table.count, cameras);
        EXPECT_EQ(scene_root->modified, 1) << "the unsaved work is still marked";
        EXPECT_EQ(std::string(dirs_folders.document.path), folder);
        // The busy cursor is forced on during a read, so the failing path has to release it just
        // as the successful one does.
        EXPECT_FALSE(ui_busy_forced());
        EXPECT_NE(error_log().find(text_102()), std::string::npos);

        materials_clear();
        // The same file again without a scene to protect: now a reset is the expected outcome, and
        // a new scene object proves it.
        scene_recreate();
        before = scene_root;
        EXPECT_FALSE(open_file(damaged));
        EXPECT_NE(scene_root, before) << "an open into an empty scene resets";
    }
}

// Every table a build fills, with the values a reader of the scene sees: two states are equal
// when the merge left nothing behind.
struct SceneState {
    // Compared as whole vectors. Their lengths depend on the tables' counts, so a record left
    // behind shows up as a different length as well as a different value.
    std::vector<double> numbers;
    std::vector<std::string> texts;
};

SceneState scene_state() {
    SceneState s;
    auto &n = s.numbers;
    auto &t = s.texts;
    // The order matters to the callers: numbers[1] is the face count, which the late merge test
    // reads by position.
    n = {(double)scene_root->vertices.count,
         (double)scene_root->faces.count,
         (double)scene_root->face_list_blocks.count,
         (double)scene_root->edges.count,
         (double)scene_root->modified,
         (double)materials_count(),
         (double)material_current_index(),
         (double)camera_table.count,
         (double)camera_table.current_index,
         (double)light_count,
         (double)anim_count,
         (double)view_objects_count(),
         (double)parallel_view_count(),
         (double)parallel_view_current_index(),
         (double)sun_settings.hour,
         sun_settings.brightness,
         backdrop_settings.rotation_angle,
         (double)backdrop_settings.colour_a[0],
         (double)still_settings.width};
    for (int i = 0; i < materials_count(); ++i) {
        n.push_back(material_use_count(i));
        n.push_back(material_bbox(i)->xmax);
        t.push_back(material_name(i));
    }
    for (int i = 0; i < camera_table.count; ++i) {
        n.push_back(camera_table.records[i].eye[0]);
        n.push_back(camera_table.records[i].flags);
        t.push_back(camera_table.records[i].name);
    }
    // There may be no current camera; then nothing is added, and a merge that wrongly chose one
    // makes the vector longer.
    if (current_camera)
        n.insert(n.end(), {current_camera->eye[0], current_camera->fov});
    for (int i = 0; i < light_count; ++i) {
        n.push_back(LightTable[i].power);
        n.push_back(LightTable[i].flags);
        t.push_back(LightTable[i].name);
    }
    // The same variable receives the node count and later the link count, so the loop over the
    // nodes has to come before it is overwritten.
    int count = 0;
    const PanoramaNode *nodes = pano_nodes_get(&count);
    n.push_back(count);
    for (int i = 0; i < count; ++i)
        t.push_back(nodes[i].name);
    pano_links_get(&count);
    n.push_back(count);
    for (int i = 0; i < anim_count; ++i)
        t.push_back(anim_table[i].name);
    for (int i = 0; i < view_objects_count(); ++i)
        t.push_back(view_object_at(i)->name());
    for (int i = 0; i < parallel_view_count(); ++i)
        t.push_back(parallel_view_at(i).name);
    // These two are single values, not records of a table: they occur once however many documents
    // were merged.
    t.push_back(still_settings.output_name);
    t.push_back(dirs_folders.document.path);
    return s;
}

// A document with one of everything a merge appends: a material, two cameras, a light, two
// panorama nodes with a link, an animation with a path and a key, an object view and a parallel
// view, all named after prefix.
std::function<void(QnQdl::CQdlMgr *)> everything(const std::string &prefix) {
    // The prefix is captured by copy, because the returned function runs after the argument given
    // to everything() may be gone.
    return [prefix](QnQdl::CQdlMgr *mgr) {
        for (int i = 0; i < 2; ++i) {
            QnQdl::CQdlCamera *c = mgr->getCameras()->append(-1);
            c->setName(prefix + "cam" + std::to_string(i));
            // The two cameras get different eye positions, 10 and 11, so that taking one for the
            // other would show.
            c->setEye(QnQdl::CQdlPoint{10.0 + i, 5, 5});
        }
        QnQdl::CQdlLight *l = mgr->getLights()->append(-1);
        l->setName(prefix + "light");
        l->setType(0);
        l->setPower(3);
        for (int i = 0; i < 2; ++i)
            mgr->getPanoramaNodes()->append(-1)->setName(prefix + "node" + std::to_string(i));
        QnQdl::CQdlPanoramaLink *link = mgr->getPanoramaLinks()->append(-1);
        // Node numbers are the document's own, counted from 0; the nodes are appended first so
        // that the link has something to name.
        link->setNodeA(0);
        link->setNodeB(1);
        QnQdl::CQdlAnimation *a = mgr->getAnimations()->append(-1);
        a->setName(prefix + "walk");
        *a->getControlPoints()->append(-1) = QnQdl::CQdlPoint{0, 0, 0};
        *a->getControlPoints()->append(-1) = QnQdl::CQdlPoint{1, 0, 0};
        a->getKeys()->append(-1);
        mgr->getObjectViews()->append(-1)->setName(prefix + "view");
        mgr->getExtension(3)->getParallelViews()->append(-1)->setName(prefix + "plan");
    };
}

// A merge that fails at any later step of the build (here: memory running out after that step)
// takes back everything the build added and every value it changed: the scene's tables equal
// their state before the merge, the preview is not reset and the user's work stays marked.
TEST_F(DocumentTest, AMergeThatFailsLateLeavesTheSceneAsItWas) {
    // Two materials, one for each face, so a merge adds more than one material that has to be
    // taken back together with its face count.
    DocArrays merged = square();
    merged.materials = 2;
    merged.faces[1].material = 1;
    std::string merged_path = write_doc(merged, "late_merged.qdl", everything("m_"));
    std::string base_folder = test_root() + "/late_base";
    ASSERT_EQ(mkdir(base_folder.c_str(), 0755) == 0 || errno == EEXIST, true);
    std::string base_path = write_doc(square(), "late_base/base.qdl", everything("b_"));
    const int steps[] = {3, 4, 5, 6, 8, 9, 11, 12, 13, 14};
    // The base is opened afresh in each round, so a step that fails to undo its work cannot spoil
    // or hide the result of the next.
    for (int step : steps) {
        SCOPED_TRACE("the build fails after step " + std::to_string(step));
        // Does by hand between the rounds what TearDown does after a test: the trees first, then
        // the table, then a new scene.
        materials_free_trees();
        materials_clear();
        scene_recreate();
        document_settings_reset();
        ASSERT_TRUE(open_file(base_path));
        scene_root->modified = 1;
        sun_settings.hour = 7; // the user's own settings, which the merge must keep
        sun_compute_light();   // the sun follows them, as an edit in the sun tab makes it
        // This name is among the texts scene_state collects, so a merge that takes over the
        // document's output settings would be noticed.
        std::strcpy(still_settings.output_name, "kept.tga");
        material_select(0);
        CSceneDocument *before = scene_root;
        // Taken after the user's changes, so the comparison asks for those to be kept and not just
        // the base document's values.
        SceneState expected = scene_state();
        std::remove(error_log_path());
        // Armed after the base document has been opened, since that build has to run to its end.
        qdl_build_fail_after = step;
        answer_question(SDLK_RETURN);
        bool opened = open_file(merged_path, Quenor::action_flag_asked);
        // Disarmed before the checks, because the variable is global and would make the next build
        // fail as well.
        qdl_build_fail_after = 0;
        EXPECT_FALSE(opened);
        EXPECT_EQ(scene_root, before) << "no reset";
        SceneState got = scene_state();
        EXPECT_EQ(got.numbers, expected.numbers);
        EXPECT_EQ(got.texts, expected.texts);
        EXPECT_FALSE(ui_busy_forced());
        EXPECT_NE(error_log().find(text_102()), std::string::npos);
    }
    // The same document merges whole once nothing fails, so the steps above had work to undo.
    SceneState alone = scene_state();
    answer_question(SDLK_RETURN);
    ASSERT_TRUE(open_file(merged_path, Quenor::action_flag_asked));
    SceneState both = scene_state();
    EXPECT_EQ(both.numbers[1], alone.numbers[1] + 2) << "two faces more";
    EXPECT_EQ(both.texts.size(), alone.texts.size() * 2 - 2) << "every named record twice";
}

// A new document whose build fails late, opened into an empty scene, resets the scene as any
// bad file does.
TEST_F(DocumentTest, ANewDocumentThatFailsLateResets) {
    std::string path = write_doc(square(), "late_new.qdl", everything("n_"));
    CSceneDocument *before = scene_root;
    // No other document was opened first, so there is nothing to restore and the scene is replaced
    // instead of rolled back.
    qdl_build_fail_after = 9;
    EXPECT_FALSE(open_file(path));
    qdl_build_fail_after = 0;
    EXPECT_NE(scene_root, before);
    EXPECT_EQ(scene_root->faces.count, 0);
    EXPECT_EQ(materials_count(), 0);
}

// A document that opens leaves the busy cursor off and shows its name in the preview's title.
TEST_F(DocumentTest, AnOpenEndsWithTheArrowAndTheTitle) {
    // Emptied first, so the title found later can come from nothing but the open.
    preview_set_title("");
    preview_window_open(64, 48, 0);
    ASSERT_NE(preview_window_record, nullptr);
    std::string path = write_doc(square(), "titled.qdl");
    ASSERT_TRUE(open_file(path));
    EXPECT_FALSE(ui_busy_forced());
    EXPECT_STREQ(preview_title(), "titled.qdl");
    EXPECT_EQ(plat_window_title(preview_window_record->handle), "titled.qdl") << "the window shows it";
    // The title is kept apart from the window: closing the window does not lose it, and the next
    // window is given it when it opens.
    preview_window_close();
    preview_window_open(64, 48, 0); // a window opened later takes the title too
    ASSERT_NE(preview_window_record, nullptr);
    EXPECT_EQ(plat_window_title(preview_window_record->handle), "titled.qdl");
    preview_window_close();
}

TEST_F(DocumentTest, TheMaterialsStepFillsTheAddedMaterials) {
    // Three materials are already there, so the document's materials 0 and 1 land at 3 and 4. A
    // step that used the document's numbers unshifted would write into the wrong ones.
    ASSERT_EQ(materials_add(3), 3);
    DocArrays d = square();
    d.materials = 2;
    d.faces = {{{0, 1, 2}, {}, 0}, {{0, 2, 3}, {}, 1}};
    // Runs after write_doc has given the materials their default names and flags, so the values
    // set here replace those.
    std::string path = write_doc(d, "materials.qdl", [](QnQdl::CQdlMgr *mgr) {
        QnQdl::CQdlMaterial *m = mgr->getMaterials()->get(0);
        m->setName("");
        m->setVisible(false);
        m->setSmoothingCosine(0.75);
        m->setTextureScale(2.5);
        // The shader is given as a full file address; the scene keeps just the file name,
        // "wood.shd".
        m->getShading()->setShaderFile("file:///lib/shaders/wood.shd");
        QnQdl::CQdlMaterial *n = mgr->getMaterials()->get(1);
        n->setName("Glass");
        n->setCastsShadows(false);
    });
    ASSERT_TRUE(open_file(path));
    ASSERT_EQ(materials_count(), 5);
    // The expected name is catalogue text 52 followed by the material's number in the scene, 3,
    // not its number 0 in the document.
    EXPECT_STREQ(material_name(3), (std::string(msg_text(52)) + "3").c_str());
    // The preview's restart after the read keeps flag 0x20 only on materials with preview pixels:
    // the hidden material has none.
    EXPECT_EQ(material_flags(3), material_flag_hidden);
    EXPECT_STREQ(material_shader_file(3), "wood.shd");
    EXPECT_EQ(material_smooth_cos(3), 0.75);
    EXPECT_EQ(material_texture_scale(3), 2.5);
    EXPECT_STREQ(material_name(4), "Glass");
    // This material is visible, so the imported flag survives the preview's restart, and switching
    // off its shadows adds the no-shadow flag.
    EXPECT_EQ(material_flags(4), material_flag_imported | material_flag_no_shadow);
    EXPECT_STREQ(material_shader_file(4), "");
    EXPECT_EQ(face(0)->material, 3);
    EXPECT_EQ(face(1)->material, 4);
    EXPECT_EQ(material_use_count(3), 1);
    EXPECT_EQ(material_use_count(4), 1);
    EXPECT_EQ(error_log(), "");
}

TEST_F(DocumentTest, MaterialNumbersBeyondSixteenBits) {
    // Leaves room for a few more materials below the 16-bit limit, so a shifted material number
    // can pass it.
    ASSERT_EQ(materials_add(65530), 65530);
    DocArrays d = square();
    d.materials = 1;
    // The face names material 10 although the document has one. Shifted by 65530 that gives 65540,
    // above 65535; cut to 16 bits it would become 4, an existing but wrong material.
    d.faces = {{{0, 1, 2}, {}, 10}};
    std::string path = write_doc(d, "m.qdl");
    // The storage takes its material base from the table when it is built, so it is created before
    // the open adds another material.
    CTessarineStorage storage(scene_root);
    EXPECT_EQ(storage.material_base, 65530);
    int first = scene_root->faces.count;
    ASSERT_TRUE(open_file(path));
    ASSERT_EQ(scene_root->faces.count, first + 1);
    EXPECT_EQ(materials_count(), 65531);
    EXPECT_EQ(face(first)->material, 65530) << "0xFFFE brought down to the last material";
}

// Drives the storage directly, in the way the library does: first as the receiver of a read, then
// as the source of a write.
TEST_F(DocumentTest, TheStorageDropsBadIndicesAndServesTheWriteRoad) {
    double p[3] = {0, 0, 0};
    CTessarineStorage storage(scene_root);
    // The points are (0,0), (1,1) and (2,4), which are not in one line, so the triangle made of
    // them has an area.
    for (int i = 0; i < 3; ++i) {
        p[0] = i;
        p[1] = i * i;
        EXPECT_TRUE(storage.add_vertex(p, i));
    }
    QnQdl::CQdlFace f;
    for (int v : {0, 1, 7}) // 7 names no vertex of this read
        f.appendVertex(v);
    // The bad face is dropped but the answer is still true, so the read goes on; the unchanged
    // face count is the only sign here.
    EXPECT_TRUE(storage.add_face(&f));
    EXPECT_EQ(scene_root->faces.count, 0);
    // The face object is used again, and appending to it uncleared would keep the vertices 0, 1
    // and 7.
    f.clear();
    for (int v : {0, 1, 2})
        f.appendVertex(v);
    f.setMaterial(0);
    EXPECT_TRUE(storage.add_face(&f));
    ASSERT_EQ(scene_root->faces.count, 1);

    double q[3];
    EXPECT_TRUE(storage.get_vertex(q, 2));
    EXPECT_EQ(q[1], 4.0);
    // Three vertices are stored, so 3 is the first number past the end and is refused instead of
    // read.
    EXPECT_FALSE(storage.get_vertex(q, 3));
    QnQdl::CQdlFace out;
    EXPECT_TRUE(storage.get_face(&out, 0));
    EXPECT_EQ(out.vertexCount(), 3);
    EXPECT_EQ(out.vertex(2), 2);
    EXPECT_FALSE(out.getSmoothed());
    EXPECT_FALSE(storage.get_face(&out, 1));
}

TEST_F(DocumentTest, TheBinderReadsOnce) {
    std::string path = write_doc(square(), "binder.qdl");
    CTessarineStorage storage(scene_root);
    // A separate manager with the scene's own feedback and a storage over the same scene, so what
    // it reads lands in scene_root.
    QnQdl::CQdlMgr *mgr = QnQdl::CQdlMgr::newCQdlMgr(QnQdl::EVersionQDL5, scene_root->feedback, &storage);
    {
        // The block ends the binder's life before the manager it was given is destroyed.
        QdlSceneBinder binder(scene_root, mgr);
        EXPECT_EQ(binder.first_face, 0);
        binder.read(path.c_str());
    }
    mgr->destroy();
    EXPECT_EQ(scene_root->faces.count, 2);
    // The storage adds the faces, and once the binder's read is over they are also counted for
    // their material.
    EXPECT_EQ(material_use_count(0), 2);
    // Without a manager the binder takes the scene root's one; without either it has none.
    EXPECT_EQ(QdlSceneBinder(scene_root, nullptr).manager, scene_root->document_manager->manager);
    EXPECT_THROW(QdlSceneBinder(nullptr, nullptr), std::runtime_error);
    EXPECT_THROW(QdlSceneLoader(nullptr, scene_root, false), std::runtime_error);
    EXPECT_THROW(QdlSceneLoader(mgr, nullptr, false), std::runtime_error);
}

// ---- a long read: progress, Escape and nested roads ----

struct ReadWatch {
    int timer_runs = 0;
    // Counts the runs during which the busy cursor was on; equal to timer_runs when it was on
    // throughout.
    int busy_seen = 0;
    // Sum of the enabled state of command 1 over the runs, so 0 means the command was off at each
    // of them.
    int open_enabled = 0;
    long beeps_before = 0;
    // The number of runs after which the read is stopped; 0 lets it run to the end.
    int abort_after = 0;
    // A file to drop on the program at the first run; when empty, nothing is dropped.
    std::string drop;
};
// Global because the timer takes a plain function without arguments. A test assigns a fresh
// ReadWatch before each read it wants to watch.
ReadWatch watch;

// Runs from the timer in the middle of a read, so it sees the program's state as a user would
// while the read is going on.
void watch_tick() {
    ++watch.timer_runs;
    watch.busy_seen += ui_busy_forced() ? 1 : 0;
    watch.open_enabled += cmd_is_enabled(1);
    // Dropped at the first run only, so exactly one beep can be expected however often the timer
    // comes round.
    if (watch.timer_runs == 1 && !watch.drop.empty())
        plat_inject_drop({watch.drop});
    if (watch.abort_after && watch.timer_runs >= watch.abort_after)
        progress_abort = 1;
}

// A sheet 100 cells wide and n high, with 101 vertices to a row and two triangles to a cell. For n
// = 200 that is 201 * 101 = 20,301 vertices and 200 * 100 * 2 = 40,000 triangles.
DocArrays grid(int n) {
    DocArrays d;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= 100; ++x)
            d.vertices.push_back({{(double)x, (double)y, 0}});
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < 100; ++x) {
            // The number of the cell's first corner. For x = 3, y = 2 it is 205; the next row
            // starts 101 further on, so the cell's triangles are (205,206,307) and (205,307,306).
            int a = y * 101 + x;
            d.faces.push_back({{a, a + 1, a + 102}, {}, 0});
            d.faces.push_back({{a, a + 102, a + 101}, {}, 0});
        }
    return d;
}

TEST_F(DocumentTest, ALongReadPumpsRefusesNestedRoadsAndStopsOnEscape) {
    std::string big = write_doc(grid(200), "big.qdl"); // 40,000 triangles
    std::string other = write_doc(square(), "other.qdl");
    // All commands are switched on first, so finding File > Open off during the read must be the
    // work of the read.
    menu_enable(-1, 1);

    // The timer started below keeps running through the whole test, so the record is renewed
    // before each stage; an old abort_after would stop the next read too.
    watch = ReadWatch{};
    watch.drop = other;
    long beeps = plat_beep_count();
    ASSERT_GE(timer_start(callback_plain(watch_tick), 0, 0), 0);
    EXPECT_TRUE(open_file(big));
    EXPECT_EQ(scene_root->faces.count, 40000);
    EXPECT_GE(watch.timer_runs, 1) << "a pump and a timer pass on every sixth progress call";
    // Compared with the number of runs instead of a fixed count, as the number of timer passes
    // depends on the length of the read.
    EXPECT_EQ(watch.busy_seen, watch.timer_runs) << "the busy cursor during the read";
    EXPECT_EQ(watch.open_enabled, 0) << "Ctrl+O is refused during the read";
    EXPECT_EQ(plat_beep_count(), beeps + 1) << "the nested drop beeps";
    EXPECT_EQ(scene_root->path, big) << "the dropped file opened nothing";
    EXPECT_EQ(progress_state().opens, 2) << "the read's, then the preview's rebuild";
    EXPECT_EQ(progress_state().open, 0);

    // Escape into an empty scene: the read stops at the next progress call, reset and text 102.
    materials_clear();
    scene_recreate();
    std::remove(error_log_path());
    watch = ReadWatch{};
    watch.abort_after = 1;
    CSceneDocument *before = scene_root;
    EXPECT_FALSE(open_file(big));
    // A single run shows that the read ended at once after the abort; going on would have let the
    // timer come round again.
    EXPECT_EQ(watch.timer_runs, 1);
    EXPECT_NE(scene_root, before);
    EXPECT_EQ(scene_root->faces.count, 0);
    EXPECT_NE(error_log().find(text_102()), std::string::npos);
    EXPECT_FALSE(ui_busy_forced()) << "the arrow is back after the read";
    EXPECT_EQ(ui_cursor_index(), 0);

    // Escape while adding to a scene with faces: the scene stays as it was.
    ASSERT_TRUE(open_file(other));
    before = scene_root;
    watch = ReadWatch{};
    watch.abort_after = 1;
    // Return accepts the load question; the abort then comes from watch_tick once the read is
    // under way.
    answer_question(SDLK_RETURN);
    EXPECT_FALSE(open_file(big));
    EXPECT_EQ(scene_root, before);
    EXPECT_EQ(scene_root->vertices.count, 4);
    EXPECT_EQ(scene_root->faces.count, 2);
    // The faces read before the abort must not remain in the material's count, although they used
    // the same material number in their document.
    EXPECT_EQ(material_use_count(0), 2);
    // The arrays grow again where they were cut back.
    watch = ReadWatch{};
    answer_question(SDLK_RETURN);
    EXPECT_TRUE(open_file(other));
    EXPECT_EQ(scene_root->vertices.count, 8);
    ASSERT_EQ(scene_root->faces.count, 4);
    // The added document's second face (0,2,3) is shifted by the 4 vertices already there to
    // (4,6,7), and vertex 7 is its corner (0,1,0).
    EXPECT_EQ(face_vertex(3, 2), 7);
    EXPECT_EQ(vertex_position(7)[1], 1.0);
}

TEST_F(DocumentTest, TheFeedbackRestoresTheEnabledCommands) {
    menu_enable(-1, 1);
    // One command is switched off by hand, so the end of the call must bring back the former
    // mixture; simply enabling everything would fail here.
    menu_enable(7, 0);
    std::vector<int> before;
    for (int c = 0; c < 1000; ++c)
        before.push_back(cmd_is_enabled(c));
    CTessarineFeedback *feedback = scene_root->feedback;
    feedback->begin(69, "name");
    EXPECT_EQ(cmd_is_enabled(1), 0) << "no File > Open during a library call";
    // Twelve calls reach the pump, which comes at every sixth. The last passes 11 * 10 = 110, the
    // value the bar must show.
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(feedback->progress(i * 10, 120));
    EXPECT_EQ(progress_state().bars[0].value, 110);
    EXPECT_EQ(progress_state().bars[0].maximum, 120);
    EXPECT_TRUE(ui_busy_forced());
    feedback->end();
    EXPECT_FALSE(ui_busy_forced());
    EXPECT_EQ(progress_state().open, 0);
    // Compares each command with its own earlier state, so a command wrongly left on counts as
    // much as one left off.
    for (int c = 0; c < 1000; ++c)
        EXPECT_EQ(cmd_is_enabled(c), before[(std::size_t)c]) << c;
    feedback->log("a library line");
    // The feedback adds the line end itself; the library passes its text without one.
    EXPECT_EQ(error_log(), "a library line\n");
}

// ---- document_set_path ----

TEST_F(DocumentTest, SetPathForcesTheExtensionInTheFileName) {
    std::string ro = write_doc(square(), "r.qdl");
    ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
    // The extension in capitals is kept as it is, since the comparison ignores case; other endings
    // are replaced or completed.
    std::string rw = write_doc(square(), "w.QDL");
    struct Case {
        std::string path, expected;
        int read_only;
    };
    // The paths under "/d" name no existing file and come out read-only. In "/d/my.docs/x" the dot
    // belongs to the folder, so the extension is added to the file name and the folder stays
    // whole.
    const Case cases[] = {
        {rw, rw, 0},
        {"/d/x.txt", "/d/x.qdl", 1},
        {"/d/x", "/d/x.qdl", 1},
        {"/d/my.docs/x", "/d/my.docs/x.qdl", 1},
        {ro, ro, 1},
    };
    for (const Case &c : cases) {
        document_set_path(c.path.c_str());
        EXPECT_EQ(scene_root->path, c.expected);
        EXPECT_EQ(scene_root->read_only, c.read_only) << c.path;
        EXPECT_STREQ(preview_title(), path_file_name(c.expected));
    }
    document_set_path("/d/my.docs/x");
    std::string path, folder, name;
    // The folder part keeps its closing slash, so folder and name put together give the path
    // again.
    document_path(&path, &folder, &name);
    EXPECT_EQ(path, "/d/my.docs/x.qdl");
    EXPECT_EQ(folder, "/d/my.docs/");
    EXPECT_EQ(name, "x.qdl");
}

// ---- drop ----

TEST_F(DocumentTest, ADroppedFileOpensTheFirstAndARefusalIsLogged) {
    std::string first = write_doc(square(), "first.qdl");
    std::string second = write_doc(square(), "second.qdl");
    plat_inject_drop({first, second});
    // Pumps until no event is waiting. The limit of 100 keeps the test from hanging if handling
    // one event keeps producing another.
    for (int i = 0; i < 100 && plat_wait_event(0); ++i)
        pump_message();
    EXPECT_EQ(scene_root->path, first);
    EXPECT_EQ(scene_root->faces.count, 2);

    // The failure is raised while a message is being handled; it has to end as a line in the log
    // and not leave pump_message as an exception.
    plat_inject_drop({test_root() + "/missing.qdl"});
    for (int i = 0; i < 100 && plat_wait_event(0); ++i)
        pump_message();
    EXPECT_NE(error_log().find("Exception : "), std::string::npos) << error_log();
}

} // namespace
