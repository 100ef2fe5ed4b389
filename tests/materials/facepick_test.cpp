// Face picking on small scenes of known faces: the growth rules (a faceted cylinder, a box, two
// materials side by side), the work-list growth against a pass-by-pass oracle, the moves, new
// materials, removals and their undo (with the faces' material numbers read back while a
// removal can be undone), and, on the preview fixture's scene, the checkerboard highlight with
// its linked-sample rules and the Ctrl press, all through window 9 of the shipped interface.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "app/controls.h"
#include "app/event_turn.h"
#include "app/itf_reader.h"
#include "app/itf_window.h"
#include "app/menu.h"
#include "app/respack.h"
#include "app/status.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "core/utf8.h"
#include "editors/light_table.h"
#include "editors/shadow_maps.h"
#include "library/browser.h"
#include "materials/facepick.h"
#include "materials/material_table.h"
#include "materials/edit_node.h"
#include "materials/proptree.h"
#include "platform/answers.h"
#include "platform/display.h"
#include "platform/files.h"
#include "preview/picking.h"
#include "preview/preview_draw.h"
#include "preview/preview_refresh.h"
#include "preview/preview_window.h"
#include "preview/samples.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"
#include "tests/preview/preview_fixture.h"

namespace {

// The menu number of the undo command. Setup disables it, so finding it enabled later proves that
// the panel did it.
constexpr int command_undo = 20;

// Looks the face up afresh from its index, so callers keep indices, not pointers, across calls
// that add faces. The index must be below faces().
SceneFace *face(int f) {
    return (SceneFace *)paged_array_resolve(&scene_root->faces, face_ref_from_index(f)).address;
}

// Reads the live count, so it grows when a test adds a shape. Tests that need the earlier count
// must store it first.
int faces() { return scene_root->faces.count; }

// The material number of every face of a saved document, as qdltool reads them.
std::vector<int> saved_face_materials(const std::string &path) {
    // The vector stays empty when the tool can't be started, so the caller has to compare its size
    // with the face count before indexing it.
    std::vector<int> out;
    FILE *p = ::popen((TESSARINE_BUILD_DIR "/tools/qdltool dump " + path + " --geometry").c_str(), "r");
    char line[512];
    while (p && std::fgets(line, sizeof line, p)) {
        // The text searched for is 11 characters long, so the number starts at m + 11: "face 7,
        // material 3" gives 3. Lines that don't begin with "face " are skipped even if they
        // mention a material.
        const char *m = std::strstr(line, ", material ");
        if (std::strncmp(line, "face ", 5) == 0 && m)
            out.push_back(std::atoi(m + 11));
    }
    if (p)
        ::pclose(p);
    return out;
}

// Builds small scenes by hand and drives the panel through its functions. Vertices, faces and
// materials are appended, so their numbers follow the order of the building calls, and the tests
// rely on that.
class FacepickTest : public PreviewTest {
  protected:
    // The program folder is set before the folders and resources that are looked up after it. A
    // failed ASSERT here ends the setup, and the test body is then not run.
    void SetUp() override {
        PreviewTest::SetUp();
        plat_set_program_folder(TESSARINE_SOURCE_DIR);
        dirs_folders = DirsFolders{};
        dirs_init();
        respack_load();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        ASSERT_EQ(itf_load(0), 1);
        // Makes the numbering of new materials independent of earlier tests: the first one made
        // after this gets the suffix 2.
        facepick_name_counter_reset();
        facepick_set_mode(1);
        status_line_reset();
        menu_enable(command_undo, 0);
    }
    void TearDown() override {
        // The panel is closed while the scene it works on still exists; the base teardown comes
        // last.
        facepick_close();
        // A test that stops at a failed ASSERT may leave Shift or Ctrl down. Both are released,
        // and the events drained, so that the next test starts with no key held.
        plat_inject_key(SDLK_LSHIFT, 0, false);
        plat_inject_key(SDLK_LCTRL, 0, false);
        drain();
        // Spare 2 is the slot that the removal test expects to be empty once the panel has closed.
        // A test that ends before that must not leave a tree in it.
        material_spare_free(2);
        // Nothing of this test's trees, which the teardown frees, stays in the editing context.
        proptree_backup_drop();
        edit_tree = edit_node = nullptr;
        tool_current_set(-1);
        PreviewTest::TearDown();
    }
    // The count before the addition is the index of the new entry. The entry has to exist before
    // its tree and name can be set.
    static int add_material(const char *name) {
        int m = materials_count();
        materials_add(1);
        material_set_tree(m, proptree_new_node('e'));
        material_set_name(m, name);
        return m;
    }
    // Returns the index of the vertex just appended, which is always the last one.
    static int vertex(double x, double y, double z) {
        double p[3] = {x, y, z};
        scene_vertex_append(p);
        return scene_root->vertices.count - 1;
    }
    // Splits the quad along the diagonal from a to c, so the corners must be given in order around
    // its edge. The two faces get consecutive numbers: quad k of a shape starting at face f is
    // faces f + 2k and f + 2k + 1.
    static void quad(int m, int a, int b, int c, int d) {
        scene_add_triangle(m, a, b, c, false);
        scene_add_triangle(m, a, c, d, false);
    }
    // An open cylinder of n facets around the y axis, two triangles each, sharing its vertices.
    static void cylinder(int m, int n) {
        // Vertices are numbered from here, so the shape can be added to a scene that already has
        // some. Facet edge i has its lower vertex at first + 2i and its upper one at first + 2i +
        // 1.
        int first = scene_root->vertices.count;
        for (int i = 0; i < n; ++i) {
            double a = 2 * M_PI * i / n;
            vertex(100 * std::cos(a), 0, 100 * std::sin(a));
            vertex(100 * std::cos(a), 100, 100 * std::sin(a));
        }
        for (int i = 0; i < n; ++i) {
            // The last facet wraps to the first edge: with 45 facets, i = 44 gives j = 0. Reusing
            // those vertices closes the ring, which matters because growth passes only between
            // faces that share a vertex.
            int j = (i + 1) % n;
            quad(m, first + 2 * i, first + 2 * i + 1, first + 2 * j + 1, first + 2 * j);
        }
    }
    // Makes 8 vertices of its own and 12 faces. Two boxes placed side by side therefore coincide
    // in position along their common side but don't use the same vertex numbers.
    static void box(int m, double x0) {
        // The bits of the corner number choose its position: bit 0 is x, bit 1 is y and bit 2 is
        // z. Corner 5 is thus at (x0 + 50, 0, 50).
        int v[8];
        for (int i = 0; i < 8; ++i)
            v[i] = vertex(x0 + (i & 1 ? 50 : 0), i & 2 ? 50 : 0, i & 4 ? 50 : 0);
        // Opposite sides come in pairs: z = 0 and z = 50, then y = 0 and y = 50, then x = 0 and x
        // = 50. The first four faces of a box are therefore its two z sides.
        const int q[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (const auto &f : q)
            quad(m, v[f[0]], v[f[1]], v[f[2]], v[f[3]]);
    }
    // Call this after the scene is built, because the panel picks only among the faces that
    // existed when it opened. A failed ASSERT here leaves this helper alone, and the calling test
    // carries on.
    static void open_panel() {
        facepick_open();
        ASSERT_EQ(facepick_view().open, 1);
        ASSERT_NE(itf_window_handle(9), nullptr);
    }
    // Asks about the faces present now, including those added since the panel opened, so a wrongly
    // picked newcomer would show up in the set.
    static std::set<int> picked() {
        std::set<int> s;
        for (int f = 0; f < faces(); ++f)
            if (facepick_is_picked(f))
                s.insert(f);
        return s;
    }
    // The set is ordered, so its first element is the lowest face number of the material. Callers
    // that take *begin() need the material to have at least one face.
    static std::set<int> faces_of(int m) {
        std::set<int> s;
        for (int f = 0; f < faces(); ++f)
            if (face(f)->material == m)
                s.insert(f);
        return s;
    }
    // The oracle of region growth: repeated passes over the whole pick set, as first described.
    static std::set<int> grown_by_passes(int seed, double t) {
        // Growth stays within the material of the seed, whichever neighbour a later step starts
        // from.
        int m = face(seed)->material;
        std::set<int> pick{seed}, expanded;
        for (bool added = true; added;) {
            added = false;
            // A copy fixes the members of this pass. Faces added during it are expanded in the
            // next one, and the loop ends after a pass that adds nothing.
            std::vector<int> members(pick.begin(), pick.end());
            for (int f : members) {
                if (expanded.count(f))
                    continue;
                // Each face is expanded once. Its neighbours depend only on its own normal and
                // vertices, so a second look could add nothing.
                expanded.insert(f);
                // Neighbours are compared with the face being expanded, not with the seed. That is
                // how a pick can follow a curve: steps of 8 degrees go right round a cylinder.
                const float *n = face(f)->normal;
                for (int g = 0; g < faces(); ++g) {
                    const SceneFace *o = face(g);
                    bool shares = false;
                    for (PagedRef a : face(f)->vertices)
                        for (PagedRef b : o->vertices)
                            shares |= a == b;
                    // The absolute value below makes opposite normals count as parallel. With t =
                    // 0 the angle no longer matters, and growth covers whatever is connected in
                    // the material.
                    double d = (double)o->normal[0] * n[0] + (double)o->normal[1] * n[1] + (double)o->normal[2] * n[2];
                    if (g != f && shares && o->material == m && std::fabs(d) >= t && pick.insert(g).second)
                        added = true;
                }
            }
        }
        return pick;
    }
};

TEST_F(FacepickTest, GrowthRulesPickWhatEachModeNames) {
    // The cylinder takes faces 0 to 89 and the box faces 90 to 101. Neighbouring facets meet at 8
    // degrees, whose cosine of about 0.9903 just passes the 0.99 threshold, so mode 1 should
    // collect the whole ring.
    int a = add_material("A"), b = add_material("B");
    cylinder(a, 45); // 8 degrees between neighbouring facets
    int box_first = faces();
    box(b, 300);
    struct Case {
        const char *what;
        int mode, seed;
        std::set<int> expected;
    };
    std::set<int> cylinder_faces = faces_of(a), box_faces = faces_of(b);
    // Triangles 2 and 3 of the box are the face of normal -z; 0, 1 its opposite of normal +z.
    std::set<int> both_z{box_first, box_first + 1, box_first + 2, box_first + 3};
    const Case cases[] = {
        {"mode 1 around the faceted cylinder", 1, 0, cylinder_faces},
        {"mode 2 on the box: the clicked face and the faces of normal n and -n", 2, box_first + 2, both_z},
        {"mode 3 over the connected box", 3, box_first, box_faces},
        {"mode 4: the whole material", 4, box_first + 5, box_faces},
    };
    for (const Case &c : cases) {
        // The panel is opened and closed for each case, so a pick from one mode can't add to the
        // result of the next.
        open_panel();
        facepick_set_mode(c.mode);
        facepick_pick_face(c.seed);
        EXPECT_EQ(picked(), c.expected) << c.what;
        EXPECT_EQ(facepick_view().picked_count, (int)c.expected.size()) << c.what;
        facepick_close();
    }
}

TEST_F(FacepickTest, ADragOverTwoMaterialsPicksOnlyTheFirstAndBillboardFacesAreRefused) {
    // A and B touch at x = 50, so only the material rule can keep B out of the pick.
    int a = add_material("A"), b = add_material("B"), bb = add_material("Billboard");
    material_set_flags(bb, material_flag_billboard);
    box(a, 0);
    box(b, 50); // side by side
    box(bb, 200);
    open_panel();
    // Mode 4 would take the whole box if the face were accepted, so a count of 0 shows that the
    // refusal comes before any growth. The picked material stays at -1, leaving the next pick free
    // to set it.
    facepick_set_mode(4);
    facepick_pick_face(*faces_of(bb).begin());
    EXPECT_EQ(facepick_view().picked_count, 0);
    EXPECT_EQ(facepick_view().picked_material, -1);
    EXPECT_STREQ(status_line().text, msg_text_b2(28));
    facepick_set_mode(1);
    // Picking the faces one after another stands for a drag. The first face accepted fixes the
    // material, and the later faces of B are then ignored without disturbing the pick.
    for (int f : faces_of(a))
        facepick_pick_face(f);
    for (int f : faces_of(b))
        facepick_pick_face(f);
    EXPECT_EQ(picked(), faces_of(a));
    EXPECT_EQ(facepick_view().picked_material, a);
}

TEST_F(FacepickTest, WorkListGrowthEqualsThePassByPassOracle) {
    // The scene has 40 cylinder faces and two boxes of 12. Seed faces() - 13 is face 51, the last
    // of A's box, on the side x = 350 where B's box begins.
    int a = add_material("A"), b = add_material("B");
    cylinder(a, 20); // 18 degrees: mode 1 stops at each facet, mode 3 goes round
    box(a, 300);
    box(b, 350);
    // The cosine of 18 degrees is about 0.951. At 0.99 a cylinder seed keeps just its 2 coplanar
    // triangles, while at 0.95 it gets all 40.
    for (double t : {0.99, 0.0, 0.95}) {
        for (int seed : {0, 7, faces() - 13}) {
            open_panel();
            facepick_set_mode(t == 0.0 ? 3 : 1);
            facepick_pick_face(seed);
            // No mode is set up for 0.95 here, so that threshold is checked only through the
            // direct call further down.
            if (t != 0.95) {
                EXPECT_EQ(picked(), grown_by_passes(seed, t)) << "threshold " << t << ", seed " << seed;
            }
            facepick_close();
            // This call runs with the panel closed and gives only the number of faces reached, so
            // it is compared with the size of the oracle's set.
            EXPECT_EQ(facepick_grow_from(seed, t), (int)grown_by_passes(seed, t).size()) << t << " " << seed;
        }
    }
}

TEST_F(FacepickTest, FacesMadeAfterTheOpeningAreIgnored) {
    int a = add_material("A");
    box(a, 0);
    open_panel();
    // The first box gives 12 faces and the later one raises the total to 24. Both use material A,
    // so picking the whole material must give 12, not 24.
    int before = faces();
    box(a, 100); // as an import or a drop while the panel is open
    facepick_set_mode(4);
    facepick_pick_face(faces() - 1); // beyond the sets: nothing
    EXPECT_EQ(facepick_view().picked_count, 0);
    facepick_pick_face(0);
    EXPECT_EQ(facepick_view().picked_count, before);
    for (int f = before; f < faces(); ++f)
        EXPECT_FALSE(facepick_is_picked(f));
}

TEST_F(FacepickTest, MoveAndClearUndoToggle) {
    int a = add_material("A"), b = add_material("B");
    box(a, 0);
    box(b, 100);
    std::set<int> of_a = faces_of(a);
    open_panel();
    // The current material is the target of a move. It is selected first, so the refusal below can
    // only come from the empty pick.
    material_select(b);
    facepick_move();
    EXPECT_STREQ(status_line().text, msg_text_hint(4)) << "nothing picked";
    facepick_set_mode(2);
    // Mode 2 takes the clicked side and the opposite one, two triangles each, hence the 4 faces
    // expected.
    facepick_pick_face(0);
    std::set<int> pick = picked();
    ASSERT_EQ(pick.size(), 4u);
    material_select(a);
    facepick_move();
    EXPECT_STREQ(status_line().text, msg_text_b2(9)) << "into the picked material";
    EXPECT_EQ(faces_of(a), of_a);

    // A light's map with its cells' materials noted: the move makes its lookups read the faces.
    ShadowBuffer &map = LightTable[0].shadow_buffer;
    // The notes are made before the move, and their presence is asserted, so that finding them
    // gone afterwards means the move dropped them.
    shadow_buffer_alloc(&map, 16, 16);
    shadow_buffer_note_materials(&map);
    ASSERT_NE(map.materials, nullptr);
    material_select(b);
    facepick_move();
    EXPECT_EQ(map.materials, nullptr) << "the map's noted materials are forgotten";
    shadow_buffer_free(&map);
    for (int f : pick)
        EXPECT_EQ(face(f)->material, b) << f;
    // Of A's 12 faces, 4 have moved: 12 - 4 = 8 stay and B has 12 + 4 = 16. The use counts must
    // follow the faces' own numbers.
    EXPECT_EQ(material_use_count(a), 8);
    EXPECT_EQ(material_use_count(b), 16);
    EXPECT_EQ(facepick_view().undo_state, 3);
    EXPECT_TRUE(cmd_is_enabled(command_undo));
    // The undo is a toggle: one call takes the move back and makes A current again, and the next
    // repeats the move.
    facepick_undo();
    EXPECT_EQ(faces_of(a), of_a) << "back in their material";
    EXPECT_EQ(material_current_index(), a);
    facepick_undo();
    for (int f : pick)
        EXPECT_EQ(face(f)->material, b) << "moved again: " << f;
    EXPECT_EQ(material_use_count(b), 16);

    // The move stands again at this point, so the whole of material A is the 8 faces left in it.
    facepick_set_mode(4);
    facepick_pick_face(*faces_of(a).begin());
    EXPECT_EQ(facepick_view().picked_count, 8);
    facepick_clear();
    EXPECT_EQ(facepick_view().picked_count, 0);
    // The state tells which way the next undo goes: 4 after a clear, 5 once the clear is undone,
    // then 4 again.
    EXPECT_EQ(facepick_view().undo_state, 4);
    facepick_undo();
    EXPECT_EQ(facepick_view().picked_count, 8) << "the clear undone";
    EXPECT_EQ(facepick_view().undo_state, 5);
    facepick_undo();
    EXPECT_EQ(facepick_view().picked_count, 0) << "cleared again";
    EXPECT_EQ(facepick_view().undo_state, 4);
}

TEST_F(FacepickTest, NewMaterialsAreNamedInSequenceAndCutOnACharacter) {
    int a = add_material("A");
    box(a, 0);
    open_panel();
    // A is entry 0, so the two new materials are entries 1 and 2. The later one becomes current,
    // and it alone goes when the undo is called.
    facepick_new_material();
    facepick_new_material();
    ASSERT_EQ(materials_count(), 3);
    std::string base = msg_text(52);
    EXPECT_EQ(std::string(material_name(1)), base + "2");
    EXPECT_EQ(std::string(material_name(2)), base + "3");
    EXPECT_DOUBLE_EQ(material_smooth_cos(2), 0.4);
    EXPECT_EQ(material_current_index(), 2);
    EXPECT_EQ(facepick_view().undo_state, 1);
    facepick_undo(); // the new material goes again
    EXPECT_EQ(materials_count(), 2);
    EXPECT_EQ(facepick_view().undo_state, 2);

    // A long name in two-byte characters keeps at most 31 bytes, cut between characters.
    const char **list = msg_block(0);
    // The catalogue entry is replaced only for this one call and put back at once, because later
    // code reads the same table.
    const char *kept = list[52];
    // Twenty two-byte characters make 40 bytes. A plain cut at 31 bytes would keep 15 characters
    // and half of the sixteenth, which the validity check below would reject.
    list[52] = "éééééééééééééééééééé";
    facepick_new_material();
    list[52] = kept;
    const char *name = material_name(materials_count() - 1);
    EXPECT_LE(std::strlen(name), 31u);
    EXPECT_TRUE(utf8_valid(name)) << name;
}

TEST_F(FacepickTest, NoNewMaterialAtTheTableLimit) {
    // The table starts empty, so this fills it to 65534 entries. The box can use material 0, the
    // first of them.
    materials_add(65534);
    box(0, 0);
    open_panel();
    facepick_new_material();
    EXPECT_EQ(materials_count(), 65534);
}

// While a removal can be undone the faces of later materials already carry their new numbers, so
// a document written in between names the right materials; the undo gives the old numbers back.
TEST_F(FacepickTest, RemovalRenumbersAtOnceAndTheUndoGivesTheNumbersBack) {
    // The indices are A = 0, Empty = 1 and C = 2. Removing Empty moves C down to 1, which is the
    // number its faces must then carry.
    int a = add_material("A"), empty = add_material("Empty"), c = add_material("C");
    box(a, 0);
    box(c, 100);
    std::set<int> of_c = faces_of(c);
    open_panel();
    // A material still in use is refused, so the count stays at 3 and an error message is shown.
    material_select(a);
    facepick_remove();
    EXPECT_EQ(materials_count(), 3) << "material A has faces";
    EXPECT_STREQ(status_line().text, msg_text_error(16));

    material_select(empty);
    facepick_remove();
    ASSERT_EQ(materials_count(), 2);
    for (int f : of_c) {
        ASSERT_EQ(face(f)->material, 1) << f;
        EXPECT_STREQ(material_name(face(f)->material), "C");
    }
    EXPECT_EQ(facepick_view().undo_state, 2);
    // A document saved now, read back by qdltool, names the same materials.
    // In the process's own home, so that no other run's file makes the chooser ask to replace it.
    std::string path = std::string(std::getenv("HOME")) + "/facepick_removal.qdl";
    std::remove(path.c_str());
    // The answer is queued before the save, which takes its path from there instead of waiting for
    // a user.
    plat_answer_push(path);
    ASSERT_TRUE(document_save(1));
    std::vector<int> saved = saved_face_materials(path);
    // Equal sizes are required before the loop, since it indexes the saved list by face number.
    ASSERT_EQ((int)saved.size(), faces());
    for (int f = 0; f < faces(); ++f)
        EXPECT_EQ(saved[(std::size_t)f], face(f)->material) << "saved face " << f;
    std::remove(path.c_str());
    // The undo puts Empty back at its old index 1 and makes it current, so C's faces return from 1
    // to 2.
    facepick_undo();
    ASSERT_EQ(materials_count(), 3);
    EXPECT_STREQ(material_name(empty), "Empty");
    EXPECT_EQ(material_current_index(), empty);
    for (int f : of_c)
        EXPECT_EQ(face(f)->material, c) << f;

    // Removed again and the panel closed: the removal is final and nothing is left to undo.
    facepick_undo();
    ASSERT_EQ(materials_count(), 2);
    // Closing gives up the chance to undo: the command is disabled and the spare's tree is gone.
    // C's faces keep number 1, and its use count is found there.
    facepick_close();
    EXPECT_FALSE(cmd_is_enabled(command_undo));
    EXPECT_EQ(material_table.spares[2].tree, nullptr);
    for (int f : of_c)
        EXPECT_STREQ(material_name(face(f)->material), "C");
    EXPECT_EQ(material_use_count(1), (int)of_c.size());
}

// ---- On the preview -------------------------------------------------------------------------------

class FacepickPreviewTest : public FacepickTest {
  protected:
    // The base setup comes first, then the scene, then the preview of it. The picture is drawn and
    // the events drained so that the tests find samples and pixels ready.
    void SetUp() override {
        FacepickTest::SetUp();
        build_scene();
        preview_at(64, 48);
        settle_idle();
        preview_window_draw(preview_window_record);
        drain();
    }
    static std::vector<std::uint32_t> window_pixels() {
        std::vector<std::uint32_t> out((std::size_t)(preview_width * preview_height));
        // EXPECT is used because a fatal assertion can't stand in a function that returns a value.
        EXPECT_TRUE(plat_read_surface(preview_window_record->handle, PlatRect{0, 0, preview_width, preview_height},
                                      out.data()));
        // The top byte is dropped, so comparisons see only the colour.
        for (std::uint32_t &p : out)
            p &= 0xFFFFFF;
        return out;
    }
    // Pixels of window row y (preview line H - 1 - y) shown black or white as the checkerboard
    // asks, and those that break it.
    static void checker_counts(const std::vector<std::uint32_t> &px, int m, int *right, int *wrong) {
        *right = *wrong = 0;
        for (int line = 0; line < preview_height; ++line)
            for (int x = 0; x < preview_width; ++x) {
                // Pixels with no sample, or with one of another material, count neither as right
                // nor as wrong.
                const PreviewSample *s = preview_sample_of_pixel(x, line);
                if (!s || s->material != m)
                    continue;
                std::uint32_t want = (line + x) % 2 == 0 ? 0xFFFFFFu : 0u;
                (px[(std::size_t)(preview_height - 1 - line) * preview_width + x] == want ? *right : *wrong) += 1;
            }
    }
    // Works in two steps, from preview pixel to window position and then to the screen position
    // that pointer injection takes. The first conversion changes its arguments in place.
    static PlatPoint screen_of_pixel(int x, int line) {
        int wx = x, wy = line;
        preview_to_window_xy(&wx, &wy);
        return plat_client_to_screen(preview_window_record->handle, {wx, wy});
    }
};

TEST_F(FacepickPreviewTest, WholeMaterialShowsACheckerboardAndClearRestoresThePicture) {
    // Taken before the panel opens, so it holds the picture without highlight that the clear must
    // restore pixel for pixel.
    std::vector<std::uint32_t> before = window_pixels();
    open_panel();
    facepick_set_mode(4);
    facepick_pick_face(*faces_of(fixture_cube).begin());
    int right = 0, wrong = 0;
    checker_counts(window_pixels(), fixture_cube, &right, &wrong);
    // The lower bound keeps the check for no wrong pixels from passing on a material that is
    // hardly visible.
    EXPECT_GT(right, 50);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(facepick_highlighted_lines(), 0);
    facepick_clear();
    EXPECT_EQ(window_pixels(), before) << "the lines drawn again from the store";
    facepick_undo();
    checker_counts(window_pixels(), fixture_cube, &right, &wrong);
    EXPECT_GT(right, 50) << "the highlight restored";
}

// The floor is picked whole; one floor pixel is given a sample of an unpicked face, so that only
// its linked sample (a picked floor face) can make it count: the first with Shift unless flag
// 0x04, the second with Ctrl unless flag 0x08.
TEST_F(FacepickPreviewTest, LinkedSamplesCountWithShiftOrCtrl) {
    open_panel();
    facepick_set_mode(4);
    facepick_pick_face(*faces_of(fixture_floor).begin());
    // The search stays 4 pixels clear of the borders. The break leaves only the inner loop, and
    // the condition x < 0 then ends the outer one.
    int x = -1, line = -1;
    for (int l = 4; l < preview_height - 4 && x < 0; ++l)
        for (int c = 4; c < preview_width - 4; ++c)
            if (const PreviewSample *s = preview_sample_of_pixel(c, l); s && s->material == fixture_floor) {
                x = c, line = l;
                break;
            }
    ASSERT_GE(x, 0);
    PreviewSample *s = preview_sample_of_pixel(x, line);
    // The original sample is copied before it is changed, so the test can put it back at the end.
    PreviewSample kept = *s;
    PagedRef linked;
    PreviewSample *l = preview_sample_new(&linked);
    s = preview_sample_of_pixel(x, line); // the pool may have moved
    // The linked sample lies on a picked floor face, while the pixel's own sample gets a face of
    // the mirror. Its material field stays the floor's; only its face is unpicked.
    l->material = fixture_floor;
    l->face = face_ref_from_index(*faces_of(fixture_floor).begin());
    s->face = face_ref_from_index(*faces_of(fixture_mirror).begin());
    struct Case {
        const char *what;
        bool first, second;
        std::uint8_t flags;
        int key;
        bool counts;
    } cases[] = {
        {"no key", true, true, 0, 0, false},
        {"Shift, first linked sample", true, false, 0, SDLK_LSHIFT, true},
        {"Shift, first linked sample with flag 0x04", true, false, sample_flag_transmission_out, SDLK_LSHIFT, false},
        {"Shift, only a second linked sample", false, true, 0, SDLK_LSHIFT, false},
        {"Ctrl, second linked sample", false, true, 0, SDLK_LCTRL, true},
        {"Ctrl, second linked sample with flag 0x08", false, true, sample_flag_reflection_out, SDLK_LCTRL, false},
        {"Ctrl, only a first linked sample", true, false, 0, SDLK_LCTRL, false},
    };
    std::uint32_t want = (line + x) % 2 == 0 ? 0xFFFFFFu : 0u;
    for (const Case &c : cases) {
        // The first linked sample goes in the transmission link and the second in the reflection
        // link. A link that is left out gets the none value.
        s->transmission = c.first ? linked : paged_ref_none_value;
        s->reflection = c.second ? linked : paged_ref_none_value;
        s->flags = c.flags;
        // Without this redraw, a highlight left by the case before would still be on the pixel and
        // be taken for this one's.
        preview_window_draw(preview_window_record); // the stored picture back
        drain();
        if (c.key)
            plat_inject_key(c.key, c.key == SDLK_LSHIFT ? KMOD_LSHIFT : KMOD_LCTRL, true);
        // The key event has to be handled before the redraw, which depends on the key being held.
        drain();
        facepick_redraw();
        std::vector<std::uint32_t> px = window_pixels();
        // A case that must not count shows the stored colour, so this comparison needs that colour
        // to differ from the pure black or white wanted here.
        EXPECT_EQ(px[(std::size_t)(preview_height - 1 - line) * preview_width + x] == want, c.counts) << c.what;
        if (c.key)
            plat_inject_key(c.key, 0, false);
        drain();
    }
    *s = kept;
}

TEST_F(FacepickPreviewTest, ACtrlPressMakesTheMaterialCurrentAndPicksNothing) {
    // The floor is made current first, so that ending with the cube current can only be due to the
    // press.
    material_select(fixture_floor);
    open_panel();
    int x = -1, line = -1;
    for (int l = 4; l < preview_height - 4 && x < 0; ++l)
        for (int c = 4; c < preview_width - 4; ++c)
            if (const PreviewSample *s = preview_sample_of_pixel(c, l); s && s->material == fixture_cube) {
                x = c, line = l;
                break;
            }
    ASSERT_GE(x, 0);
    PlatPoint p = screen_of_pixel(x, line);
    plat_inject_key(SDLK_LCTRL, KMOD_LCTRL, true);
    drain();
    plat_inject_pointer(p.x, p.y);
    plat_inject_button(true);
    // Several turns of the event loop let the press be handled before the release is injected.
    for (int i = 0; i < 4; ++i)
        ctl_event_loop();
    plat_inject_button(false);
    for (int i = 0; i < 4; ++i)
        ctl_event_loop();
    // Ctrl must be up, and its release handled, before the plain press below. The pointer hasn't
    // moved, so that press lands on the same cube pixel.
    plat_inject_key(SDLK_LCTRL, 0, false);
    drain();
    EXPECT_EQ(material_current_index(), fixture_cube);
    EXPECT_EQ(facepick_view().picked_count, 0);

    // A plain press on the cube picks by the mode.
    facepick_set_mode(4);
    plat_inject_button(true);
    for (int i = 0; i < 4; ++i)
        ctl_event_loop();
    plat_inject_button(false);
    for (int i = 0; i < 4; ++i)
        ctl_event_loop();
    EXPECT_EQ(facepick_view().picked_count, (int)faces_of(fixture_cube).size());
}

// A drag from the floor over the cube, through the platform's injection: only floor faces.
TEST_F(FacepickPreviewTest, ADragOverTwoMaterialsPicksOnlyTheFirstMaterialTouched) {
    open_panel();
    facepick_set_mode(1);
    auto pixel_of = [](int m, int *x, int *line) {
        for (int l = 4; l < preview_height - 4; ++l)
            for (int c = 4; c < preview_width - 4; ++c)
                if (const PreviewSample *s = preview_sample_of_pixel(c, l); s && s->material == m) {
                    *x = c, *line = l;
                    return true;
                }
        return false;
    };
    int fx = 0, fl = 0, cx = 0, cl = 0;
    ASSERT_TRUE(pixel_of(fixture_floor, &fx, &fl));
    ASSERT_TRUE(pixel_of(fixture_cube, &cx, &cl));
    PlatPoint from = screen_of_pixel(fx, fl), to = screen_of_pixel(cx, cl);
    plat_inject_pointer(from.x, from.y);
    plat_inject_button(true);
    for (int i = 0; i < 4; ++i)
        ctl_event_loop();
    // The pointer goes in eight equal steps and ends exactly on the cube pixel at k = 8.
    // Multiplying before dividing keeps the steps apart: over 20 pixels, k = 3 gives 60 / 8 = 7.
    for (int k = 1; k <= 8; ++k) {
        plat_inject_pointer(from.x + (to.x - from.x) * k / 8, from.y + (to.y - from.y) * k / 8);
        for (int i = 0; i < 2; ++i)
            ctl_event_loop();
    }
    plat_inject_button(false);
    for (int i = 0; i < 4; ++i)
        ctl_event_loop();
    EXPECT_EQ(facepick_view().picked_material, fixture_floor);
    // An empty pick would pass the loop below without checking anything.
    ASSERT_GT(facepick_view().picked_count, 0);
    for (int f : picked())
        EXPECT_EQ(face(f)->material, fixture_floor) << f;
}

TEST_F(FacepickPreviewTest, OpeningAndClosingThirtyTimesLeavesNothingBehind) {
    // The counts are taken before the first opening and compared after thirty rounds, so even one
    // control or freeze level left by each round would show.
    int controls = ctl_live_count(), freeze = browser_freeze_depth();
    for (int i = 0; i < 30; ++i) {
        facepick_open();
        facepick_close();
    }
    EXPECT_EQ(ctl_live_count(), controls);
    EXPECT_EQ(browser_freeze_depth(), freeze);
    EXPECT_EQ(itf_window_handle(9), nullptr);
    EXPECT_EQ(current_panel_id, 0);
    for (int mode = 1; mode <= 4; ++mode)
        EXPECT_EQ(toggle_find(4000, mode), nullptr) << "the radio group's toggle " << mode;
}

} // namespace
