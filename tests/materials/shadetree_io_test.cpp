// The shading-tree text: the reader's line grammars as a table of cases, the writer against a
// golden text with every node kind and map flag, a write-read round trip, the picture-name pass
// and the surface normalisation with its summary.
#include <cmath>
#include <functional>

#include "tests/materials/shader_fixture.h"

namespace {

using ShadeTreeIO = ShaderTest;

// Serves as the child that closes a map or solid line. It is black in all four colours, with
// exponent 6 and index 1, so it adds no channel of its own to a case.
const char *const plain_leaf = "e 0 0 0  0 0 0  0 0 0  0 0 0  6 1\n";

// folder_part goes straight after the picture name and cutout into the key-colour field, the two
// places where the grammar varies. The other fields stay fixed, so a failing map case points at
// one of those two. A leaf follows because a map needs a child.
std::string map_line(const std::string &folder_part, const std::string &cutout) {
    return "m \"wood.tga\" " + folder_part + " 0 0 0  0 0 1  1 0 0  0 1 0  0 100 50 0  0.5 0.5  N N " + cutout +
           "  N N  P N  127 127 127  0 0 0  0 0 0  0 0 0  6\n" + plain_leaf;
}

// The axes have lengths 2, 3 and 4 and the second cell is 0, so one line exercises both
// normalising and the guard against dividing by zero. Two leaves follow, one for each subtree of a
// solid.
std::string solid_line(const std::string &tail) {
    return "c 0 0 0  2 0 0  0 3 0  0 0 4  10 0 20  0.5 0.5 0.5" + tail + "\n" + plain_leaf + plain_leaf;
}

// Every number gets a blank in front, so the result can be joined directly to a keyword: "
// Boolean" + floats(75, 1) ends in 75 values running from 1 to 75.
std::string floats(int n, double first) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += ' ';
        s += std::to_string(first + i);
    }
    return s;
}

// These three casts give null for a null node or another kind, so a check can also use them to
// prove which kind the reader built.
PropLeaf *as_leaf(PropNode *n) { return n && n->kind == 'e' ? static_cast<PropLeaf *>(n) : nullptr; }
PropSolid *as_solid(PropNode *n) { return n && n->kind == 'c' ? static_cast<PropSolid *>(n) : nullptr; }
PropMapping *as_map(PropNode *n) { return n && n->kind == 'm' ? static_cast<PropMapping *>(n) : nullptr; }

struct ReadCase {
    const char *name;
    std::string text;
    // Receives the root of the tree just read. The loop in the test keeps ownership and frees the
    // tree after the check returns.
    std::function<void(PropNode *)> check;
};

TEST_F(ShadeTreeIO, ReadsEachLineGrammar) {
    const ReadCase cases[] = {
        {"leaf without the angle group", "e 10 20 30  40 50 60  70 80 90  100 110 120  12 1.25\n",
         [](PropNode *n) {
             Surface &s = as_leaf(n)->surface;
             // The four colour triples come in the order diffuse, specular, reflection,
             // transmission, so index 2 of the first is 30 and index 0 of the fourth is 100.
             EXPECT_EQ(s.diffuse[2], 30);
             EXPECT_EQ(s.transmission[0], 100);
             EXPECT_EQ(s.spec_exponent, 12);
             EXPECT_EQ(s.refraction_index, 1.25);
             EXPECT_EQ(s.angle_colour[0] + s.angle_colour[1] + s.angle_colour[2], 0);
             EXPECT_EQ(s.angle_exponent, 0);
         }},
        {"leaf with the angle group and a comment after it", "e 1 1 1 2 2 2 3 3 3 4 4 4 6 1 9 8 7 2.5 # w and x absent\n",
         [](PropNode *n) {
             Surface &s = as_leaf(n)->surface;
             EXPECT_EQ(s.angle_colour[0], 9);
             EXPECT_EQ(s.angle_exponent, 2.5);
         }},
        {"colours 1, 1.0, 0.5, -3", "e 1 1.0 0.5  -3 0 0  0 0 0  0 0 0  6 1\n",
         [](PropNode *n) {
             Surface &s = as_leaf(n)->surface;
             // A number without a decimal point is taken as a channel value, so 1 stays 1. With a
             // point it is a fraction of 255: 1.0 gives 255 and 0.5 gives 127.5, cut to 127. The
             // negative value ends at 0.
             EXPECT_EQ(s.diffuse[0], 1);
             EXPECT_EQ(s.diffuse[1], 255);
             EXPECT_EQ(s.diffuse[2], 127);
             EXPECT_EQ(s.specular[0], 0);
         }},
        {"refraction 2.5", "e 0 0 0  0 0 0  0 0 0  200 200 200  6 2.5\n",
         [](PropNode *n) {
             Surface &s = as_leaf(n)->surface;
             // An index of 2.5 is replaced by the neutral 1.0, so the surface counts as
             // transmitting but not as refracting, even though its transmission colour is well
             // above black.
             EXPECT_EQ(s.refraction_index, 1.0);
             EXPECT_EQ(s.channels & surface_channel_refraction, 0);
             EXPECT_EQ(surface_summary_scene.refracts, 0);
             EXPECT_EQ(surface_summary_scene.transmits, 1);
         }},
        {"refraction 1.5 with transmission", "e 0 0 0  0 0 0  0 0 0  200 200 200  6 1.5\n",
         [](PropNode *n) {
             Surface &s = as_leaf(n)->surface;
             // Equality on the whole mask also proves that the black colours set no bit and that
             // an exponent of 6 alone does not switch specular on.
             EXPECT_EQ(s.channels, surface_channel_transmission | surface_channel_refraction);
             EXPECT_DOUBLE_EQ(s.inv_refraction_index, 1 / 1.5);
             EXPECT_EQ(surface_summary_scene.refracts, 1);
         }},
        {"Smoothed without tables", solid_line(" Smoothed"),
         [](PropNode *n) {
             PropSolid *c = as_solid(n);
             // The keyword alone turns smoothing on and leaves the tables null. The evaluation
             // must therefore cope with a smooth solid that has no profile values.
             EXPECT_EQ(c->smooth, 1);
             EXPECT_EQ(c->profile_u.values, nullptr);
             EXPECT_EQ(c->pattern_flags, 0);
         }},
        {"Smoothed -1", solid_line(" Smoothed -1"),
         [](PropNode *n) {
             // The -1 stands in the place of the tables and means that none follow. It must not be
             // stored as a profile value.
             EXPECT_EQ(as_solid(n)->smooth, 1);
             EXPECT_EQ(as_solid(n)->profile_w.values, nullptr);
         }},
        {"Boolean with 75 floats", solid_line(" Boolean" + floats(75, 1)),
         [](PropNode *n) {
             // The tables are kept although the solid is not smooth: having profiles and being
             // smooth are independent.
             PropSolid *c = as_solid(n);
             EXPECT_EQ(c->smooth, 0);
             // The 75 numbers are dealt out in runs of 25: 1 to 25 for u, 26 to 50 for v, 51 to 75
             // for w. The ASSERT leaves only this lambda, before a short table could be indexed.
             for (PropProfile *p : {&c->profile_u, &c->profile_v, &c->profile_w})
                 ASSERT_EQ(p->count, 25);
             EXPECT_EQ(c->profile_u.values[0], 1);
             EXPECT_EQ(c->profile_v.values[0], 26);
             EXPECT_EQ(c->profile_w.values[24], 75);
         }},
        {"S without tables", solid_line(" S"),
         [](PropNode *n) {
             EXPECT_EQ(as_solid(n)->pattern_flags, 1);
             EXPECT_EQ(as_solid(n)->shape, 0);
         }},
        {"S b", solid_line(" S b"),
         [](PropNode *n) {
             // As two words, S sets the pattern flag and b selects shape 1. Run together they
             // match neither, as the next case shows, and the unknown word is passed over without
             // a log entry.
             EXPECT_EQ(as_solid(n)->pattern_flags, 1);
             EXPECT_EQ(as_solid(n)->shape, 1);
         }},
        {"Sb is an unknown word", solid_line(" Sb"),
         [](PropNode *n) {
             EXPECT_EQ(as_solid(n)->pattern_flags, 0);
             EXPECT_EQ(as_solid(n)->shape, 0);
         }},
        {"solid frame", solid_line(" y"),
         [](PropNode *n) {
             PropSolid *c = as_solid(n);
             EXPECT_EQ(c->shape, 2);
             EXPECT_EQ(c->axis_u[0], 1); // normalised
             EXPECT_EQ(c->axis_w[2], 1);
             // The frequency is the reciprocal of the cell size, 1 / 10 here. For the zero cell in
             // the next line no division takes place.
             EXPECT_EQ(c->freq[0], 0.1);
             EXPECT_EQ(c->freq[1], 0); // a zero cell stays 0
             // The third cell is 20 long and the centre comes out at its middle, 10.
             EXPECT_EQ(c->centre[2], 10);
             EXPECT_NE(as_leaf(c->child), nullptr);
             EXPECT_NE(as_leaf(c->child2), nullptr);
         }},
        {"T with one colour", map_line("", "T 10 20 30"),
         [](PropNode *n) {
             PropMapping *m = as_map(n);
             // The mask 0xE00 keeps bits 0x200, 0x400 and 0x800, so the comparison also fails when
             // one of the other key flags is set by mistake.
             EXPECT_EQ(m->map_flags & 0xE00, map_flag_key_colour);
             // With a single colour the second key colour is filled with the same values, so code
             // that reads key_colour2 finds 30 here and not a leftover 0.
             EXPECT_EQ(m->key_colour2[2], 30);
         }},
        {"T with two colours", map_line("", "T 10 20 30 40 50 60"),
         [](PropNode *n) {
             PropMapping *m = as_map(n);
             // A second triple turns on both the second colour and the range flag. The C form
             // further down sets the range without key_colour2, so the two spellings can be told
             // apart after reading.
             EXPECT_EQ(m->map_flags & 0xE00, map_flag_key_colour | map_flag_key_colour2 | map_flag_key_range);
             EXPECT_EQ(m->key_colour2[0], 40);
         }},
        {"map with an empty quoted folder", map_line("\"\" 3", "N"),
         [](PropNode *n) {
             PropMapping *m = as_map(n);
             const Texture *t = texture_record(m->texture);
             ASSERT_NE(t, nullptr);
             EXPECT_STREQ(t->folder_path, "");
             EXPECT_EQ(t->folder_volume, 3);
         }},
        {"map with a folder of the original platform", map_line("\"C:\\tex\" 2", "N"),
         [](PropNode *n) {
             const Texture *t = texture_record(as_map(n)->texture);
             ASSERT_NE(t, nullptr);
             // The drive letter goes, backslashes become slashes and a closing slash is added, so
             // C:\tex turns into /tex/.
             EXPECT_STREQ(t->folder_path, "/tex/");
         }},
        {"map without a folder", map_line("", "C 1 2 3 Y 4 5 6 N Y"),
         [](PropNode *n) {
             PropMapping *m = as_map(n);
             EXPECT_EQ(m->map_flags & 0xE00, map_flag_key_colour | map_flag_key_range);
             EXPECT_EQ(m->key_colour2[1], 5);
             EXPECT_EQ(texture_refs.count, 1);
             // Without a folder in the line the reference is recorded with volume -1, which
             // differs from any number a line in this table gives.
             EXPECT_EQ(texture_refs.refs[0].volume, -1);
             // Both bits are masked in, so this proves that the map is an own map and also that
             // the unregistered bit is clear.
             EXPECT_EQ(m->map_flags & (map_flag_own | map_flag_unregistered), map_flag_own); // resolved
             EXPECT_EQ(m->inv_size_v, 1 / 50.0);
             EXPECT_EQ(m->projection, 8);
             EXPECT_EQ(m->map_flags & map_flag_u_as_stored, map_flag_u_as_stored);
             EXPECT_EQ(m->map_flags & (map_flag_v_mirrored | map_flag_parallel_only | map_flag_relief_only), 0u);
         }},
        {"unknown letter x", "x 5 6 7  0 0 0  0 0 0  0 0 0  6 1\n",
         [](PropNode *n) { EXPECT_EQ(as_leaf(n)->surface.diffuse[0], 5); }},
        {"last line without its line end", "e 1 2 3  0 0 0  0 0 0  0 0 0  6 1.5",
         [](PropNode *n) { EXPECT_EQ(as_leaf(n)->surface.refraction_index, 1.5); }},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The textures and the log are shared by all cases. Without clearing them, the check for
        // exactly one texture reference would count earlier map lines, and an old message would
        // fail a later case.
        texture_free_all();
        std::remove(error_log_path());
        PropNode *tree = read_tree(c.text);
        ASSERT_NE(tree, nullptr);
        c.check(tree);
        // Applies to every case, the odd inputs included: the unknown word, the unknown letter and
        // the index of 2.5 are handled without a message.
        EXPECT_EQ(log_text(), "");
        proptree_free(tree);
    }
}

TEST_F(ShadeTreeIO, AnOutOfRangeWIsReportedAndReadingGoesOn) {
    // The four zeros after the index are the angle group, which makes 1.5 the w value. It is
    // reported, and the rest of the leaf, such as the diffuse 9, is kept.
    PropNode *tree = read_tree("e 9 0 0  0 0 0  0 0 0  0 0 0  6 1  0 0 0 0  1.5 0\n");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(as_leaf(tree)->surface.diffuse[0], 9);
    EXPECT_TRUE(logged(27, 1.0, 1)) << log_text();
    proptree_free(tree);
}

TEST_F(ShadeTreeIO, TheSummarySetsTheMaterialsFlags) {
    materials_add(1);
    // The material starts with one flag the tree contradicts and one the tree says nothing about.
    // Reading has to clear refractive (index 1), set reflective (the 9 9 9 triple) and leave
    // hidden alone.
    material_set_flags(0, material_flag_refractive | material_flag_hidden);
    PropNode *tree = read_tree("e 0 0 0  0 0 0  9 9 9  0 0 0  6 1\n", 0);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(material_flags(0), material_flag_reflective | material_flag_hidden);
    proptree_free(tree);
}

// ---- Writing ----------------------------------------------------------------------------------

// A tree with every node kind and every map flag: a smooth solid with tables; subtree A a
// turbulence with a table above an own map with every flag; subtree B a map without texture
// (left out) above a map that is not own and blends its colour toward grey.
PropNode *every_kind_tree() {
    auto *own = static_cast<PropMapping *>(proptree_new_node('m'));
    own->texture = texture_acquire("brick.tga", 4, "/maps/");
    // expect_same_tree compares these bits for equality after the round trip, so each one needs a
    // place in the written text.
    own->map_flags = 0x01 | 0x02 | 0x04 | 0x08 | 0x20 | 0x80 | 0x100 | 0x200 | 0x400 | 0x800;
    own->projection = 0x10;
    // The gaps and sizes here are exact in binary, which lets the round trip compare them with
    // EXPECT_EQ and no tolerance.
    own->gap_u = 1.5;
    own->gap_v = 2;
    own->size_u = 100;
    own->size_v = 0.25;
    own->angle = 30;
    own->normal[2] = 1;
    own->base_u[0] = own->base_v[1] = 1;
    own->key_colour[0] = 255;
    own->key_colour2[1] = 128;
    own->surface.diffuse[0] = 10;
    own->surface.specular[1] = 20;
    own->surface.reflection[2] = 30;
    own->surface.transmission[0] = 40;
    own->surface.spec_exponent = 12.5;
    own->child = MaterialsTest::leaf(200, 100, 50);

    auto *turbulence = static_cast<PropTurbulence *>(proptree_new_node('t'));
    turbulence->freq[0] = 0.5;
    turbulence->strength = 3;
    turbulence->table_count = 3;
    // The table is handed over to the node: the tests release it only through proptree_free on the
    // root, so it has to come from mem_alloc.
    turbulence->table = (float *)mem_alloc(3 * sizeof(float));
    turbulence->table[0] = 0.25f;
    turbulence->table[1] = 1;
    turbulence->table[2] = -2;
    turbulence->child = own;

    auto *plain = static_cast<PropMapping *>(proptree_new_node('m'));
    plain->texture = texture_acquire("wood.tga", -1, "");
    plain->projection = 1;
    plain->size_u = plain->size_v = 1;
    plain->map_colour[0] = 100;
    // The own flag stays clear on this map, so its colour is written as the mix of map_colour and
    // mid grey that expect_same_tree works out.
    plain->grey_blend = 0.5;
    plain->child = MaterialsTest::leaf(1, 2, 3);
    auto *gone = static_cast<PropMapping *>(proptree_new_node('m')); // texture -1
    gone->child = plain;

    auto *solid = static_cast<PropSolid *>(proptree_new_node('c'));
    solid->smooth = 1;
    solid->pattern_flags = 1;
    solid->shape = 1;
    solid->cell[0] = 10;
    for (PropProfile *p : {&solid->profile_u, &solid->profile_v, &solid->profile_w}) {
        p->count = 25;
        p->values = (float *)mem_alloc(25 * sizeof(float));
        // The values run from 0 to 3 in steps of 1/8, all different and exact as floats, so a lost
        // or shifted entry shows up in the comparison.
        for (int i = 0; i < 25; ++i)
            p->values[i] = (float)i / 8;
    }
    // From here on the root owns every node built above, and one proptree_free on it releases them
    // all.
    solid->child = turbulence;
    solid->child2 = gone;
    return solid;
}

// The golden text without its leading comment lines.
std::string golden(const std::string &name) {
    std::string text = ShaderTest::file_text(ShaderTest::fixture(name));
    // Only comment lines at the very top are removed; a '#' further down stays part of the
    // expected text.
    while (!text.empty() && text[0] == '#')
        text.erase(0, text.find('\n') + 1);
    return text;
}

TEST_F(ShadeTreeIO, WritesTheGoldenText) {
    PropNode *tree = every_kind_tree();
    EXPECT_EQ(write_tree(tree), golden("every_kind_tree.txt"));
    proptree_free(tree);
}

TEST_F(ShadeTreeIO, AMapWithoutTextureGivesItsPlaceToItsChild) {
    auto *gone = static_cast<PropMapping *>(proptree_new_node('m'));
    gone->child = leaf(7, 8, 9);
    // The child has to be written at depth 2, the place of the dropped map, and not one level
    // deeper.
    EXPECT_EQ(write_tree(gone, 2), write_tree(gone->child, 2));
    // rfind with start position 0 can match only at the beginning, so this is a test for a prefix.
    EXPECT_EQ(write_tree(gone, 2).rfind("          e     7  8  9", 0), 0u); // two depths of five blanks
    proptree_free(gone);
}

// Compares what the text carries. The channel bits and the inverse index are left out, as they are
// derived from these values when a surface is normalised.
void expect_same_surface(const Surface &a, const Surface &b) {
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(a.diffuse[k], b.diffuse[k]);
        EXPECT_EQ(a.specular[k], b.specular[k]);
        EXPECT_EQ(a.reflection[k], b.reflection[k]);
        EXPECT_EQ(a.transmission[k], b.transmission[k]);
        EXPECT_EQ(a.angle_colour[k], b.angle_colour[k]);
    }
    EXPECT_DOUBLE_EQ(a.spec_exponent, b.spec_exponent);
    EXPECT_DOUBLE_EQ(a.refraction_index, b.refraction_index);
}

// Compares two trees node by node; the map without texture of the original is skipped.
void expect_same_tree(PropNode *a, PropNode *b) {
    // Only the first tree is stepped forward. The second was read from written text, where such
    // maps no longer occur. The loop also copes with several of them in a row.
    while (a && a->kind == 'm' && static_cast<PropMapping *>(a)->texture < 0)
        a = static_cast<PropMapping *>(a)->child;
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->kind, b->kind);
    switch (a->kind) {
    case 'e':
        expect_same_surface(static_cast<PropLeaf *>(a)->surface, static_cast<PropLeaf *>(b)->surface);
        break;
    case 'c': {
        auto *x = static_cast<PropSolid *>(a), *y = static_cast<PropSolid *>(b);
        EXPECT_EQ(x->smooth, y->smooth);
        EXPECT_EQ(x->pattern_flags, y->pattern_flags);
        EXPECT_EQ(x->shape, y->shape);
        EXPECT_EQ(x->cell[0], y->cell[0]);
        // Guards the indexing below. Of the three profiles only v is compared, so a fault limited
        // to u or w would have to show in the golden text.
        ASSERT_EQ(y->profile_v.count, 25);
        for (int i = 0; i < 25; ++i)
            EXPECT_FLOAT_EQ(x->profile_v.values[i], y->profile_v.values[i]);
        expect_same_tree(x->child, y->child);
        expect_same_tree(x->child2, y->child2);
        break;
    }
    case 't': {
        auto *x = static_cast<PropTurbulence *>(a), *y = static_cast<PropTurbulence *>(b);
        EXPECT_EQ(x->strength, y->strength);
        ASSERT_EQ(x->table_count, y->table_count);
        for (int i = 0; i < x->table_count; ++i)
            EXPECT_FLOAT_EQ(x->table[i], y->table[i]);
        expect_same_tree(x->child, y->child);
        break;
    }
    case 'm': {
        auto *x = static_cast<PropMapping *>(a), *y = static_cast<PropMapping *>(b);
        EXPECT_EQ(x->map_flags | map_flag_own, y->map_flags); // every map read is an own map
        EXPECT_EQ(x->projection, y->projection);
        EXPECT_EQ(x->gap_u, y->gap_u);
        EXPECT_EQ(x->size_v, y->size_v);
        EXPECT_FLOAT_EQ(x->angle, y->angle);
        EXPECT_STREQ(texture_record(x->texture)->name, texture_record(y->texture)->name);
        EXPECT_STREQ(texture_record(x->texture)->folder_path, texture_record(y->texture)->folder_path);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(x->key_colour[k], y->key_colour[k]);
            EXPECT_EQ(x->key_colour2[k], y->key_colour2[k]);
        }
        // For the map that is not own, half of grey 127 and half of map colour 100 make 113.5, cut
        // to 113.
        if (x->map_flags & map_flag_own)
            expect_same_surface(x->surface, y->surface);
        else // written as its map colour and blend: read back, the diffuse is the blend
            EXPECT_EQ(y->surface.diffuse[0], (int)(0.5 * 127 + 0.5 * 100));
        expect_same_tree(x->child, y->child);
        break;
    }
    }
}

TEST_F(ShadeTreeIO, WrittenAndReadBackGivesTheSameNodes) {
    PropNode *tree = every_kind_tree();
    std::string text = write_tree(tree);
    PropNode *back = read_tree(text);
    ASSERT_NE(back, nullptr);
    expect_same_tree(tree, back);
    // The first text comes from a tree with a dropped map and a blended colour, so stability is
    // checked between the second and the third write, when both changes have already been
    // absorbed.
    PropNode *again = read_tree(write_tree(back));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(write_tree(back), write_tree(again)); // stable from the second write on
    proptree_free(again);
    proptree_free(tree);
    proptree_free(back);
}

// ---- Picture names ----------------------------------------------------------------------------

TEST_F(ShadeTreeIO, ThePictureNamePassKeepsTwentyNamesInFileOrder) {
    // The pass needs no complete tree: the solid's second subtree is missing and the last line has
    // no line end, yet it returns 1.
    std::string text = "c 0 0 0 1 0 0 0 1 0 0 0 1 1 1 1 .5 .5 .5\n";
    for (int i = 1; i <= 22; ++i)
        text += "  m \"pic" + std::to_string(i) + ".tga\" 0 0 0 0 0 1 1 0 0 0 1 0 0 1 1 0 N N N N N P N 0 0 0 "
                "0 0 0 0 0 0 0 0 0 6\n";
    text += "  t 0 0 0 1 1 1 1 1 1 0\n e 0 0 0 0 0 0 0 0 0 0 0 0 6 1";
    scan_open_memory(text.data(), (int)text.size());
    EXPECT_EQ(shadetree_scan_map_names(), 1);
    scan_set_end_allowed(0);
    scan_close();
    // The list has 20 places. pic1 to pic19 fill places 0 to 18, then pic20, pic21 and pic22 are
    // each written to place 19, where the last one remains.
    ASSERT_EQ(matfile_block_maps.count, 20);
    EXPECT_STREQ(matfile_block_maps.names[0], "pic1.tga");
    EXPECT_STREQ(matfile_block_maps.names[18], "pic19.tga");
    EXPECT_STREQ(matfile_block_maps.names[19], "pic22.tga"); // later names replace the twentieth
    EXPECT_EQ(texture_table.live, 0);                         // no node was built
}

// ---- Surfaces ---------------------------------------------------------------------------------

TEST_F(ShadeTreeIO, NormalisingASurfaceReportsChangedChannels) {
    Surface s = {};
    s.refraction_index = -1;
    s.specular[1] = 2;
    s.angle_colour[0] = 5;
    SurfaceSummary summary;
    surface_summary_init(&summary);
    // The return value tells whether the channel bits changed, here from none to two. A colour
    // counts once a component is above 1, so specular 2 and angle colour 5 qualify. The index of
    // -1 is set to the neutral 1.0.
    EXPECT_EQ(surface_normalise(&summary, &s), 1);
    EXPECT_EQ(s.channels, surface_channel_specular | surface_channel_angle_colour);
    EXPECT_EQ(s.refraction_index, 1.0);
    EXPECT_EQ(s.inv_refraction_index, 1.0);
    EXPECT_EQ(surface_normalise(&summary, &s), 0); // nothing changed
    s.reflection[2] = 1;                           // 1 is not above 1: still black
    EXPECT_EQ(surface_normalise(&summary, &s), 0);
    // All three counters are non-negative tallies, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(summary.reflects + summary.transmits + summary.refracts, 0);
    EXPECT_EQ(surface_summary_scene.reflects, 0); // the caller's summary, not the scene's
}

} // namespace
