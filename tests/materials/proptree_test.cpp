// The property tree's nodes and whole-tree operations: the defaults of each kind, allocation
// failures, cloning with and without the shader's maps (texture references and user lists),
// freeing random trees back to their starting reference counts, parent search and unlinking,
// replacing the current material's tree with the preview's marks, and the walks.
#include <functional>
#include <random>
#include <stdexcept>
#include <vector>

#include "tests/materials/materials_fixture.h"

namespace {

using PropTree = MaterialsTest;

// Exact comparison is enough here, because the tests look for stored constants that no arithmetic
// has touched. A NaN in any component makes it fail.
bool vec_is(const double *v, double x, double y, double z) { return v[0] == x && v[1] == y && v[2] == z; }
bool ints_are(const std::int32_t *v, int x, int y, int z) { return v[0] == x && v[1] == y && v[2] == z; }

// The starting diffuse is a parameter because the kinds differ: leaves and a pattern's blend
// surface start at 0, a map's surface at 127. The other values are the same for all of them, with
// both refraction indices at 1.0 so that one is the inverse of the other.
bool default_surface(const Surface &s, int diffuse) {
    return ints_are(s.diffuse, diffuse, diffuse, diffuse) && ints_are(s.transmission, 0, 0, 0) &&
           ints_are(s.specular, 0, 0, 0) && ints_are(s.reflection, 0, 0, 0) && s.spec_exponent == 6.0 &&
           s.refraction_index == 1.0 && s.inv_refraction_index == 1.0 && s.channels == 0 &&
           ints_are(s.angle_colour, 0, 0, 0) && s.angle_exponent == 0.0;
}

// Each row pairs a kind letter with a check that casts the node to that kind's struct, so the
// letter and the cast in a row must be changed together.
TEST_F(PropTree, NewNodesHoldTheDefaultsOfTheirKind) {
    struct Case {
        char kind;
        std::function<bool(PropNode *)> check;
    };
    const Case cases[] = {
        {'e', [](PropNode *n) { return default_surface(static_cast<PropLeaf *>(n)->surface, 0); }},
        {'c',
         [](PropNode *n) {
             // The default axes are not a usable frame: u is (1, 1, 1) while v and w are zero.
             // Code that makes a pattern for real use has to set them, as it does the zero cell
             // and freq.
             auto *c = static_cast<PropSolid *>(n);
             return !c->child && !c->child2 && vec_is(c->origin, 0, 0, 0) && vec_is(c->axis_u, 1, 1, 1) &&
                    vec_is(c->axis_v, 0, 0, 0) && vec_is(c->axis_w, 0, 0, 0) && vec_is(c->cell, 0, 0, 0) &&
                    vec_is(c->freq, 0, 0, 0) && vec_is(c->threshold, 0.5, 0.5, 0.5) &&
                    vec_is(c->centre, 0, 0, 0) && c->pattern_flags == 0 && default_surface(c->blend, 0) &&
                    c->profile_u.count == 0 && !c->profile_u.values && !c->profile_v.values &&
                    !c->profile_w.values && c->smooth == 0 && c->shape == 0;
         }},
        {'m',
         [](PropNode *n) {
             // The fields that do not start at zero are the offsets (0.5), the texture (-1) and
             // the diffuse of the surface (127). A node that is merely cleared to zero bytes would
             // fail here.
             auto *m = static_cast<PropMapping *>(n);
             return !m->child && !m->mip_chain && vec_is(m->normal, 0, 0, 0) && vec_is(m->base_u, 0, 0, 0) &&
                    m->angle == 0.0f && m->size_u == 0 && m->inv_size_v == 0 && m->gap_u_saved == 0 &&
                    m->offset_u == 0.5 && m->offset_v == 0.5 && m->map_flags == 0 && m->projection == 0 &&
                    m->texture == -1 && ints_are(m->key_colour, 0, 0, 0) &&
                    ints_are(m->map_colour, 0, 0, 0) && m->grey_blend == 0 && m->bump == 0 &&
                    default_surface(m->surface, 127);
         }},
        {'t',
         [](PropNode *n) {
             auto *t = static_cast<PropTurbulence *>(n);
             return !t->child && vec_is(t->origin, 0, 0, 0) && vec_is(t->freq, 0, 0, 0) &&
                    vec_is(t->amplitude, 1, 1, 1) && t->strength == 0 && t->table_count == 0 && !t->table &&
                    t->table_split == 0;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        PropNode *node = proptree_new_node(c.kind);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->kind, c.kind);
        EXPECT_EQ(node->tag, 0);
        EXPECT_TRUE(c.check(node));
        // The node is freed with its children still null and, for a map, with texture -1, so the
        // free has to accept a node that was never filled in.
        proptree_free(node);
    }
    // An unknown letter gives null and no exception. The 'E' shows that the letters are case
    // sensitive.
    for (char other : {'x', 'E', '\0'})
        EXPECT_EQ(proptree_new_node(other), nullptr);
}

TEST_F(PropTree, AnExhaustedHeapThrowsAfterTheReport) {
    // With mem_fail_fatal at 0 a refused allocation reaches the test as an exception that it can
    // catch.
    mem_fail_fatal = 0;
    plat_heap_refuse_after(0);
    EXPECT_THROW(proptree_new_node('c'), std::exception);
    // The limit has to be lifted before the tree below is built, since that needs the heap as
    // well.
    plat_heap_reset();

    // A clone that runs out of memory part way frees what it had built and gives its texture
    // references back.
    auto *tables = turbulence(nullptr);
    tables->table_count = 4;
    // The table comes from the node allocator because proptree_free on the finished tree has to
    // release it together with its node. It also gives the clone a block to copy besides the
    // nodes.
    tables->table = static_cast<float *>(proptree_node_alloc(4 * sizeof(float)));
    PropNode *tree = map(solid(tables, map(leaf(), "b.tga", map_flag_own)), "a.tga");
    // The tree holds five nodes and one table, so raising the limit from 0 to 7 moves the refusal
    // through the clone step by step. Either result is accepted in a round; what counts is the
    // state afterwards.
    for (long allowed = 0; allowed < 8; ++allowed) {
        SCOPED_TRACE(allowed);
        plat_heap_refuse_after(allowed);
        try {
            PropNode *copy = proptree_clone(tree, 1, 1);
            // The limit is lifted on both paths, so the free and the checks that follow run with a
            // normal heap.
            plat_heap_reset();
            proptree_free(copy);
        } catch (const std::exception &) {
            plat_heap_reset();
        }
        // One reference is the source map's own. The count is the same whether the copy was
        // finished and then freed or was given up half way.
        EXPECT_EQ(refs("a.tga"), 1);
        EXPECT_EQ(refs("b.tga"), 1);
    }
    proptree_free(tree);
}

TEST_F(PropTree, CloningKeepsOrLeavesOutTheMaps) {
    // keep_maps 0: a map that is not the shader's own is left out.
    PropMapping *alone = map(leaf(10, 20, 30), "wood.tga");
    PropNode *copy = proptree_clone(alone, 0, 0);
    ASSERT_NE(copy, nullptr);
    // The leaf takes the place of the map that was left out, so the root of a copy can be of
    // another kind than the root of its source. Callers must not cast the result by the source's
    // kind.
    EXPECT_EQ(copy->kind, 'e');
    // The leaf is copied and not shared, which is why both trees can be freed separately below.
    EXPECT_NE(copy, alone->child);
    EXPECT_TRUE(ints_are(static_cast<PropLeaf *>(copy)->surface.diffuse, 10, 20, 30));
    EXPECT_EQ(refs("wood.tga"), 1);
    proptree_free(copy);
    proptree_free(alone);

    // keep_maps 1: every map takes one more reference; with register_users the copy is listed once.
    PropMapping *top = map(solid(map(leaf(), "a.tga", map_flag_own), leaf()), "a.tga");
    // A tag other than 0 in the source shows that the clone does not copy it: the copy starts
    // again at 0.
    top->tag = 7;
    ASSERT_EQ(refs("a.tga"), 2);
    auto *kept = static_cast<PropMapping *>(proptree_clone(top, 1, 1));
    ASSERT_EQ(kept->kind, 'm');
    EXPECT_EQ(kept->tag, 0);
    // Two maps of the source and two of the copy use the same texture: 2 + 2 = 4.
    EXPECT_EQ(refs("a.tga"), 4);
    EXPECT_EQ(users("a.tga", kept), 1);
    // Only the copies are entered in the user list; cloning does not add the source map.
    EXPECT_EQ(users("a.tga", top), 0);
    EXPECT_EQ(texture_user_add(kept->texture, kept), 0); // already listed
    EXPECT_EQ(users("a.tga", kept), 1);
    auto *inner = static_cast<PropMapping *>(static_cast<PropSolid *>(kept->child)->child);
    EXPECT_EQ(users("a.tga", inner), 1);
    proptree_free(kept);
    EXPECT_EQ(refs("a.tga"), 2);
    EXPECT_EQ(users("a.tga", kept), 0); // the freed copies left the user list

    // keep_maps 0 keeps the shader's own map; register_users 0 lists nobody.
    auto *own_only = static_cast<PropSolid *>(proptree_clone(top, 0, 0));
    // The top map lacks map_flag_own and is dropped, so the copy begins at the pattern. The inner
    // own map stays and adds one reference: 2 + 1 = 3.
    ASSERT_EQ(own_only->kind, 'c');
    EXPECT_EQ(own_only->child->kind, 'm');
    EXPECT_EQ(refs("a.tga"), 3);
    EXPECT_EQ(users("a.tga", static_cast<PropMapping *>(own_only->child)), 0);
    proptree_free(own_only);
    proptree_free(top);
    // With the last map gone no texture stays live, so a reference lost anywhere above would show
    // here.
    EXPECT_EQ(texture_table.live, 0);
}

// A random tree of all four kinds, each map on one of three textures, some not registered.
PropNode *random_tree(std::mt19937 &rng, int depth) {
    // From depth 6 on only 0 can be drawn, which gives a leaf and ends the recursion. Above that,
    // 0 and 5 both fall to the default case, so leaves and maps each have two chances in six,
    // patterns and turbulences one.
    std::uniform_int_distribution<int> pick(0, depth >= 6 ? 0 : 5);
    static const char *const names[] = {"a.tga", "b.tga", "c.tga"};
    switch (pick(rng)) {
    case 1:
    case 2: {
        MapFlags flags = (rng() % 2 ? map_flag_own : 0u);
        bool unregistered = rng() % 5 == 0;
        // The order in which C++ evaluates these arguments is not fixed, so the same seed can give
        // different trees with different compilers. The test therefore relies on counts taken from
        // the finished tree and never on its shape. An unregistered map gets no file name along
        // with its flag.
        PropMapping *m =
            MaterialsTest::map(random_tree(rng, depth + 1), unregistered ? nullptr : names[rng() % 3],
                               flags | (unregistered ? map_flag_unregistered : 0u));
        return m;
    }
    case 3: {
        PropSolid *c = MaterialsTest::solid(random_tree(rng, depth + 1), random_tree(rng, depth + 1));
        if (rng() % 2) {
            // Only some patterns get a profile, so clone and free meet both the null and the
            // filled case. The count and the block must agree, here 25 floats.
            c->profile_v.count = 25;
            c->profile_v.values = static_cast<float *>(proptree_node_alloc(25 * sizeof(float)));
        }
        return c;
    }
    case 4: {
        PropTurbulence *t = MaterialsTest::turbulence(random_tree(rng, depth + 1));
        if (rng() % 2) {
            t->table_count = 9;
            t->table = static_cast<float *>(proptree_node_alloc(9 * sizeof(float)));
        }
        return t;
    }
    default:
        return MaterialsTest::leaf();
    }
}

TEST_F(PropTree, FreeingClonesGivesEveryReferenceBack) {
    // The fixed seed makes a failing round repeatable with the same build, and the trace names the
    // round.
    std::mt19937 rng(30);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        PropNode *tree = random_tree(rng, 0);
        // The starting counts are read after the tree is built, because its own maps already hold
        // references. Each of the four clone modes must come back to exactly these numbers.
        const int start[3] = {refs("a.tga"), refs("b.tga"), refs("c.tga")};
        for (int keep = 0; keep < 2; ++keep) {
            for (int reg = 0; reg < 2; ++reg) {
                PropNode *copy = proptree_clone(tree, keep, reg);
                proptree_free(copy);
                EXPECT_EQ(refs("a.tga"), start[0]);
                EXPECT_EQ(refs("b.tga"), start[1]);
                EXPECT_EQ(refs("c.tga"), start[2]);
            }
        }
        proptree_free(tree);
        EXPECT_EQ(texture_table.live, 0);
    }
}

TEST_F(PropTree, ParentsAndUnlinking) {
    PropLeaf *a = leaf(), *b = leaf();
    PropSolid *pattern = solid(a, b);
    PropTurbulence *t = turbulence(pattern);
    PropMapping *root = map(t, nullptr);
    int which = -1;
    // The index tells which link leads to the node: 0 for child, 1 for child2. The root has no
    // parent and gives null, just as a node outside the tree does.
    EXPECT_EQ(proptree_find_parent(root, t, &which), root);
    EXPECT_EQ(which, 0);
    EXPECT_EQ(proptree_find_parent(root, b, &which), pattern);
    EXPECT_EQ(which, 1);
    EXPECT_EQ(proptree_find_parent(root, root, &which), nullptr);
    PropLeaf *stranger = leaf();
    EXPECT_EQ(proptree_find_parent(root, stranger, nullptr), nullptr);

    // Unlinking returns 0 for the root, for a leaf and for a node that is not in the tree. The
    // tree must stay as it was, since the next steps still use it.
    EXPECT_EQ(proptree_unlink(root, root), 0);
    EXPECT_EQ(proptree_unlink(root, a), 0);
    EXPECT_EQ(proptree_unlink(root, stranger), 0);
    // The first subtree moves up into the place of the removed pattern, so the turbulence now
    // leads straight to a. The second subtree stays attached to the pattern, and both become the
    // caller's to free.
    EXPECT_EQ(proptree_unlink(root, pattern), 1);
    EXPECT_EQ(t->child, a);
    EXPECT_TRUE(proptree_contains(root, a));
    EXPECT_FALSE(proptree_contains(root, pattern));
    EXPECT_FALSE(proptree_contains(root, b)); // subtree B left with its node
    EXPECT_EQ(pattern->child2, b);
    // The second subtree goes first, while the pattern can still be read. Then the pattern is
    // freed alone with proptree_node_free, because a now belongs to the root's tree and is freed
    // with it.
    proptree_free(pattern->child2);
    proptree_node_free(pattern);
    proptree_free(stranger);
    proptree_free(root);
}

// The tree of the replacement cases: a map without 0x100, above a map with 0x100, above a leaf.
struct ReplaceTree {
    PropMapping *first, *own;
    PropLeaf *end;
};

// Built from the leaf upwards, since each map is given its child when it is made.
ReplaceTree replace_tree(double own_bump) {
    ReplaceTree t;
    t.end = MaterialsTest::leaf();
    t.own = MaterialsTest::map(t.end, "own.tga", map_flag_own);
    t.own->bump = own_bump;
    t.first = MaterialsTest::map(t.own, "first.tga");
    return t;
}

TEST_F(PropTree, ReplacingTheCurrentTree) {
    struct Case {
        const char *name;
        int replace_all;
        double own_bump, first_bump, new_bump;
        int rehits;
    };
    // A rehit is expected when relief lies in the part that is taken out or in the part that is
    // put in. Partial with first_bump 0.5 gives 0 because the first map stays in place; the same
    // bump gives 1 when the whole tree goes.
    const Case cases[] = {
        {"partial, no relief", 0, 0, 0, 0, 0},
        {"partial, relief on the own map", 0, 0.5, 0, 0, 1},
        {"partial, relief on a map that is not own", 0, 0, 0.5, 0, 0},
        {"partial, relief in the new tree (own map)", 0, 0, 0, 0.5, 1},
        {"whole, no relief", 1, 0, 0, 0, 0},
        {"whole, relief on any map", 1, 0, 0.5, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset_all();
        materials_add(2);
        ReplaceTree old = replace_tree(c.own_bump);
        old.first->bump = c.first_bump;
        material_set_tree(1, old.first);
        material_select(1);
        // The marks are cleared after the setup, so the counts below come from the replacement
        // alone.
        preview_marks_reset();
        // The view's row and map start at values other than 0, so the checks below can tell a real
        // reset from a field that was never touched.
        material_cur_set_tree_view_row(4);
        material_cur_set_tree_view_map(2);
        PropMapping *fresh = map(leaf(1, 2, 3), "new.tga", map_flag_own);
        fresh->bump = c.new_bump;

        EXPECT_EQ(proptree_replace_current(fresh, c.replace_all), 1);

        if (c.replace_all) {
            EXPECT_EQ(material_cur_tree(), fresh);
            EXPECT_EQ(refs("first.tga"), 0);
        } else {
            EXPECT_EQ(material_cur_tree(), old.first);
            // In the partial case the maps above the first own map stay, and the new tree is hung
            // in the own map's place.
            EXPECT_EQ(old.first->child, fresh);
            EXPECT_EQ(refs("first.tga"), 1);
        }
        EXPECT_EQ(refs("own.tga"), 0); // the own map went in both cases
        EXPECT_EQ(material_cur_tree_view_row(), 0);
        EXPECT_EQ(material_cur_tree_view_map(), 0);
        EXPECT_EQ(edit_tree, material_cur_tree());
        // The edit pointers move to the root of the current tree in both cases. Left alone, they
        // could still point at nodes that the replacement has freed.
        EXPECT_EQ(edit_node, material_cur_tree());
        EXPECT_EQ(edit_map, static_cast<PropMapping *>(edit_node));
        EXPECT_EQ(deps_marked(), 1);
        EXPECT_EQ(rehit_marked(), c.rehits);
        EXPECT_EQ(material_changed_calls, 1);
    }
    reset_all();
    PropNode *orphan = leaf();
    EXPECT_EQ(proptree_replace_current(orphan, 1), 0); // no current material: the caller keeps it
    EXPECT_EQ(material_changed_calls, 0);
    proptree_free(orphan);
}

TEST_F(PropTree, WalksGoThroughSubtreeABeforeB) {
    PropSolid *tree = solid(turbulence(map(leaf(50, 60, 70), "in_a.tga", map_flag_own)),
                            map(solid(leaf(10, 10, 10), leaf(40, 200, 30)), "in_b.tga", map_flag_own));
    EXPECT_EQ(proptree_first_own_map(tree), texture_get("in_a.tga"));
    // The search begins at the node it is given, so starting at subtree B finds B's own map
    // although A has one too.
    EXPECT_EQ(proptree_first_own_map(tree->child2), texture_get("in_b.tga"));
    PropLeaf *lone = leaf();
    EXPECT_EQ(proptree_first_own_map(lone), nullptr);
    proptree_free(lone);

    // The leaf (10, 10, 10) raises nothing; (40, 200, 30) has a brighter green and gives all three.
    std::int32_t rgb[3] = {0, 0, 0};
    // The brightest leaf is not mixed channel by channel. After (50, 60, 70) the green of 200
    // beats 60 and the whole colour is taken, so red falls from 50 to 40 and blue from 70 to 30. A
    // maximum per channel would give (50, 200, 70).
    proptree_max_diffuse(tree, rgb);
    EXPECT_TRUE(ints_are(rgb, 40, 200, 30));
    std::int32_t only_a[3] = {0, 0, 0};
    proptree_max_diffuse(tree->child, only_a);
    EXPECT_TRUE(ints_are(only_a, 50, 60, 70));

    int maps = 0;
    proptree_count_maps(tree, &maps);
    EXPECT_EQ(maps, 2);
    EXPECT_EQ(proptree_leaf_surface(tree), nullptr); // a pattern chooses: no single leaf
    // Turbulences and maps have one child, so the way down is clear. The result is the address of
    // the surface inside the leaf, not a copy, and is valid only as long as the tree is.
    EXPECT_EQ(proptree_leaf_surface(tree->child),
              &static_cast<PropLeaf *>(
                   static_cast<PropMapping *>(static_cast<PropTurbulence *>(tree->child)->child)->child)
                   ->surface);
    proptree_free(tree);
}

TEST_F(PropTree, CollectedMapFilesComeFromTheRightFolders) {
    PropNode *tree = map(solid(map(leaf(), "own.tga", map_flag_own, "/elsewhere"), leaf()), "wall.tga", 0,
                         "/textures/walls");
    // The volume and folder passed in serve only for own maps. The plain map is fetched from its
    // own place, volume 3 and "/textures/walls", while the own map's "/elsewhere" is ignored in
    // favour of volume 2 and "/shader/folder".
    proptree_collect_map_files(tree, "copy", 2, "/shader/folder", 5, "/dest");
    ASSERT_EQ(shaderlib_copy_calls.size(), 2u);
    // The outer map is reported before the one below it, so the calls can be checked by position.
    const ShaderlibCopyCall &wall = shaderlib_copy_calls[0];
    EXPECT_EQ(wall.kind, 1);
    EXPECT_EQ(wall.file, "wall.tga");
    EXPECT_EQ(wall.source_volume, 3);
    EXPECT_EQ(wall.source_folder, "/textures/walls");
    EXPECT_EQ(wall.prefix, "copy");
    EXPECT_EQ(wall.dest_volume, 5);
    EXPECT_EQ(wall.dest_folder, "/dest");
    const ShaderlibCopyCall &own = shaderlib_copy_calls[1];
    EXPECT_EQ(own.file, "own.tga");
    EXPECT_EQ(own.source_volume, 2);
    EXPECT_EQ(own.source_folder, "/shader/folder");
    proptree_rename_textures(tree); // the substitution table holds no pair: names stay
    EXPECT_NE(texture_get("wall.tga"), nullptr);
    proptree_free(tree);
}

} // namespace

namespace {

// The row lists of the current material: leaves and maps depth first, first children first;
// mode 0 the maps that are not own maps, 1 only own maps, 2 all; a map without a texture never.
TEST_F(PropTree, RowListsFollowTheTreeAndTheMode) {
    materials_add(1);
    material_select(0);
    // The leaves carry 1, 2 and 3 in their red diffuse in the order in which the walk should meet
    // them, so the loop below can check the order by number.
    PropMapping *own = map(leaf(1), "own.tga", map_flag_own);
    PropMapping *plain = map(turbulence(leaf(2)), "plain.tga");
    PropMapping *bare = map(leaf(3), nullptr);
    material_cur_set_tree(solid(own, solid(plain, bare)));
    struct Case {
        int mode;
        std::vector<PropMapping *> maps;
    } cases[] = {{0, {plain}}, {1, {own}}, {2, {own, plain}}};
    for (const Case &c : cases) {
        int leaf_count = 0, map_count = 0;
        PropLeaf **leaves = nullptr;
        PropMapping **maps = nullptr;
        proptree_rows_enum(&leaf_count, &leaves, &map_count, &maps, c.mode);
        // The mode filters only the maps. All three leaves are listed each time, including the one
        // under the map without a texture.
        ASSERT_EQ(leaf_count, 3) << c.mode;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(leaves[i]->surface.diffuse[0], i + 1) << c.mode;
        EXPECT_EQ(std::vector<PropMapping *>(maps, maps + map_count), c.maps) << c.mode;
    }
    // The count starts at -1 so that a 0 afterwards proves it was written. The other outputs are
    // null here, which the call has to accept when no material is current.
    int count = -1;
    material_select(-1);
    proptree_rows_enum(&count, nullptr, nullptr, nullptr, 2);
    EXPECT_EQ(count, 0) << "no current material";
}

} // namespace
