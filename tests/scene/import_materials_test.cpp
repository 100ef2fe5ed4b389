// The import host's materials: 'shad' and 'mate', their names and flags, and the shading records
// of a 'mate' tree with their limits, sent through plug_command inside an import.
#include <cmath>

#include "materials/proptree.h"
#include "scene/geometry.h"
#include "scene/import_materials.h"
#include "tests/scene/import_fixture.h"

namespace {

using ImportMaterialsTest = ImportTest;

// Turns nested shading records into materials and compares the host's property trees with them.
// The builders make a leaf, a map and the material record around them, linked by plain pointers;
// tree_of_new_material sends the whole and hands back the root node the host built. Tests then
// check a node's kind letter ('e' leaf, 'm' map, 't' turbulence, 'c' solid) and follow its
// children. An import must be open before anything is sent.
plug_shade_leaf leaf_rec(int grey) {
    plug_shade_leaf l{};
    l.type = PLUG_SHADE_LEAF;
    l.diffuse[0] = l.diffuse[1] = l.diffuse[2] = (uint8_t)grey;
    l.spec_exponent = 6;
    l.refraction_index = 1;
    l.sixth_exponent = 1;
    return l;
}

// The path has a folder part so that its splitting can be tested, and the map lies along the first
// two axes with a size of 100 each way. A null child is allowed; the host puts a leaf there.
plug_shade_map map_rec(const void *child) {
    plug_shade_map m{};
    m.type = PLUG_SHADE_MAP;
    std::strcpy(m.path, "maps/brick.tga");
    m.size_u = m.size_v = 100;
    m.axis_u[0] = 1;
    m.axis_v[1] = 1;
    m.refraction_index = 1;
    m.sixth_exponent = 1;
    m.spec_exponent = 6;
    m.colour_weight = 1;
    m.base[0] = 200;
    m.child = child;
    return m;
}

// The smoothing cosine and the texture scale are unlike zero and each other, so a test can tell
// that each reached its own place.
plug_material_record mate_rec(const void *root) {
    plug_material_record m{};
    m.smooth_cos = 0.5;
    m.texture_scale = 2;
    m.root = root;
    return m;
}

// Compares the count before and after, and gives null if nothing was added; otherwise the tree of
// an older material could be taken for the new one. The node belongs to the material table, not to
// the caller.
PropNode *tree_of_new_material(const void *root) {
    plug_material_record m = mate_rec(root);
    int before = materials_count();
    ImportTest::send(PLUG_CMD_MATERIAL, &m);
    return materials_count() > before ? material_tree(materials_count() - 1) : nullptr;
}

TEST_F(ImportMaterialsTest, SurfaceAndMaterialRecordsMakeNamedMaterials) {
    ASSERT_EQ(plug_import_begin(), 0);
    plug_surface_record s{};
    s.diffuse[0] = 255;
    s.spec_exponent = 6, s.refraction_index = 1, s.sixth_exponent = 1;
    send(PLUG_CMD_SURFACE, &s);
    send(PLUG_CMD_SURFACE, &s);
    ASSERT_EQ(materials_count(), 2);
    // A name is the general text 52 followed by the table index plus one, and the count runs on
    // across both kinds of command: the third material, sent as 'mate', gets 3.
    EXPECT_EQ(std::string(material_name(0)), std::string(msg_text(52)) + "1");
    EXPECT_EQ(std::string(material_name(1)), std::string(msg_text(52)) + "2");
    auto *leaf = static_cast<PropLeaf *>(material_tree(0));
    ASSERT_EQ(leaf->kind, 'e');
    EXPECT_EQ(leaf->surface.diffuse[0], 255);
    // Comparing with the whole mask demands all of its bits, not just one of them.
    EXPECT_EQ(leaf->surface.channels & surface_channel_diffuse, surface_channel_diffuse);

    plug_shade_leaf l = leaf_rec(50);
    plug_material_record m = mate_rec(&l);
    // The two low bits, 1 and 2, ask for a hidden material that casts no shadow.
    m.flags = 3;
    send(PLUG_CMD_MATERIAL, &m);
    ASSERT_EQ(materials_count(), 3);
    EXPECT_EQ(material_flags(2) & (material_flag_hidden | material_flag_no_shadow),
              material_flag_hidden | material_flag_no_shadow);
    EXPECT_EQ(std::string(material_name(2)), std::string(msg_text(52)) + "3");
    EXPECT_EQ(material_smooth_cos(2), 0.5);
    EXPECT_EQ(material_texture_scale(2), 2);
    EXPECT_EQ(material_use_count(2), 0);

    // Only a bare file name is kept. A folder part or a leading dot empties the name and counts as
    // one refusal, but the material itself is still made, which is why the last index can be read
    // below.
    struct Case {
        const char *file;
        const char *kept;
    } files[] = {{"b.sdr", "b.sdr"}, {"../b.sdr", ""}, {".hidden", ""}, {"a/b.sdr", ""}};
    for (const Case &c : files) {
        int refusals = import_state.refusals;
        plug_material_record f = mate_rec(&l);
        std::strcpy(f.shader_file, c.file);
        send(PLUG_CMD_MATERIAL, &f);
        EXPECT_STREQ(material_shader_file(materials_count() - 1), c.kept) << c.file;
        EXPECT_EQ(import_state.refusals, refusals + (c.kept[0] ? 0 : 1)) << c.file;
    }
    plug_import_end();
}

TEST_F(ImportMaterialsTest, MapRecordsTakeTheirProjectionFlagsAndTexture) {
    ASSERT_EQ(plug_import_begin(), 0);
    // The record's numbers are translated, not copied: 8 becomes 16 and 64 becomes 32. Both 16 and
    // 3 become 8, and only the parallel flag keeps them apart.
    struct Case {
        int projection;
        int expected;
        bool parallel_only;
    } cases[] = {{16, 8, true}, {3, 8, false}, {64, 32, false}, {4, 4, false}, {8, 16, false}};
    plug_shade_leaf l = leaf_rec(90);
    for (const Case &c : cases) {
        plug_shade_map r = map_rec(&l);
        r.projection = (uint8_t)c.projection;
        auto *m = static_cast<PropMapping *>(tree_of_new_material(&r));
        ASSERT_EQ(m->kind, 'm');
        EXPECT_EQ(m->projection, c.expected) << c.projection;
        EXPECT_EQ((m->map_flags & map_flag_parallel_only) != 0, c.parallel_only) << c.projection;
        EXPECT_EQ(m->map_flags & map_flag_unregistered, map_flag_unregistered);
        EXPECT_EQ(m->child->kind, 'e');
    }
    // Five maps with the same path make five entries; a reference is not shared.
    EXPECT_EQ(texture_refs.count, 5);
    EXPECT_STREQ(texture_refs.refs[0].name, "brick.tga");
    EXPECT_STREQ(texture_refs.refs[0].path, "maps");

    plug_shade_map white = map_rec(nullptr);
    // Full white transmission is what marks the map as relief only.
    white.transmission[0] = white.transmission[1] = white.transmission[2] = 255;
    // Bit 1 repeats the map along u, and 0x10 asks for it to be fitted to the material, seen below
    // as fit_to_material.
    white.repeat_bits = 1 | 0x10;
    white.gap_u = 7;
    white.colour_weight = 0.5;
    auto *m = static_cast<PropMapping *>(tree_of_new_material(&white));
    EXPECT_EQ(m->map_flags & map_flag_relief_only, map_flag_relief_only);
    EXPECT_EQ(m->map_flags & map_flag_repeat_u, map_flag_repeat_u);
    EXPECT_EQ(m->gap_u, 7);
    EXPECT_EQ(m->fit_to_material, 1);
    // Half the weight gives 63.5 + 100 = 163.5, cut to 163.
    EXPECT_EQ(m->surface.diffuse[0], (int)(0.5 * 127 + 0.5 * 200)); // blended toward grey
    EXPECT_EQ(m->child->kind, 'e');
    plug_import_end();
}

TEST_F(ImportMaterialsTest, TreeRecordsWithMissingChildrenOrBadTablesGetLeaves) {
    ASSERT_EQ(plug_import_begin(), 0);
    // The child pointer stays null, and the host fills it with its default leaf: diffuse 100,
    // specular 160.
    plug_shade_turbulence t{};
    t.type = PLUG_SHADE_TURBULENCE;
    auto *turb = static_cast<PropTurbulence *>(tree_of_new_material(&t));
    ASSERT_EQ(turb->kind, 't');
    auto *def = static_cast<PropLeaf *>(turb->child);
    EXPECT_EQ(def->surface.diffuse[0], 100);
    EXPECT_EQ(def->surface.specular[0], 160);

    // A solid's two missing children differ: the first becomes a black leaf, the second the
    // default one with 100.
    plug_shade_solid solid{};
    solid.type = PLUG_SHADE_SOLID;
    auto *c = static_cast<PropSolid *>(tree_of_new_material(&solid));
    ASSERT_EQ(c->kind, 'c');
    EXPECT_EQ(static_cast<PropLeaf *>(c->child)->surface.diffuse[0], 0);
    EXPECT_EQ(static_cast<PropLeaf *>(c->child2)->surface.diffuse[0], 100);

    // A child of unknown type is not treated like a missing one: here the first child also gets
    // the default 100, not black.
    std::uint8_t unknown[48] = {5};
    plug_shade_solid two = solid;
    two.child = unknown;
    two.child2 = unknown;
    std::remove(error_log_path());
    auto *c2 = static_cast<PropSolid *>(tree_of_new_material(&two));
    EXPECT_EQ(static_cast<PropLeaf *>(c2->child)->surface.diffuse[0], 100);
    EXPECT_EQ(static_cast<PropLeaf *>(c2->child2)->surface.diffuse[0], 100);
    std::string err = msg_format_error(23, materials_count() - 1);
    std::string log = log_text();
    // The first and last find agree only if the line occurs once, though two children were bad.
    // They would agree as well if it were absent, which the next check rules out.
    EXPECT_EQ(log.find(err), log.rfind(err));
    EXPECT_NE(log.find(err), std::string::npos);

    int refusals = import_state.refusals;
    plug_shade_map loop = map_rec(nullptr);
    // The record is its own child, so following it would never end. The host stops after
    // import_tree_depth_max maps, closes the tree with a default leaf and counts one refusal.
    loop.child = &loop;
    PropNode *node = tree_of_new_material(&loop);
    int depth = 0;
    while (node && node->kind == 'm')
        node = static_cast<PropMapping *>(node)->child, ++depth;
    EXPECT_EQ(depth, import_tree_depth_max);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(static_cast<PropLeaf *>(node)->surface.diffuse[0], 100);
    EXPECT_EQ(import_state.refusals, refusals + 1);

    plug_shade_turbulence huge{};
    huge.type = PLUG_SHADE_TURBULENCE;
    // The table claims a thousand million entries and has one. The count must be refused before
    // the table is read, and a leaf takes the place of the whole node.
    huge.table_count = 1000000000;
    static const double one = 1;
    huge.table = &one;
    PropNode *h = tree_of_new_material(&huge);
    EXPECT_EQ(h->kind, 'e');
    EXPECT_EQ(import_state.refusals, refusals + 2);
    plug_import_end();
}

TEST_F(ImportMaterialsTest, AMapAskingToBeFittedIsCentredAndSizedOnItsMaterialsBox) {
    ASSERT_EQ(plug_import_begin(), 0);
    plug_shade_map r = map_rec(nullptr);
    r.repeat_bits = 0x10;
    // The node is fetched while the material is the newest one and read again after the import,
    // when the fitting has changed it.
    auto *m = static_cast<PropMapping *>(tree_of_new_material(&r));
    ASSERT_NE(m, nullptr);
    plug_box_record box{};
    box.a[0] = 200, box.b[1] = 100, box.c[2] = 50; // the program's box: x 0..200, y 0..50, z 0..100
    send(PLUG_CMD_BOX, &box);
    // The box arrives after its material, so the map is checked only once the import has ended and
    // all the geometry is known.
    plug_import_end();
    // Axes (1, 0, 0) and (0, 1, 0) become (-1, 0, 0) and (0, 0, -1): the map lies in x-z.
    EXPECT_DOUBLE_EQ(m->origin[0], 100);
    // The centre is taken in the map's own plane: x and z move to 100 and 50, while y stays 0
    // although the box reaches up to 50.
    EXPECT_DOUBLE_EQ(m->origin[1], 0);
    EXPECT_DOUBLE_EQ(m->origin[2], 50);
    // The sizes follow the box along the map's axes, 200 in x and 100 in z, in place of the 100
    // and 100 that were sent.
    EXPECT_DOUBLE_EQ(m->size_u, 200);
    EXPECT_DOUBLE_EQ(m->size_v, 100);
    EXPECT_DOUBLE_EQ(m->gap_u_saved, 200); // no gap: the size is the reference gap
    EXPECT_DOUBLE_EQ(m->gap_v_saved, 100);
}

TEST_F(ImportMaterialsTest, AFullMaterialTableIgnoresNewMaterials) {
    // The table is filled before the import begins, so both commands below meet it full and must
    // leave the count unchanged.
    ASSERT_EQ(materials_add(0xFFFE), 0xFFFE);
    ASSERT_EQ(plug_import_begin(), 0);
    plug_surface_record s{};
    s.refraction_index = 1;
    send(PLUG_CMD_SURFACE, &s);
    plug_shade_leaf l = leaf_rec(1);
    plug_material_record m = mate_rec(&l);
    send(PLUG_CMD_MATERIAL, &m);
    EXPECT_EQ(materials_count(), 0xFFFE);
    plug_import_end();
}

} // namespace
