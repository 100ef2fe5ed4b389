// Billboards through the document: written with the scene, opened and merged again, imported
// from a settings document, damaged documents and imports refused or repaired; and the
// billboard edits, map counts and photo settings on billboards placed on the floor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/shell_services.h"
#include "core/errors.h"
#include "core/msg.h"
#include "library/billboard_document.h"
#include "materials/texture.h"
#include "platform/qdl/qdl.h"
#include "preview/document_reset.h"
#include "preview/preview_refresh.h"
#include "render/camera.h"
#include "render/raycast.h"
#include "scene/document_build.h"
#include "scene/document_commands.h"
#include "scene/document_openers.h"
#include "scene/document_read.h"
#include "scene/document_write.h"
#include "scene/qdl_streams.h"
#include "tests/library/billboard_fixture.h"
#include "tests/scene/library_folder.h"

namespace {

using namespace bbtest;
using namespace QnQdl;

// Compares each component on its own with the absolute tolerance e. A failure doesn't end the
// test, so a loop over corners reports every one that is off.
void expect_near(const vec3f &a, const vec3f &b, float e, const std::string &what) {
    EXPECT_NEAR(a.x, b.x, e) << what;
    EXPECT_NEAR(a.y, b.y, e) << what;
    EXPECT_NEAR(a.z, b.z, e) << what;
}

// A file that can't be opened gives an empty string. error_count relies on this: after the log is
// removed and nothing was shown, it finds no text and returns 0.
std::string file_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a billboard is, as the tests compare it before a save and after the open.
struct Shape {
    std::vector<BillboardFace> quads; // P0..P3 of each quad from its scene faces
    std::vector<nom_bb> names;
    double scale;
    vec3f normal;
    int faces, behaviour;
    bool turns;
    MaterialFlags material_flags;
    std::vector<MapFlags> map_flags;
    std::vector<std::array<double, 8>> map_axes; // u, v, size u, size v
    // The first key colour is in 0 to 2 and the second in 3 to 5. They stay 0 when the material
    // has no map at its root.
    std::array<int, 6> cutouts;
    // Folder and name joined by '|', or empty when the root map has no texture record.
    std::string texture;
};

// Appends a quad item equal to item j.
void copy_quad(CQdlCollection<CQdlBillboardQuad> *quads, int j) {
    const CQdlBillboardQuad *from = quads->get(j);
    // `from` is still read after this append, so the collection must leave its existing items in
    // place when it grows.
    CQdlBillboardQuad *to = quads->append(-1);
    // P2 has no setter call here because a quad item is described by three corners; the fourth
    // follows as P1 + P3 - P0.
    to->setP0(from->getP0());
    to->setP1(from->getP1());
    to->setP3(from->getP3());
    // The copy claims the same scene faces as the original. For an import that builds new faces
    // this is harmless, but in an opened document the two quads overlap.
    to->setFirstFace(from->getFirstFace());
}

// Totals taken before and after an import. When they are equal, a refused item has left no vertex,
// face, material, texture or billboard behind.
struct SceneCounts {
    int vertices, faces, materials, textures, billboards;
    bool operator==(const SceneCounts &) const = default;
};

// Fixture for tests that write a scene and read it again. Its helpers follow one path: shape_of
// records a billboard, write saves the scene, fresh empties it, open loads the file, and
// expect_same compares the new billboard with the record. Errors are counted from the log, so a
// test that counts them starts from a removed log.
class BillboardDocument : public BillboardTest {
  protected:
    void SetUp() override {
        BillboardTest::SetUp();
        // error_count looks for the catalogue's wording in the log, so without the catalogue there
        // would be no text to look for.
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        std::remove(error_log_path());
        // Both lists are emptied before registering, so openers left by another test can't take
        // part or be entered twice.
        document_openers.clear();
        qdl_document_openers.clear();
        document_openers_register();
        user_folder_make_known();
        material_changed_calls = 0;
        error_interface_up = 0; // shown errors go to the log, where the tests read them
    }
    void TearDown() override {
        dirs_set_user_folder(0, nullptr);
        // The lists and textures are global, so they are cleared here and not left for the next
        // test. The base class takes down its own part last, in the reverse of SetUp.
        document_openers.clear();
        qdl_document_openers.clear();
        texture_free_all();
        BillboardTest::TearDown();
    }
    static SceneCounts counts() {
        // The values must follow the field order of SceneCounts, because nothing but position ties
        // them to their names.
        return {scene_root->vertices.count, scene_root->faces.count, materials_count(), texture_table.live,
                tes_bb_mgr_count()};
    }
    std::string path(const char *name) const { return folder + "/" + name; }
    static void write(const std::string &p) { QdlSceneBinder(scene_root, nullptr).write(p.c_str()); }
    // Goes through the opener list that SetUp filled, so the choice of opener is tested along with
    // the reading. Returns false when the document is refused.
    static bool open(const std::string &p) {
        return opener_list_open_file(document_openers, p.c_str(), Quenor::CDocumentAction(1, 0), -1);
    }
    // An empty scene, as after closing the document.
    static void fresh() {
        preview_reset_for_document();
        scene_root->path.clear();
    }
    // Counts how often the catalogue text of one error number occurs in the log. Callers remove
    // the log first when they need the errors of a single step.
    static int error_count(int text) {
        std::string log = file_text(error_log_path()), want = msg_text_error(text);
        // An empty text would match at every position and give the log's length plus one, so a
        // missing catalogue entry has to show up here.
        EXPECT_FALSE(want.empty());
        int n = 0;
        for (std::size_t at = log.find(want); at != std::string::npos; at = log.find(want, at + 1))
            ++n;
        return n;
    }
    // Reads the quads from the scene's vertices and not from the billboard's own faces, so the
    // comparison also proves that the geometry was stored and rebuilt.
    static Shape shape_of(billboard *bb) {
        Shape s{};
        // Quads are numbered from 1 up to and including the count.
        for (int q = 1; q <= mgr()->quad_count(bb); ++q) {
            // A quad is two consecutive triangles, f and f + 1.
            int f = mgr()->face_of_quad(bb, q);
            const SceneFace *a = face(f), *b = face(f + 1);
            auto at = [](PagedRef r) { return position_of(scene_vertex_index_of(r)); };
            // The first triangle holds P0, P1 and P3, and the second adds P2 as its vertex 1.
            // Hence the order a0, a1, b1, a2 for P0 to P3.
            s.quads.push_back({{at(a->vertices[0]), at(a->vertices[1]), at(b->vertices[1]), at(a->vertices[2])}});
        }
        s.names = bb->names();
        s.scale = bb->scale();
        s.normal = bb->normal();
        s.faces = bb->get_nb_faces();
        s.behaviour = bb->get_behavior();
        s.turns = bb->is_uniface();
        int m = mgr()->material_of(bb);
        s.material_flags = material_flags(m);
        const PropNode *node = material_tree(m);
        // Null when the tree is empty or starts with something other than a map. The map lists,
        // cut-outs and texture then keep their empty values.
        const auto *root = node && node->kind == 'm' ? static_cast<const PropMapping *>(node) : nullptr;
        // Walks the maps from the top down and stops at the first node that is not a map. The
        // order is kept, so a chain that comes back reversed fails the comparison.
        for (const PropNode *n = node; n && n->kind == 'm'; n = static_cast<const PropMapping *>(n)->child) {
            const auto *map = static_cast<const PropMapping *>(n);
            s.map_flags.push_back(map->map_flags);
            s.map_axes.push_back({map->axis_u[0], map->axis_u[1], map->axis_u[2], map->axis_v[0], map->axis_v[1],
                                  map->axis_v[2], map->size_u, map->size_v});
        }
        if (root) {
            for (int k = 0; k < 3; ++k)
                s.cutouts[(std::size_t)k] = root->key_colour[k], s.cutouts[(std::size_t)k + 3] = root->key_colour2[k];
            if (const Texture *t = texture_record(root->texture)) {
                std::string folder = t->folder_path;
                // Drops a final slash so that the same folder compares equal whether or not it was
                // stored with one.
                if (!folder.empty() && folder.back() == '/')
                    folder.pop_back();
                s.texture = folder + "|" + t->name;
            }
        }
        return s;
    }
    // `a` is the state before the save and `b` the state after it. The size checks are fatal
    // because the loops index both lists with one counter. They leave only this helper, so the
    // calling test still goes on.
    static void expect_same(const Shape &a, const Shape &b, const std::string &what) {
        ASSERT_EQ(a.quads.size(), b.quads.size()) << what;
        for (std::size_t q = 0; q < a.quads.size(); ++q)
            for (int k = 0; k < 4; ++k)
                expect_near(a.quads[q].p[k], b.quads[q].p[k], 1e-3f, what + " corner");
        // Checked on the loaded side only: the fourth corner must again complete the
        // parallelogram.
        for (const BillboardFace &f : b.quads)
            expect_near(f.p[2], f.p[1] + f.p[3] - f.p[0], 1e-3f, what + " P2 = P1 + P3 - P0");
        ASSERT_EQ(a.names.size(), b.names.size()) << what;
        for (std::size_t i = 0; i < a.names.size(); ++i) {
            EXPECT_EQ(a.names[i].code, b.names[i].code) << what;
            EXPECT_EQ(a.names[i].text, b.names[i].text) << what;
        }
        EXPECT_NEAR(a.scale, b.scale, 1e-9) << what;
        expect_near(a.normal, b.normal, 1e-5f, what + " normal");
        EXPECT_EQ(a.faces, b.faces) << what;
        EXPECT_EQ(a.behaviour, b.behaviour) << what;
        EXPECT_EQ(a.turns, b.turns) << what;
        // These flags are required on the loaded material whatever the original had; the other
        // material flags are not compared.
        constexpr MaterialFlags kept = material_flag_billboard | material_flag_transparent | material_flag_seethrough;
        EXPECT_EQ(b.material_flags & kept, kept) << what << ": the cut-out needs the see-through flags";
        EXPECT_EQ(a.map_flags, b.map_flags) << what;
        ASSERT_EQ(a.map_axes.size(), b.map_axes.size()) << what;
        for (std::size_t i = 0; i < a.map_axes.size(); ++i)
            for (std::size_t k = 0; k < 8; ++k)
                EXPECT_NEAR(a.map_axes[i][k], b.map_axes[i][k], 1e-4) << what << " map " << i << " value " << k;
        EXPECT_EQ(a.cutouts, b.cutouts) << what;
        EXPECT_EQ(a.texture, b.texture) << what;
    }
    // A picture on a wall: a flat billboard whose normal faces the camera.
    billboard *on_wall(const Description &d) {
        billboard *bb = billboard_create_from_file(billboard_file(d).c_str(), mgr());
        // The caller asserts on the null, so a picture that can't be read ends the test there.
        if (!bb)
            return nullptr;
        // The billboard is entered in the manager before it is placed, because placing it needs
        // the manager's entry to build the quads in the scene.
        mgr()->add_entry(bb);
        // The normal points along -z and the view along +z, so viewer and picture look straight at
        // each other.
        bb->place({0, 150, 200}, {0, 0, -1}, {0, 0, 1}, false, true);
        return bb;
    }
};

// ---- The document road ---------------------------------------------------------------------------

TEST_F(BillboardDocument, SavedBillboardsComeBackWhenOpenedOrMerged) {
    // `person` keeps the defaults of Description, while the other two change the behaviour and so
    // take different paths when saved and loaded.
    Description person, tree, picture;
    tree.behaviour = "multifaces";
    tree.faces = "3";
    tree.name = "Tree";
    picture.behaviour = "flat";
    picture.name = "Picture";
    const struct {
        const char *name;
        std::function<billboard *()> make;
        // When true, the file is opened into a scene that already has faces and materials, so the
        // numbers stored in the file have to be shifted.
        bool merge;
    } rows[] = {
        {"person on the floor", [&] { return place(person, 100, 50); }, false},
        {"tree scaled and turned",
         [&] {
             billboard *bb = place(tree, -80, 20, 100, 200, "tree");
             if (bb) {
                 bb->modif_scale(1.5);
                 // modif_angle sets an angle and does not add to it, so the turn of 30 degrees
                 // starts from the present reading.
                 bb->modif_angle((float)(bb->get_angle() + 30));
             }
             return bb;
         },
         false},
        {"picture on a wall", [&] { return on_wall(picture); }, false},
        {"uniface with the turn flag",
         [&] {
             billboard *bb = place(person);
             if (bb)
                 bb->set_uniface(true);
             return bb;
         },
         false},
        {"merged above other faces and materials", [&] { return place(person, 30, 30); },
         true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        billboard *bb = row.make();
        ASSERT_NE(bb, nullptr);
        // Taken before fresh(), since `bb` does not outlive the emptied scene and must not be used
        // after it.
        Shape before = shape_of(bb);
        std::string p = path("round.qdl");
        ASSERT_NO_THROW(write(p));
        fresh();
        // Stay 0 without a merge, where the checks on them only rule out negative numbers.
        int base_faces = 0, base_materials = 0;
        if (row.merge) {
            floor_scene();
            // Puts an extra material with a plain leaf as its tree at index 1, so that a material
            // number taken unshifted from the file would land on a material of the scene.
            materials_add(1);
            material_set_tree(1, proptree_new_node('e'));
            base_faces = scene_root->faces.count;
            base_materials = materials_count();
        }
        ASSERT_TRUE(open(p));
        ASSERT_EQ(tes_bb_mgr_count(), 1);
        billboard *back = tes_bb_mgr_get_item_safe(0);
        Shape after = shape_of(back);
        expect_same(before, after, row.name);
        // The first face must lie behind those that were there before the merge. A lower number
        // would mean that the billboard took over the scene's own faces.
        EXPECT_GE(mgr()->face_of_quad(back, 1), base_faces);
        EXPECT_GE(mgr()->material_of(back), base_materials);
        // Each row has to start from a floor without billboards, because the check above expects
        // exactly one.
        fresh();
        floor_scene();
    }
}

// ---- Import ----------------------------------------------------------------------------------------

class BillboardImport : public BillboardDocument {
  protected:
    // The billboard collection of a document read back from a file, kept for the test.
    CQdlCollection<CQdlBillboard> *read_back(const std::string &p) {
        // The returned collection belongs to this source. It is valid until the next read_back or
        // TearDown, so a test must not keep it across a second read.
        source = std::make_unique<QdlSettingsSource>(scene_root, p.c_str());
        return qdl_extension_of(source->manager)->getBillboards();
    }
    std::unique_ptr<QdlSettingsSource> source;
    void TearDown() override {
        // The source was built on the scene, so it goes before the base class takes the scene
        // down.
        source.reset();
        BillboardDocument::TearDown();
    }
    // A document holding one saved billboard, the scene emptied again.
    std::string saved(const Description &d, const std::string &name = "one.qdl") {
        // Not an ASSERT, because a fatal check is only allowed in a function that returns void and
        // this one returns the path.
        EXPECT_NE(place(d), nullptr);
        std::string p = path(name.c_str());
        write(p);
        fresh();
        // The caller gets a scene with the floor and no billboard, so what is counted later comes
        // from the import alone.
        floor_scene();
        return p;
    }
};

// Import differs from opening in that the face and material numbers of the file are not used: the
// geometry and the material are built anew behind those of the scene.
TEST_F(BillboardImport, ASavedBillboardComesBackWithNewGeometryAndMaterial) {
    Description d;
    billboard *bb = place(d);
    ASSERT_NE(bb, nullptr);
    Shape before = shape_of(bb);
    std::string p = path("import.qdl");
    write(p);
    fresh();
    floor_scene();
    // Counted after the floor is back and before the import. Indices start at 0, so was.faces is
    // also the index the first new face must get.
    SceneCounts was = counts();
    auto *collection = read_back(p);
    EXPECT_EQ(tes_bb_mgr_import_all(collection), 1);
    ASSERT_EQ(tes_bb_mgr_count(), 1);
    billboard *back = tes_bb_mgr_get_item_safe(0);
    EXPECT_EQ(mgr()->face_of_quad(back, 1), was.faces) << "new faces after the scene's";
    EXPECT_EQ(mgr()->material_of(back), materials_count() - 1) << "a new last material";
    Shape after = shape_of(back);
    // One quad is enough here, since the default billboard has a single face.
    for (int k = 0; k < 4; ++k)
        expect_near(before.quads[0].p[k], after.quads[0].p[k], 1e-3f, "corner");
    EXPECT_EQ(before.texture, after.texture);
    EXPECT_EQ(error_count(169), 0);
}

// Each row damages one property of an otherwise good item. The item must then be refused as a
// whole, even if the damage shows only after other parts have been read, as with a missing
// picture.
TEST_F(BillboardImport, RefusedItemsShowOneErrorAndLeaveNothing) {
    Description d;
    std::string p = saved(d);
    const struct {
        const char *name;
        std::function<void(CQdlBillboard *)> damage;
    } rows[] = {
        {"no quads", [](CQdlBillboard *b) { while (b->getQuads()->count() > 0) b->getQuads()->remove(-1); }},
        {"behaviour 3", [](CQdlBillboard *b) { b->getData()->setBehaviour(3); }},
        {"face count 2", [](CQdlBillboard *b) { b->getData()->setFaceCount(2); }},
        {"web texture", [](CQdlBillboard *b) { b->getMap()->setTexture("http://example.com/pic.tga"); }},
        {"long name",
         [](CQdlBillboard *b) { b->getMap()->setTexture("file:///tmp/" + std::string(32, 'a') + ".tga"); }},
        {"width 0", [](CQdlBillboard *b) { b->getMap()->setWidth(0); }},
        {"height 40000", [](CQdlBillboard *b) { b->getMap()->setHeight(40000); }},
        {"infinite width", [](CQdlBillboard *b) { b->getMap()->setWidth(INFINITY); }},
        {"corner not finite", [](CQdlBillboard *b) { b->getQuads()->get(0)->setP1({NAN, 0, 0}); }},
        {"missing picture", [](CQdlBillboard *b) { b->getMap()->setTexture("file:///nowhere/none.tga"); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::remove(error_log_path());
        // The file is read again for each row because the damage is done to the collection in
        // memory and would otherwise add up.
        auto *collection = read_back(p);
        row.damage(collection->get(0));
        // Taken between the damage and the import, so any difference afterwards is the work of the
        // import.
        SceneCounts was = counts();
        tes_bb_mgr_import_all(collection);
        EXPECT_EQ(error_count(169), 1);
        EXPECT_EQ(counts(), was);
    }
}

// One bad item must not stop the ones after it, so the damage is put in the first two and the good
// item comes last.
TEST_F(BillboardImport, ThreeItemsOfWhichTwoAreDamagedBuildTheThird) {
    Description d;
    ASSERT_NE(place(d, -100, 0), nullptr);
    ASSERT_NE(place(d, 0, 0), nullptr);
    // saved() places one more billboard and writes the whole scene, so the file holds three.
    std::string p = saved(d);
    auto *collection = read_back(p);
    ASSERT_EQ(collection->count(), 3);
    collection->get(0)->getData()->setBehaviour(7);
    collection->get(1)->getMap()->setTexture("ftp://host/pic.tga");
    std::remove(error_log_path());
    // The result is the number of items in the collection, not of billboards built: 3 is returned
    // although only one is made.
    EXPECT_EQ(tes_bb_mgr_import_all(collection), 3);
    // Two refused items still give a single message, as the error is shown once for an import.
    EXPECT_EQ(error_count(169), 1);
    ASSERT_EQ(tes_bb_mgr_count(), 1);
    EXPECT_NEAR(tes_bb_mgr_get_item_safe(0)->position().x, 0, 1e-3) << "the third billboard";
}

TEST_F(BillboardImport, NineteenQuadsAreTakenAndTwentyRefused) {
    Description d;
    d.behaviour = "multifaces";
    d.faces = "19";
    std::string p = saved(d);
    // The first pass leaves its billboard in the scene, which is why the check below uses a
    // difference and not the plain count.
    for (int quads : {19, 20}) {
        SCOPED_TRACE(quads);
        auto *collection = read_back(p);
        CQdlBillboard *b = collection->get(0);
        ASSERT_EQ(b->getQuads()->count(), 19);
        // The quad and the face count go up together. With only one of them changed, the item
        // would be refused for the mismatch and the limit would go untested.
        if (quads == 20) {
            copy_quad(b->getQuads(), 0);
            b->getData()->setFaceCount(20);
        }
        std::remove(error_log_path());
        int before = tes_bb_mgr_count();
        tes_bb_mgr_import_all(collection);
        EXPECT_EQ(tes_bb_mgr_count() - before, quads == 19 ? 1 : 0);
        EXPECT_EQ(error_count(169), quads == 19 ? 0 : 1);
    }
}

TEST_F(BillboardImport, AMissingCutOutColourIsNotSavedAsWhite) {
    const struct {
        const char *colours;
        std::array<int, 3> saved;
        bool used;
    } rows[] = {
        {nullptr, {-1, -1, -1}, false},
        {"color1=\"0:0:255\"", {0, 0, 255}, true},
    };
    for (const auto &row : rows) {
        // A null can't be turned into trace text, hence the word "none" for it.
        SCOPED_TRACE(row.colours ? row.colours : "none");
        Description d;
        // Without an entry the description keeps its default colours, and the map is changed by
        // hand further down.
        if (row.colours)
            d.colours = row.colours;
        billboard *bb = place(d);
        ASSERT_NE(bb, nullptr);
        if (!row.colours) {
            // What the map of a billboard without cut-out colours holds: the flag, and no colour.
            auto *root = static_cast<PropMapping *>(material_tree(mgr()->material_of(bb)));
            // -1 in the components stands for "no colour". Saved as an ordinary number it could
            // come back as a real colour.
            root->key_colour[0] = root->key_colour[1] = root->key_colour[2] = -1;
        }
        std::string p = path("cut.qdl");
        write(p);
        fresh();
        floor_scene();
        auto *collection = read_back(p);
        // The document keeps a separate flag for whether the colour is in use, and this is what
        // lets the import restore -1 in place of a colour.
        EXPECT_EQ(collection->get(0)->getMap()->getFirstCutOutUsed(), row.used);
        tes_bb_mgr_import_all(collection);
        ASSERT_EQ(tes_bb_mgr_count(), 1);
        Shape s = shape_of(tes_bb_mgr_get_item_safe(0));
        EXPECT_EQ((std::array<int, 3>{s.cutouts[0], s.cutouts[1], s.cutouts[2]}), row.saved);
        fresh();
        floor_scene();
    }
}

// ---- Damaged documents -----------------------------------------------------------------------------

TEST_F(BillboardDocument, DamagedBillboardsFailTheOpenAndRepairableOnesAreRepaired) {
    // Opening is stricter than importing because the stored face and material numbers are used. A
    // billboard pointing at something that isn't its own fails the whole document, while a bad
    // scale, normal or turn flag is replaced by a usable value.
    Description d, tree;
    tree.behaviour = "multifaces";
    tree.faces = "2";
    // A document of two billboards: a person (item 0) and a two-faced tree (item 1).
    ASSERT_NE(place(d, 100, 0), nullptr);
    ASSERT_NE(place(tree, -100, 0, 100, 200, "tree"), nullptr);
    // Each damaged document is written from this scene with its change, then opened alone.
    auto damaged = [&](const char *name, const std::function<void(CQdlCollection<CQdlBillboard> *)> &change) {
        // The scene's own document manager is filled and changed, so the scene itself stays as it
        // was for the next file.
        CQdlMgr *manager = scene_root->document_manager->manager;
        // Fills the document from the scene again for each file, which keeps the damage of one row
        // out of the next.
        QdlSceneWriter(manager, scene_root).set_content();
        change(manager->getExtension(3)->getBillboards());
        std::string p = path(name) + ".qdl";
        CTesQdlFileStream stream(p.c_str(), 1);
        // Both the write and the commit are checked, because an incomplete file would also be
        // refused, but for the wrong reason.
        EXPECT_EQ(manager->write(&stream), 0);
        EXPECT_TRUE(stream.commit());
        return p;
    };
    using Items = CQdlCollection<CQdlBillboard>;
    // Each row breaks one rule: a quad's two faces belong to one billboard and one quad, the
    // material is the billboard's own, and the behaviour, quad count and face count agree.
    // "Shifted by one face" makes the tree's second quad begin on a face of its first.
    const struct {
        const char *name;
        std::function<void(Items *)> change;
    } refusals[] = {
        {"no quads", [](Items *c) { c->get(0)->getQuads()->remove(-1); }},
        {"first face -1", [](Items *c) { c->get(0)->getQuads()->get(0)->setFirstFace(-1); }},
        {"the floor's face", [](Items *c) { c->get(0)->getQuads()->get(0)->setFirstFace(0); }},
        {"a face of the other billboard",
         [](Items *c) { c->get(1)->getQuads()->get(0)->setFirstFace(c->get(0)->getQuads()->get(0)->getFirstFace()); }},
        {"shifted by one face",
         [](Items *c) { c->get(1)->getQuads()->get(1)->setFirstFace(c->get(1)->getQuads()->get(1)->getFirstFace() - 1); }},
        {"beyond the read", [](Items *c) { c->get(0)->getQuads()->get(0)->setFirstFace(1000); }},
        {"the floor's material", [](Items *c) { c->get(0)->setMaterial(0); }},
        {"material outside the table", [](Items *c) { c->get(0)->setMaterial(99); }},
        {"material -1", [](Items *c) { c->get(0)->setMaterial(-1); }},
        {"the other billboard's material", [](Items *c) { c->get(0)->setMaterial(c->get(1)->getMaterial()); }},
        {"behaviour 3", [](Items *c) { c->get(0)->getData()->setBehaviour(3); }},
        {"uniface with two quads", [](Items *c) { c->get(1)->getData()->setBehaviour(1); }},
        {"face count differs", [](Items *c) { c->get(0)->getData()->setFaceCount(3); }},
        {"twenty quads",
         [](Items *c) {
             // The tree has two quads, so 18 copies make 20. The face count is raised to match, so
             // the two numbers do not contradict each other.
             for (int i = 0; i < 18; ++i)
                 copy_quad(c->get(1)->getQuads(), 0);
             c->get(1)->getData()->setFaceCount(20);
         }},
    };
    // All files are written before the scene is emptied, since each is made from the two live
    // billboards. The names are kept in the order of the rows.
    std::vector<std::string> refused, repaired;
    for (const auto &row : refusals)
        refused.push_back(damaged(row.name, row.change));
    const struct {
        const char *name;
        std::function<void(Items *)> change;
        // Gets billboard 0. The row on the turn flag ignores it and looks up the tree as item 1.
        std::function<void(billboard *)> check;
    } repairs[] = {
        {"scale 0", [](Items *c) { c->get(0)->getData()->setScale(0); },
         [](billboard *bb) { EXPECT_EQ(bb->scale(), 1.0); }},
        {"scale not finite", [](Items *c) { c->get(0)->getData()->setScale(NAN); },
         [](billboard *bb) { EXPECT_EQ(bb->scale(), 1.0); }},
        {"normal zero", [](Items *c) { c->get(0)->getData()->setNormal({0, 0, 0}); },
         [](billboard *bb) {
             // A zero vector can't be scaled to length 1, so the normal has to be worked out from
             // something else, here the direction of the face.
             EXPECT_NEAR(bb->normal().vec3f_length(), 1.0f, 1e-5f);
             EXPECT_LT(bb->normal().z, -0.9f) << "the person's face, toward the camera at z = -600";
         }},
        {"turn flag of a multifaces", [](Items *c) { c->get(1)->getData()->setTurn(true); },
         [](billboard *) {
             billboard *tree_back = tes_bb_mgr_get_item_safe(1);
             EXPECT_FALSE(tree_back->is_uniface());
         }},
    };
    for (const auto &row : repairs)
        repaired.push_back(damaged(row.name, row.change));
    fresh();
    for (std::size_t i = 0; i < std::size(refusals); ++i) {
        SCOPED_TRACE(refusals[i].name);
        std::remove(error_log_path());
        EXPECT_FALSE(open(refused[i]));
        // Exactly one message for the whole document, however far the reading got. The log is
        // printed on failure to show what was reported instead.
        EXPECT_EQ(error_count(102), 1) << file_text(error_log_path());
        EXPECT_EQ(tes_bb_mgr_count(), 0);
        // A material still marked as a billboard's would show that the refused document was only
        // partly taken back.
        for (int m = 0; m < materials_count(); ++m)
            EXPECT_FALSE(material_flags(m) & material_flag_billboard) << m;
        fresh();
    }
    for (std::size_t i = 0; i < std::size(repairs); ++i) {
        const auto &row = repairs[i];
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(open(repaired[i]));
        // Both billboards must be there: a repair may not drop the damaged item.
        ASSERT_EQ(tes_bb_mgr_count(), 2);
        row.check(tes_bb_mgr_get_item_safe(0));
        fresh();
    }
}

// ---- Octree after a load -------------------------------------------------------------------------

TEST_F(BillboardDocument, ATurnedBillboardIsHitWhereItNowStands) {
    Description d;
    billboard *bb = place(d, 0, 0);
    ASSERT_NE(bb, nullptr);
    // Only a billboard with this flag is turned toward the camera, so without it the loaded face
    // would stay as saved.
    bb->set_uniface(true);
    // Saved facing camera A (from -z); the document's camera then looks from -x (camera B).
    CQdlMgr *manager = scene_root->document_manager->manager;
    QdlSceneWriter(manager, scene_root).set_content();
    CQdlCollection<CQdlCamera> *cameras = manager->getCameras();
    // With no camera in the document the loop below would change nothing, and the test would pass
    // or fail for the wrong reason.
    ASSERT_GE(cameras->count(), 1);
    // All cameras are moved, so it doesn't matter which of them becomes the active one when the
    // document is opened.
    for (int i = 0; i < cameras->count(); ++i) {
        cameras->get(i)->setEye({-600, 150, 0});
        cameras->get(i)->setTarget({0, 100, 0});
    }
    std::string p = path("turn.qdl");
    {
        // The inner block ends the stream's life before the file is opened for reading.
        CTesQdlFileStream stream(p.c_str(), 1);
        EXPECT_EQ(manager->write(&stream), 0);
        EXPECT_TRUE(stream.commit());
    }
    fresh();
    ASSERT_TRUE(open(p));
    ASSERT_EQ(tes_bb_mgr_count(), 1);
    billboard *back = tes_bb_mgr_get_item_safe(0);
    const BillboardFace &f = back->get_face(1);
    // Equal x at both ends of the bottom edge means the edge runs along z, which is square to a
    // view from -x. As saved, it ran along x.
    EXPECT_NEAR(f.p[0].x, f.p[1].x, 1e-2f) << "the face now lies across z";
    // A ray along +x through the face's centre meets it where it now stands.
    vec3f centre = (f.p[0] + f.p[2]) * 0.5f;
    ShadeContext c{};
    c.face = paged_ref_none_value;
    // The ray starts at x = -500, in front of the billboard near x = 0. A search structure built
    // before the turn would still hold the face edge-on to this ray and could miss it.
    const double origin[3] = {-500, centre.y, centre.z}, direction[3] = {1, 0, 0};
    for (int k = 0; k < 3; ++k)
        c.origin[k] = origin[k], c.direction[k] = direction[k];
    ASSERT_EQ(raycast_hit(&c, paged_ref_none_value), 1);
    int hit = scene_face_index_of(c.face);
    int first = mgr()->face_of_quad(back, 1);
    // The centre lies on the edge shared by the quad's two triangles, so rounding decides which of
    // them is reported.
    EXPECT_TRUE(hit == first || hit == first + 1) << hit;
}

// ---- Edits ---------------------------------------------------------------------------------------

class BillboardEdits : public BillboardTest {
  protected:
    // Puts the active camera at eye, looking at target, perspective or parallel.
    static void camera_at(const vec3f &eye, const vec3f &target, bool parallel) {
        const float e[3] = {eye.x, eye.y, eye.z}, t[3] = {target.x, target.y, target.z};
        for (int k = 0; k < 3; ++k)
            current_camera->eye[k] = e[k], current_camera->target[k] = t[k];
        // The view type is global, so TearDown sets it back to perspective for the tests that
        // follow.
        camera.view_type = parallel ? view_parallel : view_perspective;
    }
    // Returns copies, which stay as they were while the billboard is edited. Faces are numbered
    // from 1.
    static std::vector<BillboardFace> faces_of(const billboard *bb) {
        std::vector<BillboardFace> out;
        for (int i = 1; i <= bb->get_nb_faces(); ++i)
            out.push_back(bb->get_face(i));
        return out;
    }
    static void expect_faces(const std::vector<BillboardFace> &a, const std::vector<BillboardFace> &b, float e,
                             const std::string &what) {
        ASSERT_EQ(a.size(), b.size()) << what;
        for (std::size_t i = 0; i < a.size(); ++i)
            for (int k = 0; k < 4; ++k)
                expect_near(a[i].p[k], b[i].p[k], e, what);
    }
    // Null when the tree doesn't start with a map. The result must be fetched again after an edit
    // that adds or removes maps, as the root can change.
    static PropMapping *root_of(const billboard *bb) {
        PropNode *n = material_tree(mgr()->material_of(bb));
        return n && n->kind == 'm' ? static_cast<PropMapping *>(n) : nullptr;
    }
    // Counts the maps from the root down and ends at the first child that is missing or not a map.
    // The tests expect one map for each face.
    static int chain(const billboard *bb) {
        int n = 0;
        for (PropMapping *m = root_of(bb); m; m = m->child && m->child->kind == 'm' ? static_cast<PropMapping *>(m->child) : nullptr)
            ++n;
        return n;
    }
    void TearDown() override {
        camera.view_type = view_perspective;
        BillboardTest::TearDown();
    }
};

// The angle is read against the viewer: a billboard placed toward a view reads 0 from that view,
// whichever way the view looks, and modif_angle then get_angle gives the angle back.
TEST_F(BillboardEdits, AnglesReadAndSetAgainstTheView) {
    Description upright, flat, tree;
    flat.behaviour = "flat";
    tree.behaviour = "multifaces";
    tree.faces = "3";
    const Description *kinds[] = {&upright, &flat, &tree};
    for (bool parallel : {false, true})
        for (int degrees : {0, 90, 180, 270})
            for (const Description *d : kinds) {
                SCOPED_TRACE(std::to_string(degrees) + (parallel ? " parallel " : " perspective ") + d->behaviour);
                double a = degrees * 0.017453292519943295;
                // Puts the eye on a circle of radius 600 around the billboard: 0 degrees gives (0,
                // 150, -600) and 90 gives (-600, 150, 0).
                vec3f p{0, 0, 0}, eye{(float)(-600 * std::sin(a)), 150, (float)(-600 * std::cos(a))};
                camera_at(eye, {0, 100, 0}, parallel);
                // In a parallel view all lines of sight run from eye to target, while in
                // perspective the line runs from the eye to the billboard. At 0 degrees that is
                // (0, -50, 600) against (0, -150, 600).
                vec3f view = parallel ? vec3f{0, 100, 0} - eye : p - eye;
                bool is_flat = d->behaviour == "flat";
                // A flat picture hangs upright, so the view's height is dropped and its direction
                // reversed: (0, -150, 600) becomes (0, 0, -1). The others stand on the floor and
                // take its upward normal.
                vec3f n = is_flat ? bb_normalize(vec3f{-view.x, 0, -view.z}) : vec3f{0, 1, 0};
                billboard *bb = billboard_create_from_file(billboard_file(*d).c_str(), mgr());
                ASSERT_NE(bb, nullptr);
                mgr()->add_entry(bb);
                bb->place(is_flat ? vec3f{0, 150, 0} : p, n, view, false, false);
                double got = bb->get_angle();
                // An angle just below 360 is as close to 0 as one just above it, so 359.98 counts
                // as 0.02 off.
                EXPECT_LT(std::min(got, 360 - got), 0.05) << got;
                std::vector<BillboardFace> before = faces_of(bb);
                bb->modif_angle((float)bb->get_angle());
                expect_faces(before, faces_of(bb), 1e-2f, "modif_angle (get_angle ()) keeps the faces");
                bb->modif_angle(75);
                EXPECT_NEAR(bb->get_angle(), 75, 0.05);
                // Each of the 24 combinations starts with an empty manager, so an earlier
                // billboard can't influence the next.
                mgr()->delete_billboard(bb, false);
                ASSERT_EQ(tes_bb_mgr_count(), 0);
            }
}

// The steps build on one another: each edit starts from the state the previous one left, and the
// face total taken at the start is the reference for all of them.
TEST_F(BillboardEdits, ScaleFacesAndBehaviour) {
    Description tree;
    tree.behaviour = "multifaces";
    tree.faces = "4";
    billboard *bb = place(tree);
    ASSERT_NE(bb, nullptr);
    int faces = scene_root->faces.count;
    // Scale: height and width double about the bottom middle, and come back.
    std::vector<BillboardFace> before = faces_of(bb);
    double h = bb->height(), w = bb->width();
    bb->modif_scale(2.0);
    // The tolerance grows with the size, so the check is equally strict for large and small
    // billboards.
    EXPECT_NEAR(bb->height(), 2 * h, 1e-5 * h);
    EXPECT_NEAR(bb->width(), 2 * w, 1e-5 * w);
    const BillboardFace &big = bb->get_face(1);
    EXPECT_NEAR((big.p[3] - big.p[0]).vec3f_length(), 2 * h, 1e-3);
    // The middle of P0 and P1 is the point on the floor. It must stay put, or a scaled billboard
    // would sink or float.
    expect_near((big.p[0] + big.p[1]) * 0.5f, (before[0].p[0] + before[0].p[1]) * 0.5f, 1e-3f, "bottom middle");
    bb->modif_scale(1.0);
    expect_faces(before, faces_of(bb), 1e-3f, "scale 1 restores");
    // Four faces, to uniface and back: four again, with their quads and maps.
    bb->modif_behavior(bb_behaviour_uniface, false);
    EXPECT_EQ(bb->get_nb_faces(), 1);
    EXPECT_EQ(mgr()->quad_count(bb), 1);
    EXPECT_EQ(chain(bb), 1);
    // Three of the four quads are gone, at two scene faces each.
    EXPECT_EQ(scene_root->faces.count, faces - 6);
    bb->modif_behavior(bb_behaviour_multifaces, false);
    EXPECT_EQ(bb->get_nb_faces(), 4);
    EXPECT_EQ(mgr()->quad_count(bb), 4);
    EXPECT_EQ(chain(bb), 4);
    EXPECT_EQ(scene_root->faces.count, faces);
    // Three faces to one: the former quads 2 and 3 go, quad 1 keeps its faces.
    bb->modif_nb_faces(3);
    int first = mgr()->face_of_quad(bb, 1);
    // Quads are taken from the end, so the first one keeps its place in the face list and numbers
    // held elsewhere for it stay valid.
    bb->modif_nb_faces(1);
    EXPECT_EQ(mgr()->quad_count(bb), 1);
    EXPECT_EQ(mgr()->face_of_quad(bb, 1), first);
    EXPECT_EQ(chain(bb), 1);
    EXPECT_EQ(scene_root->faces.count, faces - 6);
    const BillboardFace &f = bb->get_face(1);
    PropMapping *map = root_of(bb);
    vec3f centre = (f.p[0] + f.p[1] + f.p[2] + f.p[3]) * 0.25f;
    // The map has to be centred on the remaining face. One still placed for three faces would show
    // the picture shifted or turned.
    expect_near({(float)map->origin[0], (float)map->origin[1], (float)map->origin[2]}, centre, 1e-3f, "map origin");
    vec3f u{(float)map->axis_u[0], (float)map->axis_u[1], (float)map->axis_u[2]};
    expect_near(u, bb_normalize(f.p[1] - f.p[0]), 1e-4f, "U along p1 - p0");
    // The scene's geometry where the manager says: quad 1's corners are the face's.
    expect_near(position_of(scene_vertex_index_of(face(first)->vertices[1])), f.p[1], 1e-3f, "quad 1 in the scene");
    // 20 faces would make a document that cannot open again.
    std::vector<BillboardFace> one = faces_of(bb);
    EXPECT_THROW(bb->modif_nb_faces(20), std::runtime_error);
    EXPECT_THROW(bb->modif_nb_faces(0), std::runtime_error);
    // A tolerance of 0 demands the very same values: the count has to be checked before anything
    // is changed.
    expect_faces(one, faces_of(bb), 0, "a refused count changes nothing");
    EXPECT_EQ(mgr()->quad_count(bb), 1);
}

TEST_F(BillboardEdits, SetUnifaceTurnsTowardTheView) {
    Description d;
    billboard *bb = place(d);
    ASSERT_NE(bb, nullptr);
    // The camera moves to the side after the placing, so the billboard must really turn when the
    // flag is set.
    camera_at({-600, 150, 0}, {0, 100, 0}, false);
    bb->set_uniface(true);
    EXPECT_TRUE(bb->is_uniface());
    const BillboardFace &f = bb->get_face(1);
    vec3f across = bb_normalize(f.p[1] - f.p[0]);
    // The bottom edge has to run along the right-hand vector of the line from the eye to the
    // billboard, which makes the face square to that line.
    expect_near(across, bb_right_vector(bb->position() - vec3f{-600, 150, 0}), 1e-4f, "faces the eye");
    int first = mgr()->face_of_quad(bb, 1);
    expect_near(position_of(scene_vertex_index_of(face(first)->vertices[1])), f.p[1], 1e-3f, "quads updated");
    EXPECT_EQ(rayscene_ready(), 1) << "the scene was refreshed";
    bb->set_uniface(false);
    EXPECT_FALSE(bb->is_uniface());
}

// ---- Maps and photo settings ---------------------------------------------------------------------

TEST_F(BillboardEdits, MapCountsCopyTheTopMapAndRemoveTheLowest) {
    Description d;
    billboard *bb = place(d);
    ASSERT_NE(bb, nullptr);
    PropMapping *root = root_of(bb);
    const Texture *t = texture_record(root->texture);
    ASSERT_NE(t, nullptr);
    // Reference count before the edit. Each map using the texture holds one reference, so the
    // count shows copies that took none and removals that gave none back.
    int refs = t->refs;
    mgr()->modif_nb_maps(bb, 1, 3);
    ASSERT_EQ(chain(bb), 3);
    EXPECT_EQ(t->refs, refs + 2);
    PropMapping *top = root_of(bb), *middle = static_cast<PropMapping *>(top->child);
    for (PropMapping *m : {top, middle}) {
        // Works on copies, so clearing the links for the comparison leaves the live chain alone.
        // The mip chain is cleared too, so it may differ between maps.
        PropMapping a = *m, b = *root;
        a.child = b.child = nullptr;
        a.mip_chain = b.mip_chain = nullptr;
        // Compares all bytes, including any padding, so it holds only if the map was copied as a
        // block.
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "differs only in its child link";
    }
    // New maps go on top of the chain, and the former root ends up as the lowest.
    EXPECT_EQ(middle->child, root);
    mgr()->modif_nb_maps(bb, 3, 1);
    EXPECT_EQ(chain(bb), 1);
    // From here on `root` and `middle` point to removed maps and must not be used.
    EXPECT_EQ(root_of(bb), top) << "the top stays, the lowest two go";
    EXPECT_EQ(t->refs, refs);
    EXPECT_THROW(mgr()->modif_nb_maps(bb, 1, 21), std::runtime_error);
    EXPECT_THROW(mgr()->modif_nb_quads(bb, 0, 1), std::runtime_error);
}

TEST_F(BillboardEdits, PhotoSettingsChangeEveryMapAndReadTheRoot) {
    Description tree;
    tree.behaviour = "multifaces";
    tree.faces = "2";
    billboard *bb = place(tree);
    ASSERT_NE(bb, nullptr);
    int m = mgr()->material_of(bb);
    material_select(m);
    auto maps = [&] {
        std::vector<PropMapping *> out;
        // Reads child->kind without a null check, so each chain must end in a node that is not a
        // map. It is walked again on every call.
        for (PropMapping *p = root_of(bb); p; p = p->child->kind == 'm' ? static_cast<PropMapping *>(p->child) : nullptr)
            out.push_back(p);
        return out;
    };
    ASSERT_EQ(maps().size(), 2u);
    // The order of the rows counts. The flags go from 0x21 to 0x221 when 0x200 is added and to
    // 0x220 when 0x01 is cleared; likewise luminosity 1 must switch off the diffuse channel that
    // the row before switched on.
    const struct {
        const char *name;
        std::function<void()> set;
        std::function<double()> get;
        double want;
        std::function<bool(const PropMapping *)> on_each;
    } rows[] = {
        {"luminosity 2", [&] { set_luminosity(bb, 2); }, [&] { return luminosity(bb); }, 2,
         [](const PropMapping *p) { return (p->surface.channels & surface_channel_diffuse) && p->map_colour[1] == 2; }},
        {"luminosity 1", [&] { set_luminosity(bb, 1); }, [&] { return luminosity(bb); }, 1,
         [](const PropMapping *p) { return !(p->surface.channels & surface_channel_diffuse); }},
        {"specular 80", [&] { set_specular(bb, 80); }, [&] { return specular(bb); }, 80,
         [](const PropMapping *p) { return (p->surface.channels & surface_channel_specular) && p->surface.specular[2] == 80; }},
        {"exponent 12.5", [&] { set_exponent(bb, 12.5); }, [&] { return exponent(bb); }, 12.5,
         [](const PropMapping *p) { return p->surface.spec_exponent == 12.5; }},
        {"reflection 100", [&] { set_reflection(bb, 100); }, [&] { return reflection(bb); }, 100,
         [](const PropMapping *p) { return (p->surface.channels & surface_channel_reflection) != 0; }},
        {"reflection 0", [&] { set_reflection(bb, 0); }, [&] { return reflection(bb); }, 0,
         [](const PropMapping *p) { return !(p->surface.channels & surface_channel_reflection); }},
        {"flags replaced", [&] { set_map_flags(bb, 0x21, true, false); }, [&] { return map_flags(bb); }, 0x21,
         [](const PropMapping *p) { return p->map_flags == 0x21; }},
        {"flags added", [&] { set_map_flags(bb, 0x200, false, true); }, [&] { return map_flags(bb); }, 0x221,
         [](const PropMapping *p) { return p->map_flags == 0x221; }},
        {"flags cleared", [&] { set_map_flags(bb, 0x01, false, false); }, [&] { return map_flags(bb); }, 0x220,
         [](const PropMapping *p) { return p->map_flags == 0x220; }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        int calls = material_changed_calls;
        row.set();
        EXPECT_EQ(row.get(), row.want);
        for (const PropMapping *p : maps())
            EXPECT_TRUE(row.on_each(p));
        // One notice for each setting, not one for each of the two maps.
        EXPECT_EQ(material_changed_calls, calls + 1);
        // Reflection is also marked on the material itself, apart from the channel in each map.
        if (std::string(row.name) == "reflection 100") {
            EXPECT_TRUE(material_flags(m) & material_flag_reflective);
        }
    }
    // A tree whose root is a leaf: the failure values, and setters that do nothing.
    PropNode *saved = material_tree(m);
    PropNode *leaf = proptree_new_node('e');
    // The old tree has to survive being replaced, since it is put back at the end.
    material_set_tree(m, leaf);
    set_luminosity(bb, 50);
    EXPECT_EQ(luminosity(bb), -1);
    EXPECT_EQ(specular(bb), -1);
    EXPECT_EQ(reflection(bb), -1);
    EXPECT_EQ(exponent(bb), -1.0);
    // Flags fail with 0 and not -1, which as a set of bits would read as every flag being on.
    EXPECT_EQ(map_flags(bb), 0);
    // The maps go back before the leaf is freed, so the material never points to a freed node.
    material_set_tree(m, saved);
    proptree_node_free(leaf);
}

} // namespace
