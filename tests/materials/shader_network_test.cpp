// The parameter value network: evaluation and propagation over small descriptions built here and
// over the checker sample, the association tables with their mends (unbound items, table
// lengths, values that are not finite, negative table indexes, deep chains), and the refresh of
// the controls, which the tests make with ctl_create and store in the items' widget.
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "materials/colour_space.h"
#include "materials/material_panels.h"
#include "materials/shader_network.h"
#include "platform/files.h"
#include "tests/app/control_fixture.h"
#include "tests/materials/materials_fixture.h"

namespace {

// A description built in memory. Links are made in "file order": each goes to the end of its
// owner's list and to the front of its target's users, as the shader reader resolves them.
struct Net {
    // Deques, because adding at the end leaves the existing elements where they are: items and
    // links point at each other by raw address, and a growing vector would leave those pointers
    // dangling.
    std::deque<ShaderDescItem> items;
    std::deque<ShaderDescLink> links;
    std::deque<std::vector<double>> tables;
    ShaderDesc desc{};
    ShaderDescItem *last = nullptr;

    // Appends to the description's list in call order. The stamp of -1 matches no evaluation
    // round, since rounds run from 1 to 65536, so a new item never looks already visited.
    ShaderDescItem *item(int id, int kind, double value = 0, int code = 0) {
        items.emplace_back();
        ShaderDescItem *i = &items.back();
        *i = ShaderDescItem{};
        i->id = id;
        i->kind = kind;
        i->value = value;
        i->code = code;
        i->stamp = -1;
        if (last) {
            last->next = i;
            i->prev = last;
        } else {
            desc.items = i;
        }
        last = i;
        return i;
    }
    // The item points straight into the stored vector, so what the network writes shows up in
    // tables, indexed by the order of the table calls. The mode goes to param_a: 0 looks an entry
    // up, 1 passes values through.
    ShaderDescItem *table(int id, std::vector<double> entries, int mode) {
        ShaderDescItem *t = item(id, shader_kind::table);
        tables.push_back(std::move(entries));
        t->data.table.count = (int)tables.back().size();
        t->data.table.entries = tables.back().empty() ? nullptr : tables.back().data();
        t->param_a = mode;
        return t;
    }
    // Evaluation carries a value from owner to target, and a change pushed with
    // shader_item_changed goes the other way, from target to owner. As each link goes to the front
    // of the target's users, the source listed last is the first one considered. The position
    // tells which output or field of the owner the link stands for.
    ShaderDescLink *list(ShaderDescItem *owner, ShaderDescItem *target, int position = 0) {
        links.emplace_back();
        ShaderDescLink *l = &links.back();
        *l = ShaderDescLink{};
        l->target_id = target->id;
        l->position = position;
        l->stamp = -1;
        l->owner = owner;
        l->target = target;
        ShaderDescLink **end = &owner->links;
        while (*end)
            end = &(*end)->next_of_owner;
        *end = l;
        l->next_of_target = target->users;
        target->users = l;
        return l;
    }
};

class NetworkTest : public ControlTest {
  protected:
    void SetUp() override {
        ControlTest::SetUp();
        // Clears material state before the test adds its own single material, which is then
        // selected so that pushes into tree nodes have a current material to report to.
        MaterialsTest::reset_all();
        plat_set_program_folder(TESSARINE_BUILD_DIR);
        dirs_init();
        // Needs the program folder and the directories set above. The messages must be loaded
        // because the tests compare the log with texts built by msg_format_error.
        msg_load_language(1);
        std::remove(error_log_path());
        shader_panel_set_last_edited(nullptr);
        shader_panel_set_picker_item(nullptr);
        ASSERT_EQ(materials_add(1), 1);
        material_select(0);
    }
    void TearDown() override {
        // These pointers may refer to items of a Net that was local to the test body and is
        // already gone, or to a description of the material, so they are dropped before anything
        // else is taken down.
        shader_panel_set_last_edited(nullptr);
        shader_panel_set_picker_item(nullptr);
        MaterialsTest::reset_all();
        ControlTest::TearDown();
    }

  public:
    static std::string log_text() {
        std::ifstream in(error_log_path());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The log is emptied in SetUp only and grows across the cases of a test, so each expected
    // report needs a kind and id that no earlier case has logged.
    static bool logged_uneval(int kind, int id) {
        return log_text().find(msg_format_error(61, kind, id)) != std::string::npos;
    }
    // Opens a new round first. Links are stamped with the round in which they were used, and
    // without a new one the stamps of the previous evaluation would make them look already passed.
    static double eval(ShaderDescItem *item, int *penalty = nullptr) {
        shader_new_round();
        return shader_item_eval(item, penalty);
    }
};

// ---- Evaluation and propagation on small descriptions ------------------------------------------------

TEST_F(NetworkTest, EvaluationAndPropagationFollowTheirRules) {
    // Each case runs on a fresh Net, while the log, the material and the round counter carry over
    // from one case to the next.
    struct Case {
        const char *name;
        std::function<void(Net &)> run;
    };
    std::vector<Case> cases = {
        {"sum S = 10 with a = 3: b is 7",
         [](Net &n) {
             // The constant supplies the total 10 and a holds 3, so b, the term asked for, gets 10
             // - 3 = 7. The penalty starts at -1 so that the expected 0 proves it was written.
             auto *s = n.item(1, shader_kind::op, 0, 100);
             auto *a = n.item(2, shader_kind::relay, 3), *b = n.item(3, shader_kind::relay);
             n.list(n.item(4, shader_kind::constant, 10), s);
             n.list(s, a);
             n.list(s, b);
             int p = -1;
             EXPECT_EQ(eval(b, &p), 7);
             EXPECT_EQ(p, 0);
         }},
        {"sum S = 10 listing b twice: 5 through each link",
         [](Net &n) {
             auto *s = n.item(1, shader_kind::op, 0, 100);
             auto *b = n.item(3, shader_kind::relay);
             n.list(n.item(4, shader_kind::constant, 10), s);
             // With b on both places the sum reads 2b = 10. The links are asked directly and in
             // one round, which shows that using the first does not spoil the answer of the
             // second.
             ShaderDescLink *first = n.list(s, b), *second = n.list(s, b);
             int p = 0;
             shader_new_round();
             EXPECT_EQ(shader_link_value(first, &p), 5);
             EXPECT_EQ(shader_link_value(second, &p), 5);
         }},
        {"difference S = t1 - t2",
         [](Net &n) {
             auto *s = n.item(1, shader_kind::op, 0, 101);
             // The constant fixes S at 4, and each term is solved from S and the stored value of
             // the other one: t1 as 4 + 6 = 10 and t2 as 10 - 4 = 6, which agree with the stored
             // values.
             auto *t1 = n.item(2, shader_kind::relay, 10), *t2 = n.item(3, shader_kind::relay, 6);
             n.list(n.item(4, shader_kind::constant, 4), s);
             n.list(s, t1);
             n.list(s, t2);
             EXPECT_EQ(eval(t1), 4 + 6);  // S + t2
             EXPECT_EQ(eval(t2), 10 - 4); // t1 - S
         }},
        {"bounded 0..1 fed 1.5, then exactly 0",
         [](Net &n) {
             auto *c = n.item(1, shader_kind::constant, 1.5);
             auto *x = n.item(2, shader_kind::slider);
             x->data.range.min = 0;
             x->data.range.max = 1;
             auto *t = n.item(3, shader_kind::relay);
             n.list(c, x);
             n.list(x, t);
             int p = 0;
             // The slider cuts 1.5 down to 1, keeps that as its own value and hands it on with
             // penalty 2, which marks a source that could not take its input as it was.
             EXPECT_EQ(eval(t, &p), 1);
             EXPECT_EQ(p, 2);
             EXPECT_EQ(x->value, 1);
             // 0 lies exactly on the lower bound and needs no cutting, yet the penalty stays 2: a
             // value on that bound counts like one beyond it.
             c->value = 0;
             EXPECT_EQ(eval(t, &p), 0);
             EXPECT_EQ(p, 2);
         }},
        {"of penalties 2 and 0 the second wins; of 1 and 1 the first",
         [](Net &n) {
             auto *t = n.item(1, shader_kind::relay);
             // Being later in the users does not matter when the penalty is lower: the slider's
             // cut value 1 comes with penalty 2, the constant's 7 with penalty 0, so t takes 7.
             n.list(n.item(2, shader_kind::constant, 7), t); // second in users
             auto *x = n.item(3, shader_kind::slider);       // fed 5 into 0..1: penalty 2
             x->data.range.max = 1;
             n.list(n.item(4, shader_kind::constant, 5), x);
             n.list(x, t); // first in users
             int p = -1;
             EXPECT_EQ(eval(t, &p), 7);
             EXPECT_EQ(p, 0);
             // Both sources have penalty 1, and the one listed last stands first in the users. A
             // tie keeps the first one found, hence 5 and not 6.
             auto *u = n.item(5, shader_kind::relay);
             n.list(n.item(6, shader_kind::axis_turn, 6), u); // without sources: penalty 1
             n.list(n.item(7, shader_kind::axis_turn, 5), u);
             EXPECT_EQ(eval(u, &p), 5);
             EXPECT_EQ(p, 1);
         }},
        {"a cycle of three relays ends within one round",
         [](Net &n) {
             auto *a = n.item(1, shader_kind::relay, 1), *b = n.item(2, shader_kind::relay, 2);
             auto *c = n.item(3, shader_kind::relay, 3);
             // The links close the ring: b reads from a, c from b and a from c. Evaluating a
             // therefore walks c, then b, then comes back to a, where the link from c is already
             // used in this round.
             ShaderDescLink *ab = n.list(a, b), *bc = n.list(b, c), *ca = n.list(c, a);
             int p = 0;
             std::int32_t round = shader_eval_round;
             EXPECT_EQ(eval(a, &p), 3); // back at a, the used link gives c's value
             EXPECT_EQ(shader_eval_round, round % 65536 + 1);
             // All three links carry the stamp of this one round; that mark is what ends the walk
             // around the ring.
             for (const ShaderDescLink *l : {ab, bc, ca})
                 EXPECT_EQ(l->stamp, shader_eval_round);
             // The push runs against the links, from a to c, then b, then back to a, and has to
             // stop there although a is itself the start of the next lap.
             a->value = 9;
             shader_item_changed(a);
             EXPECT_EQ(c->value, 9);
             EXPECT_EQ(b->value, 9);
             EXPECT_EQ(a->value, 9);
         }},
        {"colour with param_b 0 takes hue, lightness, saturation",
         [](Net &n) {
             auto *x = n.item(1, shader_kind::colour);
             x->param_b = 0;
             // Each source is evaluated from its own sources: relays fed by constants.
             int id = 10;
             for (double v : {0.6, 0.4, 120.0}) { // saturation last in users, hue first
                 auto *relay = n.item(id++, shader_kind::relay);
                 n.list(n.item(id++, shader_kind::constant, v), relay);
                 n.list(relay, x);
             }
             auto *t = n.item(5, shader_kind::relay);
             // Makes the outgoing position select a colour component, here 1 for green. The
             // expected value comes from the same conversion function, so the case tests the order
             // of the three sources and not the colour formula.
             x->param_a = 1;
             n.list(x, t, 1);
             ColourRGB255 expected;
             colour_hls_to_rgb255(120, 0.4, 0.6, &expected);
             EXPECT_DOUBLE_EQ(eval(t), expected.green / 255.0);
             EXPECT_EQ(x->data.rgb[0], expected.red);
             EXPECT_EQ(x->data.rgb[1], expected.green);
             EXPECT_EQ(x->data.rgb[2], expected.blue);
         }},
        {"colour with param_a 1 hands out red, green, blue fractions",
         [](Net &n) {
             auto *x = n.item(1, shader_kind::colour);
             x->param_a = 1;
             // Chosen to give round fractions of 255: 51 / 255 = 0.2, 102 / 255 = 0.4 and 204 /
             // 255 = 0.8. Position 5 lies outside 0 to 2 and is read as blue.
             x->data.rgb[0] = 51, x->data.rgb[1] = 102, x->data.rgb[2] = 204;
             auto *r = n.item(2, shader_kind::relay), *g = n.item(3, shader_kind::relay);
             auto *b = n.item(4, shader_kind::relay);
             n.list(x, r, 0);
             n.list(x, g, 1);
             n.list(x, b, 5);
             int p = 0;
             EXPECT_DOUBLE_EQ(eval(r, &p), 0.2);
             EXPECT_EQ(p, shader_penalty_missing); // the colour has no sources and stays
             EXPECT_DOUBLE_EQ(eval(g), 0.4);
             EXPECT_DOUBLE_EQ(eval(b), 0.8);
         }},
        {"angle with param_b 1 fed 3.14159 shows 179 degrees",
         [](Net &n) {
             auto *x = n.item(1, shader_kind::angle);
             x->param_b = 1;
             // With param_b 1 the incoming value is in radians: 3.14159 * 180 / pi is about
             // 179.9998. The value passed on keeps its fraction while the whole degrees stored in
             // the item are cut, not rounded, to 179.
             n.list(n.item(2, shader_kind::constant, 3.14159), x);
             auto *t = n.item(3, shader_kind::relay);
             n.list(x, t);
             EXPECT_NEAR(eval(t), 179.9998, 1e-3);
             EXPECT_EQ(x->data.degrees, 179);
         }},
        {"the round counter after 65536 starts again at 1",
         [](Net &) {
             // The counter is global and is set by hand to reach the wrap. Going back to 1 keeps
             // clear of 0 and of the -1 that marks unused links.
             shader_eval_round = 65536;
             EXPECT_EQ(shader_new_round(), 1);
             EXPECT_EQ(shader_new_round(), 2);
         }},
        {"equality cannot be inverted; code 120 is unknown",
         [](Net &n) {
             auto *s = n.item(41, shader_kind::op, 0, 108);
             auto *t = n.item(2, shader_kind::relay);
             n.list(n.item(3, shader_kind::constant, 1), s);
             n.list(s, t);
             EXPECT_EQ(eval(t), 0);
             EXPECT_TRUE(logged_uneval(3, 41)) << log_text();
             s->code = 120;
             // A new id makes the second report differ from the first, which is still in the log
             // and would otherwise satisfy the check.
             s->id = 42;
             EXPECT_EQ(eval(t), 0);
             EXPECT_TRUE(logged_uneval(3, 42)) << log_text();
             t->value = 4;
             shader_item_changed(t); // the push reports it too, and keeps the value
             EXPECT_EQ(s->value, 0);
         }},
        {"a lookup table written -1 with 4 entries takes entry 3",
         [](Net &n) {
             // The index wraps around the 4 entries in both directions: -1 becomes 3 and gives 40,
             // 6 becomes 2 and gives 30. A value that is not a number has no index to convert to
             // and falls back to entry 0, which is 10.
             auto *s = n.table(1, {10, 20, 30, 40}, 0);
             auto *x = n.item(2, shader_kind::relay, -1);
             n.list(s, x);
             shader_item_changed(x);
             EXPECT_EQ(s->value, 40);
             x->value = 6;
             shader_item_changed(x);
             EXPECT_EQ(s->value, 30);
             x->value = NAN;
             shader_item_changed(x);
             EXPECT_EQ(s->value, 10);
         }},
        {"a pass-mode table takes its cursor, and a shorter table's entries",
         [](Net &n) {
             auto *s = n.table(1, {0, 0, 0}, 1);
             auto *x = n.item(2, shader_kind::relay, 5);
             n.list(s, x);
             // Each push stores at the cursor and moves it on, so 5, 6 and 7 fill the three
             // entries and 8 wraps round to replace the 5.
             for (double v : {5.0, 6.0, 7.0, 8.0}) {
                 x->value = v;
                 shader_item_changed(x);
             }
             EXPECT_EQ(n.tables[0], (std::vector<double>{8, 6, 7}));
             // A table pushed into a table copies entry by entry up to the shorter length: 1 and 2
             // replace 8 and 6, and the 7 in the third entry stays.
             auto *short_table = n.table(3, {1, 2}, 1);
             n.list(s, short_table);
             shader_item_changed(short_table);
             EXPECT_EQ(n.tables[0], (std::vector<double>{1, 2, 7}));
         }},
        {"300 chained relays stay bounded",
         [](Net &n) {
             std::vector<ShaderDescItem *> r;
             for (int i = 0; i < 300; ++i)
                 r.push_back(n.item(i, shader_kind::relay, 1));
             n.list(n.item(300, shader_kind::constant, 5), r[0]);
             // Makes each relay read from the one before it, so the constant's 5 would have to
             // pass through all 300 to reach the last.
             for (int i = 0; i + 1 < 300; ++i)
                 n.list(r[i], r[i + 1]);
             int p = 0;
             // The walk is given up before it reaches the constant and answers like a missing
             // source. Relay 100 is near enough to the constant to get its 5 without penalty, so
             // the limit does not hurt chains of that length.
             EXPECT_EQ(eval(r[299], &p), 0);
             EXPECT_GE(p, shader_penalty_missing);
             EXPECT_EQ(eval(r[100], &p), 5);
             EXPECT_EQ(p, 0);
             r[299]->value = 7;
             shader_item_changed(r[299]);
             EXPECT_EQ(r[298]->value, 7);
             EXPECT_EQ(r[0]->value, 1); // the push went no further than the nesting limit
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Net n;
        c.run(n);
    }
}

// ---- Association tables ---------------------------------------------------------------------------------

TEST_F(NetworkTest, AssociationsReadAndWriteTheirNodesFields) {
    struct Case {
        const char *name;
        std::function<void(Net &)> run;
    };
    std::vector<Case> cases = {
        {"MAP 23 written 3 stores code 4, which reads back as 0",
         [](Net &n) {
             PropMapping *map = MaterialsTest::map(MaterialsTest::leaf(), nullptr, map_flag_own);
             auto *m = n.item(1, shader_kind::MAP);
             // Binds the description item to a node of the tree; the link's position, 23 here,
             // then chooses the field that is read or written. The Net does not own the node, so
             // the case frees the tree itself.
             m->node = map;
             auto *t = n.item(2, shader_kind::relay, 3);
             n.list(m, t, 23);
             // Reading and writing use different codes at this position: a pushed 3 is stored as
             // 4, and a stored 4 reads as 0, so this value does not survive the round trip while a
             // stored 2 reads as 2.
             shader_item_changed(t);
             EXPECT_EQ(map->projection, 4);
             EXPECT_EQ(eval(t), 0);
             map->projection = 2;
             EXPECT_EQ(eval(t), 2);
             proptree_free(map);
         }},
        {"MAP flag positions: 0.5 sets, 0 and -1 clear; bump reads x 5 and writes x 0.2",
         [](Net &n) {
             PropMapping *map = MaterialsTest::map(MaterialsTest::leaf(), nullptr, map_flag_own);
             auto *m = n.item(1, shader_kind::MAP);
             m->node = map;
             auto *t = n.item(2, shader_kind::relay);
             n.list(m, t, 21);
             // Setting and clearing alternate, so each push has to change the bit and cannot pass
             // by finding it as expected already. Anything above 0 sets it, and it reads back as
             // exactly 1 or 0.
             for (auto [v, set] : {std::pair{0.5, true}, {0.0, false}, {1.0, true}, {-1.0, false}}) {
                 t->value = v;
                 shader_item_changed(t);
                 EXPECT_EQ((map->map_flags & map_flag_u_as_stored) != 0, set) << v;
                 EXPECT_EQ(eval(t), set ? 1.0 : 0.0);
             }
             auto *b = n.item(3, shader_kind::relay, 2);
             n.list(m, b, 15);
             // Clears the marks left by the flag pushes, so that the mark checked below stems from
             // the bump. The bump is stored as 2 * 0.2 = 0.4 and read as 0.4 * 5 = 2.
             MaterialsTest::preview_marks_reset();
             shader_item_changed(b);
             EXPECT_DOUBLE_EQ(map->bump, 0.4);
             EXPECT_DOUBLE_EQ(eval(b), 2);
             EXPECT_EQ(MaterialsTest::rehit_marked(), 1);
             proptree_free(map);
         }},
        {"MAP colours: the key colour's copy, the diffuse colour's map colour, sizes above 0",
         [](Net &n) {
             PropMapping *map = MaterialsTest::map(MaterialsTest::leaf(), nullptr, map_flag_own);
             auto *m = n.item(1, shader_kind::MAP);
             m->node = map;
             auto *key = n.item(2, shader_kind::relay, 0.5), *diffuse = n.item(3, shader_kind::relay, 2.0);
             auto *size = n.item(4, shader_kind::relay, -3);
             n.list(m, key, 19);
             n.list(m, diffuse, 28);
             n.list(m, size, 13);
             // The fraction is scaled to 255 and cut: 0.5 * 255 = 127.5 is stored as 127. The
             // second key colour has to follow the first.
             shader_item_changed(key);
             EXPECT_EQ(map->key_colour[1], 127);
             EXPECT_EQ(map->key_colour2[1], 127);
             // 2.0 would be 510 and is held at 255. The push also turns the diffuse channel on and
             // keeps the map colour in step with the surface.
             shader_item_changed(diffuse); // clamped to 255
             EXPECT_EQ(map->surface.diffuse[1], 255);
             EXPECT_EQ(map->map_colour[1], 255);
             EXPECT_TRUE(map->surface.channels & surface_channel_diffuse);
             double before = map->size_u;
             // A size must be above 0 because its inverse is stored next to it. The push of -3 is
             // dropped and leaves the old size, while 4 is taken and brings the inverse 0.25 with
             // it.
             shader_item_changed(size);
             EXPECT_EQ(map->size_u, before);
             size->value = 4;
             shader_item_changed(size);
             EXPECT_EQ(map->size_u, 4);
             EXPECT_EQ(map->inv_size_u, 0.25);
             proptree_free(map);
         }},
        {"LEAF 16: 1.0 clears the refraction bit, 1.5 sets it with its inverse",
         [](Net &n) {
             PropLeaf *leaf = MaterialsTest::leaf();
             // Set beforehand, so that the first push has a bit to clear: an index of 1.0 bends
             // nothing and switches refraction off.
             leaf->surface.channels |= surface_channel_refraction;
             auto *l = n.item(1, shader_kind::LEAF);
             l->node = leaf;
             auto *t = n.item(2, shader_kind::relay, 1.0);
             n.list(l, t, 16);
             shader_item_changed(t);
             EXPECT_FALSE(leaf->surface.channels & surface_channel_refraction);
             MaterialsTest::preview_marks_reset();
             t->value = 1.5;
             shader_item_changed(t);
             EXPECT_TRUE(leaf->surface.channels & surface_channel_refraction);
             EXPECT_EQ(leaf->surface.refraction_index, 1.5);
             EXPECT_DOUBLE_EQ(leaf->surface.inv_refraction_index, 1 / 1.5);
             EXPECT_EQ(MaterialsTest::deps_marked(), 1);
             EXPECT_EQ(MaterialsTest::rehit_marked(), 1);
             // Too large an index is not dropped like a bad size but limited, so 5 ends as 1.999.
             t->value = 5;
             shader_item_changed(t);
             EXPECT_EQ(leaf->surface.refraction_index, 1.999);
             proptree_free(leaf);
         }},
        {"an unbound LEAF reads 0 with 999 and takes no write",
         [](Net &n) {
             // The item's node stays null, as for a description whose tree node was not found.
             // Both directions must test for that before they touch a field.
             auto *l = n.item(1, shader_kind::LEAF);
             auto *t = n.item(2, shader_kind::relay, 0.5);
             n.list(l, t, 0);
             int p = 0;
             EXPECT_EQ(eval(t, &p), 0);
             EXPECT_EQ(p, shader_penalty_missing);
             shader_item_changed(t);
             EXPECT_EQ(material_changed_calls, 0);
         }},
        {"a quotient by 0 pushed into a CHECKER cell leaves the cell",
         [](Net &n) {
             PropSolid *solid = MaterialsTest::solid(MaterialsTest::leaf(), MaterialsTest::leaf());
             solid->cell[0] = 100;
             auto *k = n.item(1, shader_kind::CHECKER);
             k->node = solid;
             auto *q = n.item(2, shader_kind::op, 0, 102);
             auto *t1 = n.item(3, shader_kind::relay, 5), *t2 = n.item(4, shader_kind::relay, 0);
             n.list(k, q, 9);
             // Pushing either term recalculates the quotient t1 / t2, and its result is then
             // pushed on into cell 0 of the node.
             n.list(q, t1);
             n.list(q, t2);
             // 5 / 0 is infinite. The operator keeps that as its value, but the node refuses what
             // is not finite, so neither the cell nor the count of material changes moves.
             shader_item_changed(t2);
             EXPECT_TRUE(std::isinf(q->value));
             EXPECT_EQ(solid->cell[0], 100);
             EXPECT_EQ(material_changed_calls, 0);
             // A finite result gets through again: 5 / 0.1 = 50 becomes the cell, and the
             // frequency kept beside it becomes 1 / 50 = 0.02.
             t2->value = 0.1; // 5 / 0.1
             shader_item_changed(t2);
             EXPECT_DOUBLE_EQ(solid->cell[0], 50);
             EXPECT_DOUBLE_EQ(solid->freq[0], 0.02);
             proptree_free(solid);
         }},
        {"a table of 10 entries into a 25-entry profile writes nothing",
         [](Net &n) {
             PropSolid *solid = MaterialsTest::solid(MaterialsTest::leaf(), MaterialsTest::leaf());
             solid->profile_u.count = 25;
             solid->profile_u.values = (float *)proptree_node_alloc(25 * sizeof(float));
             auto *k = n.item(7, shader_kind::CHECKER);
             k->node = solid;
             // Table lengths must match exactly here, unlike between two table items, where the
             // shorter length is copied. With 10 entries against 25 nothing is written, not even
             // the first 10, and the refusal is logged.
             auto *t = n.table(2, std::vector<double>(10, 0.5), 1);
             n.list(k, t, 18);
             shader_item_changed(t);
             EXPECT_EQ(solid->profile_u.values[0], 0.0f);
             EXPECT_TRUE(logged_uneval(shader_kind::CHECKER, 7)) << log_text();
             int p = 0;
             EXPECT_EQ(eval(t, &p), 0); // a read of it: as a missing source
             EXPECT_EQ(p, shader_penalty_missing);
             // With 25 entries the whole profile is copied, checked at the last one. The value
             // 0.25 is exact as a float, so it can be compared for equality after the way through
             // the float array.
             auto *full = n.table(3, std::vector<double>(25, 0.25), 1);
             n.list(k, full, 18);
             shader_item_changed(full);
             EXPECT_EQ(solid->profile_u.values[24], 0.25f);
             EXPECT_EQ(eval(full, &p), 0.25);
             EXPECT_EQ(p, 1);
             proptree_free(solid);
         }},
        {"a TURBULENT node without a table takes no table",
         [](Net &n) {
             PropTurbulence *tu = MaterialsTest::turbulence(MaterialsTest::leaf());
             auto *u = n.item(8, shader_kind::TURBULENT);
             u->node = tu;
             // The turbulence node has no array to copy into, and the push must not make one: it
             // is refused and logged.
             auto *t = n.table(2, {1, 2, 3}, 1);
             n.list(u, t, 10);
             shader_item_changed(t);
             EXPECT_EQ(tu->table, nullptr);
             EXPECT_TRUE(logged_uneval(shader_kind::TURBULENT, 8));
             // The missing table blocks only the table position; a plain number pushed into the
             // same node is still stored.
             auto *s = n.item(3, shader_kind::relay, 0.75);
             n.list(u, s, 0);
             shader_item_changed(s);
             EXPECT_EQ(tu->strength, 0.75);
             proptree_free(tu);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Some cases expect no change at all, so the count starts at 0 for each instead of
        // carrying over earlier pushes.
        material_changed_calls = 0;
        Net n;
        c.run(n);
    }
}

// ---- The checker sample --------------------------------------------------------------------------------

class CheckerSample : public NetworkTest {
  protected:
    void SetUp() override {
        NetworkTest::SetUp();
        std::string path = std::string(TESSARINE_SOURCE_DIR) + "/data/shaders/checker.SDR";
        PropNode *tree = nullptr;
        desc = shader_file_read(path.c_str(), &tree, 0);
        ASSERT_NE(desc, nullptr);
        ASSERT_NE(tree, nullptr);
        // Tree and description are handed to material 0 here and are not freed by the tests; the
        // reset in TearDown clears the materials. From then on the test only keeps pointers into
        // them.
        material_set_tree(0, tree);
        material_cur_set_shader_ui(desc);
        solid = static_cast<PropSolid *>(tree);
        // The casts around this line rest on the layout of the sample: a checker solid at the root
        // with two leaves below it. This check catches a sample whose root has changed.
        ASSERT_EQ(solid->kind, 'c');
        leaf_a = static_cast<PropLeaf *>(solid->child);
        leaf_b = static_cast<PropLeaf *>(solid->child2);
        // Ids 10 and 11 are those of the colour chip and the cell slider in the sample file, so
        // renumbering the file breaks this setup.
        for (ShaderDescItem *i = desc->items; i; i = i->next) {
            if (i->id == 10)
                chip = i;
            if (i->id == 11)
                slider = i;
        }
        ASSERT_TRUE(chip && slider);
        slider->widget = make(CTL_VERTICAL_SLIDER, 60, 20, 20, 80);
        chip->widget = make(CTL_PUSH_BUTTON, 10, 20, 24, 24);
        // Reset last, so that the tests count only what their own pushes cause and nothing from
        // the loading above.
        material_changed_calls = 0;
        MaterialsTest::preview_marks_reset();
    }

  public:
    ShaderDesc *desc = nullptr;
    PropSolid *solid = nullptr;
    PropLeaf *leaf_a = nullptr, *leaf_b = nullptr;
    ShaderDescItem *chip = nullptr, *slider = nullptr;
};

TEST_F(CheckerSample, RefreshShowsTheTreeInTheControls) {
    // Wipes what the items hold, so that the values expected after the refresh can only have come
    // from the tree.
    chip->data.rgb[0] = chip->data.rgb[1] = chip->data.rgb[2] = 0;
    slider->value = 0;
    shader_ui_refresh_widgets(desc);
    EXPECT_EQ(slider->value, 100);
    EXPECT_EQ(slider->widget->axis_y.value, 100);
    EXPECT_EQ(log.count("change 1"), 0); // set without notification
    EXPECT_EQ(chip->data.rgb[0], 200);   // red, green, blue through relays 20, 21, 22
    EXPECT_EQ(chip->data.rgb[1], 40);
    EXPECT_EQ(chip->data.rgb[2], 40);

    // The picker follows the item it shows.
    shader_panel_set_picker_item(chip);
    // Changes the tree behind the network's back; the refresh has to read the new blue value even
    // while the picker shows this item.
    leaf_a->surface.diffuse[2] = 90;
    shader_ui_refresh_widgets(desc);
    EXPECT_EQ(chip->data.rgb[2], 90);
}

TEST_F(CheckerSample, PushesReachTheCellAndTheLeaf) {
    slider->value = 50;
    shader_item_changed(slider);
    // One slider drives all three axes, and each write also renews the derived values: for a cell
    // of 50 the frequency is 0.02 and the centre is half the distance from the origin to 50. That
    // makes three material changes, one for each axis.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(solid->cell[k], 50);
        EXPECT_DOUBLE_EQ(solid->freq[k], 0.02);
        EXPECT_DOUBLE_EQ(solid->centre[k], (50 - solid->origin[k]) / 2);
    }
    EXPECT_EQ(material_changed_calls, 3);
    EXPECT_EQ(MaterialsTest::deps_marked(), 0); // not transparent
    // The same push marks dependants only once the material is transparent, which is why it is
    // repeated with a new value after the flag is set.
    material_cur_set_flags(material_flag_transparent);
    slider->value = 60;
    shader_item_changed(slider);
    EXPECT_EQ(MaterialsTest::deps_marked(), 1);

    const Surface before_b = leaf_b->surface;
    // Cleared so that the diffuse bit seen below must have been set by the push. The copy of the
    // other leaf's surface shows that the chip reaches its own leaf alone.
    leaf_a->surface.channels = 0;
    chip->data.rgb[0] = 10, chip->data.rgb[1] = 20, chip->data.rgb[2] = 30;
    shader_item_changed(chip);
    EXPECT_EQ(leaf_a->surface.diffuse[0], 10);
    EXPECT_EQ(leaf_a->surface.diffuse[1], 20);
    EXPECT_EQ(leaf_a->surface.diffuse[2], 30);
    EXPECT_TRUE(leaf_a->surface.channels & surface_channel_diffuse);
    EXPECT_EQ(std::memcmp(&before_b, &leaf_b->surface, sizeof before_b), 0);
}

TEST_F(CheckerSample, EveryComponentComesBackUnchanged) {
    for (int c = 0; c <= 255; ++c) {
        // Each component passes through all 256 values in the loop, the third because 7 is odd;
        // for c = 100 the colour is 100, 155, 188. A fraction that came back slightly low would be
        // cut to the next lower number and fail.
        const int rgb[3] = {c, 255 - c, (c * 7) % 256};
        std::memcpy(chip->data.rgb, rgb, sizeof rgb);
        shader_item_changed(chip);
        // -1 is no colour component, so a refresh that left an entry alone could not pass.
        chip->data.rgb[0] = chip->data.rgb[1] = chip->data.rgb[2] = -1;
        shader_ui_refresh_widgets(desc);
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(chip->data.rgb[k], rgb[k]) << c << " " << k;
    }
}

// ---- Refresh passes ----------------------------------------------------------------------------------

TEST_F(NetworkTest, RefreshTakesTheLastEditedItemFirstAndPressesTheFlips) {
    Net n;
    auto *slider = n.item(1, shader_kind::slider);
    slider->data.range.max = 1;
    ShaderDescLink *slider_source = n.list(n.item(2, shader_kind::constant, 0.5), slider);
    auto *on = n.item(3, shader_kind::flip_b);
    n.list(n.item(4, shader_kind::constant, 1), on);
    auto *off = n.item(5, shader_kind::flip_b);
    ShaderDescLink *off_source = n.list(n.item(6, shader_kind::constant, 0), off);
    // The steps of 0.5 are exact as floats, so the curve's entries can be compared for equality
    // after they are copied to doubles.
    PropTurbulence *tu = MaterialsTest::turbulence(MaterialsTest::leaf());
    tu->table_count = 4;
    tu->table = (float *)proptree_node_alloc(4 * sizeof(float));
    for (int i = 0; i < 4; ++i)
        tu->table[i] = 0.5f * (float)i;
    auto *u = n.item(7, shader_kind::TURBULENT);
    u->node = tu;
    auto *curve = n.table(8, {9, 9, 9, 9}, 1);
    auto *relay = n.item(9, shader_kind::relay);
    n.list(u, relay, 10);
    n.list(relay, curve); // the pattern is found among the sources' sources
    // Three entries against the node's four: the refresh must leave this table as it is and not
    // copy the part that would fit.
    auto *wrong_length = n.table(10, {9, 9, 9}, 1);
    n.list(u, wrong_length, 10);

    slider->widget = make(CTL_HORIZONTAL_SLIDER, 10, 10, 100, 20);
    on->widget = make(CTL_PUSH_BUTTON, 10, 40, 20, 20);
    off->widget = make(CTL_PUSH_BUTTON, 40, 40, 20, 20);
    curve->widget = make(CTL_PUSH_BUTTON, 70, 40, 20, 20);
    wrong_length->widget = make(CTL_PUSH_BUTTON, 100, 40, 20, 20);
    // Pressed before the refresh while its source says 0, so the refresh has something to release;
    // the other flip starts released and has to be pressed.
    ctl_press(off->widget);
    ASSERT_TRUE(ctl_is_pressed(off->widget));

    // Named as last edited, although it comes after the slider in the list, so its source link
    // must carry the stamp of the very first round and the slider's a later one.
    shader_panel_set_last_edited(off);
    std::int32_t before = shader_eval_round;
    shader_ui_refresh_widgets(&n.desc);
    EXPECT_EQ(off_source->stamp, before % 65536 + 1); // in the first round of its own
    EXPECT_GT(slider_source->stamp, off_source->stamp);
    EXPECT_FALSE(ctl_is_pressed(off->widget));
    EXPECT_TRUE(ctl_is_pressed(on->widget));
    // The number in the log follows the order of the make calls, so 2 is the button of the flip
    // fed with 1. Pressing it from the refresh is notified, once.
    EXPECT_EQ(log.count("press 2"), 1);
    shader_ui_refresh_widgets(&n.desc); // pressed already: not pressed again
    EXPECT_TRUE(ctl_is_pressed(on->widget));
    EXPECT_EQ(log.count("press 2"), 1);
    EXPECT_EQ(slider->value, 0.5);
    EXPECT_EQ(n.tables[0], (std::vector<double>{0, 0.5, 1, 1.5}));
    EXPECT_EQ(n.tables[1], (std::vector<double>{9, 9, 9}));

    // Without controls nothing is refreshed or touched.
    on->widget = off->widget = slider->widget = curve->widget = wrong_length->widget = nullptr;
    // The slider's source would give 0.5, so a value still at 7 afterwards shows that items
    // without a control are not evaluated into.
    slider->value = 7;
    shader_ui_refresh_widgets(&n.desc);
    EXPECT_EQ(slider->value, 7);
    proptree_free(tu);
}

} // namespace
