// Shader files: reading over fixtures (tree only, refused header, bad ids, numbered pictures,
// style 8, ids of one file against the next), the write-read round trip of every sample and
// interface fixture, the binding table, the substitution table with the texture renaming, and
// the library hooks (collect and rebase).
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/units.h"
#include "tests/materials/shader_fixture.h"

namespace {

using ShaderFile = ShaderTest;

const char *const damaged_text = "is damaged near line";

std::vector<std::string> sample_names() {
    return {"plain.SDR", "checker.SDR", "bands.SDR", "marble.SDR", "bricks.SDR", "glass.SDR", "mirror.SDR"};
}

// Returns the first item with this id, or null when there is none or desc itself is null. The item
// belongs to the description and must not be used after shader_desc_free.
ShaderDescItem *find_item(ShaderDesc *desc, int id) {
    for (ShaderDescItem *item = desc ? desc->items : nullptr; item; item = item->next)
        if (item->id == id)
            return item;
    return nullptr;
}

int count_items(const ShaderDesc *desc) {
    int n = 0;
    for (const ShaderDescItem *item = desc ? desc->items : nullptr; item; item = item->next)
        ++n;
    return n;
}

// ---- Reading ----------------------------------------------------------------------------------

TEST_F(ShaderFile, ATreeOnlyFileGivesATreeAndNoDescription) {
    PropNode *tree = nullptr;
    EXPECT_EQ(shader_file_read(fixture("tree_only.SDR").c_str(), &tree, -1), nullptr);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->kind, 'e');
    proptree_free(tree);
    // The caller may pass null when it does not want the tree. The empty log shows that a missing
    // interface part is not treated as an error.
    EXPECT_EQ(shader_file_read(fixture("tree_only.SDR").c_str(), nullptr, -1), nullptr);
    EXPECT_EQ(log_text(), "");
}

TEST_F(ShaderFile, AHeaderWithoutItemsIsRefused) {
    PropNode *tree = reinterpret_cast<PropNode *>(this); // must be cleared
    EXPECT_EQ(shader_file_read(fixture("header_no_items.SDR").c_str(), &tree, -1), nullptr);
    EXPECT_EQ(tree, nullptr);
    EXPECT_TRUE(logged(201, fixture("header_no_items.SDR").c_str(), 8)) << log_text();
    // A refused read must not leave texture records behind.
    EXPECT_EQ(texture_table.live, 0);
}

TEST_F(ShaderFile, BadIdsAreReportedAndTheLinkIsKept) {
    PropNode *tree = nullptr;
    // Bad ids do not stop the reading: message 46 names the id 1200 and message 50 the link to 77,
    // and the description still comes back.
    ShaderDesc *desc = shader_file_read(fixture("bad_ids.SDR").c_str(), &tree, -1);
    ASSERT_NE(desc, nullptr);
    EXPECT_TRUE(logged(46, 1200)) << log_text();
    EXPECT_TRUE(logged(50, 77)) << log_text();
    ShaderDescItem *relay = find_item(desc, 5);
    ASSERT_NE(relay, nullptr);
    ASSERT_NE(relay->links, nullptr);
    // The unresolved link keeps its number with a null target. The writer needs that number to put
    // the same link back, as the text search below checks.
    EXPECT_EQ(relay->links->target_id, 77);
    EXPECT_EQ(relay->links->target, nullptr);
    // The LEAF numbered 1200 is outside the numbering, but it lists the relay and binds.
    ShaderDescItem *leaf_item = find_item(desc, 1200);
    ASSERT_NE(leaf_item, nullptr);
    EXPECT_EQ(leaf_item->links->target, relay);
    // Reading with a tree also binds, so the item already holds the root.
    EXPECT_EQ(leaf_item->node, tree);
    std::string out = temp("bad_ids_out.SDR");
    ASSERT_EQ(shader_file_write(desc, tree, out.c_str()), 1);
    EXPECT_NE(file_text(out).find("> 5 2 0 0\n   -1 -1 0 0\n    1 77\n"), std::string::npos);
    shader_desc_free(desc);
    proptree_free(tree);
}

TEST_F(ShaderFile, NumberedPicturesPreferJpegInTheUserFolder) {
    std::string family = temp("family"), user = temp("user");
    path_mkdir(family);
    path_mkdir(user);
    put_file(family + "/wood.SDR", file_text(fixture("wood.SDR")));
    ASSERT_EQ(dirs_set_user_folder(-1, user.c_str()), 1);
    struct Case {
        const char *present;
        const char *expected;
    };
    // The order matters. The user folder is not emptied between the rounds, so in the second one
    // wood3.tga still lies beside wood3.jpg and the JPEG has to win.
    const Case cases[] = {{"wood3.tga", "wood3.tga"}, {"wood3.jpg", "wood3.jpg"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.present);
        put_file(user + "/" + c.present, "x");
        // The shader is named without a folder and is found through the working directory. The
        // picture lies only in the user folder, so finding it proves that this folder is searched.
        ASSERT_EQ(::chdir(family.c_str()), 0);
        ShaderDesc *desc = shader_file_read("wood.SDR", nullptr, -1);
        ASSERT_NE(desc, nullptr);
        ShaderDescItem *button = find_item(desc, 10);
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->picture1, nullptr);
        EXPECT_STREQ(button->picture1, c.expected);
        EXPECT_EQ(button->picture2, nullptr);
        shader_desc_free(desc);
    }
}

TEST_F(ShaderFile, AStyle8ItemHasNoNameOnItsHeadLine) {
    PropNode *tree = nullptr;
    ShaderDesc *desc = shader_file_read(fixture("style8.SDR").c_str(), &tree, -1);
    ASSERT_NE(desc, nullptr);
    ShaderDescItem *box = find_item(desc, 7);
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(box->name, "");
    EXPECT_EQ(box->value, 1);
    // A name is forced into the item to show that the writer goes by the style: the head line for
    // style 8 must carry no name even when one is set.
    std::strcpy(box->name, "Ignored");
    std::string out = temp("style8_out.SDR");
    ASSERT_EQ(shader_file_write(desc, tree, out.c_str()), 1);
    EXPECT_NE(file_text(out).find("\n> 7 6 0 8\n"), std::string::npos);
    EXPECT_EQ(file_text(out).find("Ignored"), std::string::npos);
    shader_desc_free(desc);
    proptree_free(tree);
}

TEST_F(ShaderFile, IdsOfOneFileNeverResolveLinksOfTheNext) {
    // The first description stays alive while the second file is read. It has an item 11, the very
    // id that the second file links to without defining it.
    ShaderDesc *first = shader_file_read(sample("plain.SDR").c_str(), nullptr, -1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(find_item(first, 11), nullptr);
    // The log is still empty here, so the message about id 11 checked at the end comes from the
    // second read.
    EXPECT_EQ(log_text(), "");
    ShaderDesc *second = shader_file_read(fixture("names_eleven.SDR").c_str(), nullptr, -1);
    ASSERT_NE(second, nullptr);
    ShaderDescItem *leaf_item = find_item(second, 1);
    ASSERT_NE(leaf_item->links, nullptr);
    EXPECT_EQ(leaf_item->links->position, 15);
    EXPECT_EQ(leaf_item->links->target, nullptr);
    // The slider of the first file is used only by the LEAF of its own file.
    ShaderDescLink *users = find_item(first, 11)->users;
    ASSERT_NE(users, nullptr);
    EXPECT_EQ(users->owner, find_item(first, 1));
    EXPECT_EQ(users->next_of_target, nullptr);
    EXPECT_TRUE(logged(50, 11));
    shader_desc_free(first);
    shader_desc_free(second);
}

TEST_F(ShaderFile, TheCheckerExampleReadsAsWired) {
    PropNode *tree = nullptr;
    ShaderDesc *desc = shader_file_read(sample("checker.SDR").c_str(), &tree, -1);
    ASSERT_NE(desc, nullptr);
    ASSERT_NE(tree, nullptr);
    EXPECT_STREQ(desc->name1, "Checker");
    EXPECT_EQ(desc->window_rect[3], 240);
    EXPECT_EQ(desc->picker_rect[1], 110);
    EXPECT_EQ(desc->reals[1], 1.0);
    // The chip's users: the relays in the reverse of the file order, red, green, blue.
    ShaderDescItem *chip = find_item(desc, 10);
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->data.rgb[0], 200);
    std::vector<int> users;
    // A link lies in two lists at once: next_of_owner runs through the links of the item that
    // holds it, next_of_target through the links that point at the same item. Following the wrong
    // one leaves the list of users.
    for (ShaderDescLink *link = chip->users; link; link = link->next_of_target)
        users.push_back(link->owner->id);
    EXPECT_EQ(users, (std::vector<int>{20, 21, 22}));
    // The slider feeds the checker's cell at positions 9 to 11.
    ShaderDescItem *slider = find_item(desc, 11);
    std::vector<int> positions;
    for (ShaderDescLink *link = slider->users; link; link = link->next_of_target)
        positions.push_back(link->position);
    // The link read last stands at the head of the users list, so positions 9, 10 and 11 come back
    // in falling order.
    EXPECT_EQ(positions, (std::vector<int>{11, 10, 9}));
    EXPECT_EQ(slider->data.range.max, 400);
    EXPECT_EQ(slider->stamp, -1);
    shader_desc_free(desc);
    proptree_free(tree);
}

// ---- Round trip -------------------------------------------------------------------------------

// The value a real comes back as after the number formatter.
double formatted(double x) { return std::atof(units_format_number(-1, x)); }

// Tells whether the place of a link in the list carries meaning. For these kinds gaps are kept in
// the file, for the others they are closed up. The second test is a range over the kind numbers,
// so a kind added between LEAF and MAP would count as positional too.
bool positional(const ShaderDescItem *item) {
    return item->kind == shader_kind::colour || (item->kind >= shader_kind::LEAF && item->kind <= shader_kind::MAP);
}

// The arguments are not interchangeable: a is the item as first read and b the same item after
// writing and reading. The writer rounds reals, so a's reals go through formatted before they are
// compared, while b's are taken as they are.
void expect_same_item(const ShaderDescItem *a, const ShaderDescItem *b) {
    SCOPED_TRACE(a->id);
    EXPECT_EQ(a->id, b->id);
    EXPECT_EQ(a->kind, b->kind);
    EXPECT_EQ(a->code, b->code);
    EXPECT_EQ(a->style, b->style);
    EXPECT_STREQ(a->name, b->name);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(a->rect[k], b->rect[k]);
    EXPECT_EQ(a->param_a, b->param_a);
    EXPECT_EQ(a->param_b, b->param_b);
    EXPECT_EQ(formatted(a->value), b->value);
    // A missing picture and the name "-" count as equal, because either may stand for no picture.
    EXPECT_STREQ(a->picture1 ? a->picture1 : "-", b->picture1 ? b->picture1 : "-");
    EXPECT_STREQ(a->picture2 ? a->picture2 : "-", b->picture2 ? b->picture2 : "-");
    const ShaderDescLink *x = a->links, *y = b->links;
    // Runs on while either list has a link, so lists of different length meet the ASSERT instead
    // of passing after the shorter one ends.
    for (int i = 0; x || y; ++i, x = x->next_of_owner, y = y->next_of_owner) {
        ASSERT_TRUE(x && y) << "link " << i;
        EXPECT_EQ(x->target_id, y->target_id);
        // A positional item keeps its link positions. In other items the links close up: positions
        // 0 and 2 are expected back as 0 and 1.
        EXPECT_EQ(positional(a) ? x->position : i, y->position);
    }
    switch (a->kind) {
    case shader_kind::colour:
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(a->data.rgb[k], b->data.rgb[k]);
        break;
    case shader_kind::slider:
        EXPECT_EQ(formatted(a->data.range.min), b->data.range.min);
        EXPECT_EQ(formatted(a->data.range.max), b->data.range.max);
        break;
    case shader_kind::threshold:
        EXPECT_EQ(formatted(a->data.threshold), b->data.threshold);
        break;
    case shader_kind::texture:
        EXPECT_STREQ(a->data.texture, b->data.texture);
        break;
    case shader_kind::angle:
        // Compared without the formatter, since the angle is written in whole degrees.
        EXPECT_EQ(a->data.degrees, b->data.degrees);
        break;
    case shader_kind::table:
        EXPECT_EQ(a->data.table.table_extra, b->data.table.table_extra);
        // The counts must agree before the loop, which indexes both tables by a's count.
        ASSERT_EQ(a->data.table.count, b->data.table.count);
        for (int i = 0; i < a->data.table.count; ++i)
            EXPECT_EQ(formatted(a->data.table.entries[i]), b->data.table.entries[i]);
        break;
    }
}

// The list length written for an item: the count at the head of its list line.
int written_list_length(const std::string &text, int id) {
    // The blank after the id keeps item 1 from matching the head of item 10. The newline put
    // before it in the search ties the match to the start of a line.
    std::string head = "> " + std::to_string(id) + " ";
    std::size_t at = text.find("\n" + head);
    if (at == std::string::npos)
        return -1;
    // For item 2 written as "> 2 2 0 0", "-1 -1 0 0" and "2 10 11" on three lines, the inner find
    // stops at the end of the first line and the outer one at the end of the second. atoi then
    // skips the indent and reads 2.
    at = text.find('\n', text.find('\n', at + 1) + 1); // past the head and rect lines
    return std::atoi(text.c_str() + at + 1);
}

TEST_F(ShaderFile, WrittenAndReadAgainGivesTheSameInterface) {
    std::vector<std::string> files;
    for (const std::string &name : sample_names())
        files.push_back(sample(name));
    for (const char *name : {"bad_ids.SDR", "wood.SDR", "style8.SDR", "gaps.SDR", "names_eleven.SDR"})
        files.push_back(fixture(name));
    for (const std::string &path : files) {
        SCOPED_TRACE(path);
        PropNode *tree = nullptr;
        ShaderDesc *desc = shader_file_read(path.c_str(), &tree, -1);
        ASSERT_NE(desc, nullptr);
        std::string out = temp("round.SDR");
        ASSERT_EQ(shader_file_write(desc, tree, out.c_str()), 1);
        std::string written = file_text(out);
        // The writer puts its own title line at the top, so the output is not compared with the
        // source file as text. The items are compared instead, and later the first written text
        // with the second.
        EXPECT_EQ(written.rfind("!# Tessarine ", 0), 0u);
        PropNode *tree2 = nullptr;
        ShaderDesc *again = shader_file_read(out.c_str(), &tree2, -1);
        ASSERT_NE(again, nullptr);
        // Needed before the loop below, which tests only a for the end of the list and would
        // otherwise run off a shorter b.
        ASSERT_EQ(count_items(desc), count_items(again));
        for (ShaderDescItem *a = desc->items, *b = again->items; a; a = a->next, b = b->next) {
            expect_same_item(a, b);
            if (a->kind >= shader_kind::LEAF && a->kind <= shader_kind::MAP) {
                // The list length is looked up in both texts because the positions of these kinds
                // matter: dropping empty places would shorten the list without changing the target
                // ids.
                EXPECT_EQ(written_list_length(written, a->id), written_list_length(file_text(path), a->id));
                // The two nodes belong to different trees, so only whether each item is bound can
                // be compared.
                EXPECT_EQ(a->node != nullptr, b->node != nullptr);
            }
        }
        // Overwrites the same file, whose first contents are kept in written.
        ASSERT_EQ(shader_file_write(again, tree2, out.c_str()), 1);
        EXPECT_EQ(file_text(out), written); // stable from the first write on
        shader_desc_free(desc);
        shader_desc_free(again);
        proptree_free(tree);
        proptree_free(tree2);
    }
}

TEST_F(ShaderFile, GapsAreDroppedFromRelaysAndKeptByColoursAndLongListsKeepTheirLinks) {
    PropNode *tree = nullptr;
    ShaderDesc *desc = shader_file_read(fixture("gaps.SDR").c_str(), &tree, -1);
    ASSERT_NE(desc, nullptr);
    std::string out = temp("gaps_out.SDR");
    ASSERT_EQ(shader_file_write(desc, tree, out.c_str()), 1);
    std::string text = file_text(out);
    // The relay closes its gaps: two links are written as a count of 2 and their ids.
    EXPECT_NE(text.find("> 2 2 0 0\n   -1 -1 0 0\n    2 10 11\n"), std::string::npos) << text;
    // The colour item keeps the places of its links. Its one link stands at position 2, so the
    // list has three entries, with -1 for the two empty ones.
    EXPECT_NE(text.find("> 10 1 0 1 \"Tint\"\n   10 20 24 24\n    3 -1 -1 12\n"), std::string::npos);
    // Positions count from 0, so a link at position 22 needs a list of 23 entries.
    EXPECT_EQ(written_list_length(text, 1), 23); // a LEAF link at position 22
    EXPECT_NE(text.find("   0.1235\n   200 40 40\n"), std::string::npos);
    EXPECT_NE(text.find("   \"tint_on.tga\" \"tint_off.tga\"\n"), std::string::npos);
    EXPECT_NE(text.find("   45\n   90\n"), std::string::npos); // the dial's whole degrees
    // The 4 is the number of entries on the next line and the 7 is the table's extra value. Whole
    // numbers are written without decimals, the others with four.
    EXPECT_NE(text.find("   7 4\n   0 0.2500 0.5000 1\n"), std::string::npos);
    shader_desc_free(desc);
    proptree_free(tree);
}

// ---- Binding ----------------------------------------------------------------------------------

// A description with association items {kind, slot}, read from a small file.
ShaderDesc *associations(ShaderTest &t, const std::vector<std::pair<int, int>> &items) {
    std::string text = "!# x\n\"a\" \"b\"\n0 0 10 10\n-1 -1 0 0\n0 1 0\n9999\n";
    int id = 1;
    for (auto [kind, slot] : items)
        text += "> " + std::to_string(id++) + " " + std::to_string(kind) + " 0 0\n -1 -1 0 0\n 0\n " +
                std::to_string(slot) + " 0\n -1 -1\n 0\n";
    text += "!#\n";
    t.put_file(t.temp("bind.SDR"), text);
    return shader_file_read(t.temp("bind.SDR").c_str(), nullptr, -1);
}

TEST_F(ShaderFile, BindingFollowsTheWalkOrder) {
    using namespace shader_kind;
    PropLeaf *a = leaf(), *b = leaf(), *inner = leaf();
    auto *turb = static_cast<PropTurbulence *>(proptree_new_node('t'));
    turb->child = inner;
    PropSolid *checker = solid(a, b);
    PropSolid *with_turbulence = solid(turb, leaf());
    PropMapping *not_own = map(leaf(), "x.tga");
    // Two maps, of which the inner one alone has the own flag. The outer one must take no slot.
    PropMapping *own_below = map(map(leaf(), "y.tga", map_flag_own), "x.tga");
    struct Case {
        const char *name;
        PropNode *tree;
        std::vector<std::pair<int, int>> items;
        int result;
        std::vector<PropNode *> bound; // per item, the node it holds after the binding
    };
    // The inner map, which should take slot 0 although it is not the root.
    PropNode *own_map = static_cast<PropMapping *>(own_below)->child;
    // The walk takes a node, then its second child, then its first, so the checker gives b slot 1
    // and a slot 2. In with_turbulence the solid has slot 0, its plain leaf 1, the turbulence 2
    // and the leaf inside it 3. A doubled slot or slot 40 is refused before anything is bound,
    // while a wrong kind is found during the walk and leaves the earlier items bound.
    const Case cases[] = {
        {"checker", checker, {{CHECKER, 0}, {LEAF, 1}, {LEAF, 2}}, 1, {checker, b, a}},
        {"two items in one slot", checker, {{CHECKER, 0}, {LEAF, 0}, {LEAF, 2}}, 0, {nullptr, nullptr, nullptr}},
        {"slot 40", checker, {{CHECKER, 0}, {LEAF, 1}, {LEAF, 40}}, 0, {nullptr, nullptr, nullptr}},
        {"a map without its own map takes no slot", not_own, {{LEAF, 0}}, 1, {not_own->child}},
        {"a MAP item facing it is skipped", own_below, {{MAP, 0}, {LEAF, 1}}, 1,
         {own_map, static_cast<PropMapping *>(own_map)->child}},
        {"a missing TURBULENT fails, earlier slots stay bound", with_turbulence,
         {{CHECKER, 0}, {LEAF, 1}, {LEAF, 2}}, 0, {with_turbulence, with_turbulence->child2, nullptr}},
        {"a present TURBULENT", with_turbulence, {{CHECKER, 0}, {LEAF, 1}, {TURBULENT, 2}, {LEAF, 3}}, 1,
         {with_turbulence, with_turbulence->child2, turb, inner}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new description for each case, so that no node bound in an earlier case can hide a
        // failure.
        ShaderDesc *desc = associations(*this, c.items);
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(shader_desc_bind(desc, c.tree), c.result);
        int i = 0;
        for (ShaderDescItem *item = desc->items; item; item = item->next, ++i)
            EXPECT_EQ(item->node, c.bound[(std::size_t)i]) << "item " << i;
        shader_desc_free(desc);
    }
    // The trees serve several cases and outlive the descriptions bound to them, so they are freed
    // once after the loop. The casts give the list a single pointer type.
    for (PropNode *tree : {(PropNode *)checker, (PropNode *)with_turbulence, (PropNode *)not_own, (PropNode *)own_below})
        proptree_free(tree);
}

// ---- Substitution table and the library hooks -------------------------------------------------

TEST_F(ShaderFile, TheSubstitutionTable) {
    char old_name[32], new_name[32];
    // The result is the number of entries. With an empty table the name buffers are still written,
    // as empty strings, so the caller never reads uninitialised bytes.
    EXPECT_EQ(name_subst_get(1, old_name, new_name), 0);
    EXPECT_STREQ(old_name, "");
    for (int i = 0; i < 100; ++i)
        name_subst_add(("pic" + std::to_string(i) + ".tga").c_str(), ("P_MAP" + std::to_string(i) + ".TGA").c_str());
    EXPECT_EQ(name_subst_get(0, old_name, new_name), 100);
    EXPECT_STREQ(old_name, "pic0.tga");
    // A number past the end gives the last entry, here the hundredth, pic99.tga.
    EXPECT_EQ(name_subst_get(105, old_name, new_name), 100);
    EXPECT_STREQ(new_name, "P_MAP99.TGA");
    for (int i = 0; i < 100; ++i) // beyond the first 79 the table grew
        EXPECT_STREQ(name_subst_lookup(("PIC" + std::to_string(i) + ".TGA").c_str()),
                     ("P_MAP" + std::to_string(i) + ".TGA").c_str());
    const char *other = "other.tga";
    // This compares pointers, not text. A name without an entry comes back as the very pointer
    // passed in, so the result lives no longer than the argument.
    EXPECT_EQ(name_subst_lookup(other), other);
    name_subst_add(std::string(40, 'a').c_str(), "x");
    // Either buffer may be null. The name of 40 letters is cut to 31, which with the closing zero
    // fills the 32 bytes of old_name.
    name_subst_get(101, old_name, nullptr);
    EXPECT_EQ(std::strlen(old_name), 31u);
    name_subst_clear();
    EXPECT_EQ(name_subst_get(1, nullptr, nullptr), 0);
    EXPECT_EQ(name_subst_lookup(other), other);
}

TEST_F(ShaderFile, RenamedTexturesAreWrittenUnderTheirNewNames) {
    PropMapping *m = map(leaf(), "wood.tga", map_flag_own);
    name_subst_add("wood.tga", "W_MAP1.TGA");
    EXPECT_NE(write_tree(m).find("\"W_MAP1.TGA\""), std::string::npos); // the writer substitutes
    // Up to here the tree still carried the old name and the writer replaced it on the way out.
    // This call changes the name in the texture record itself.
    proptree_rename_textures(m);
    EXPECT_STREQ(texture_record(m->texture)->name, "W_MAP1.TGA");
    // With the table empty the writer has nothing to substitute, so the new name in the next check
    // can only come from the record.
    name_subst_clear();
    EXPECT_NE(write_tree(m).find("\"W_MAP1.TGA\""), std::string::npos);
    proptree_free(m);
}

TEST_F(ShaderFile, FilesAreCollectedAndRebased) {
    ShaderDesc *desc = shader_file_read(fixture("gaps.SDR").c_str(), nullptr, -1);
    ASSERT_NE(desc, nullptr);
    shader_desc_collect_files(desc, "GAP", 2, "/from", 3, "/to");
    // Both pictures of the tint item come first and the texture of the grain item after them.
    ASSERT_EQ(shaderlib_copy_calls.size(), 3u);
    EXPECT_EQ(shaderlib_copy_calls[0].file, "tint_on.tga");
    EXPECT_EQ(shaderlib_copy_calls[1].file, "tint_off.tga");
    EXPECT_EQ(shaderlib_copy_calls[2].file, "grain.tga");
    EXPECT_EQ(shaderlib_copy_calls[2].kind, 1);
    EXPECT_EQ(shaderlib_copy_calls[2].prefix, "GAP");
    EXPECT_EQ(shaderlib_copy_calls[2].dest_folder, "/to");
    // Entered in capitals while the item holds tint_on.tga, so the rebasing has to ignore case as
    // the lookup does.
    name_subst_add("TINT_ON.TGA", "GAP_MAP1.TGA");
    name_subst_add("grain.tga", "GAP_MAP_WITH_A_VERY_LONG_NAME_2.TGA");
    shader_desc_rebase_paths(desc);
    ShaderDescItem *tint = find_item(desc, 10), *grain = find_item(desc, 14);
    EXPECT_STREQ(tint->picture1, "GAP_MAP1.TGA");
    // There is no entry for this name, so it stays as it was.
    EXPECT_STREQ(tint->picture2, "tint_off.tga");
    // The new name has 35 characters. The cut at 31 takes off exactly the ending ".TGA".
    EXPECT_STREQ(grain->data.texture, "GAP_MAP_WITH_A_VERY_LONG_NAME_2"); // 31 bytes
    shader_desc_free(desc);
}

TEST_F(ShaderFile, WritingAndItsFailures) {
    // With neither a description nor a tree there is nothing to write. The call fails without
    // leaving an empty file behind.
    EXPECT_EQ(shader_file_write(nullptr, nullptr, temp("none.SDR").c_str()), 0);
    EXPECT_FALSE(path_exists(temp("none.SDR")));
    PropLeaf *tree = leaf(1, 2, 3);
    std::string out = temp("Leaf.SDR");
    ASSERT_EQ(shader_file_write(nullptr, tree, out.c_str()), 1);
    // The title line has 29 characters with its newline, and the next two are the mark that closes
    // the interface part. Without a description nothing stands between them.
    EXPECT_EQ(file_text(out).substr(0, 31), "!# Tessarine 0.1 shader file\n!#");
    // The existing file is replaced whatever the letter case of the name given.
    ASSERT_EQ(shader_file_write(nullptr, tree, temp("LEAF.sdr").c_str()), 1);
    // The second write went into the existing Leaf.SDR, so no file appeared under the new
    // spelling. This check needs a file system that tells the cases apart.
    EXPECT_FALSE(path_exists(temp("LEAF.sdr")));
    std::string missing = temp("no/such/folder/x.SDR");
    // The folders in the path are not created, so the writing fails and message 21 names the path.
    EXPECT_EQ(shader_file_write(nullptr, tree, missing.c_str()), 0);
    EXPECT_TRUE(logged(21, missing.c_str())) << log_text();
    // The log is emptied so that the next check sees only what the failing read reports.
    std::remove(error_log_path());
    EXPECT_EQ(shader_file_read(temp("absent.SDR").c_str(), nullptr, -1), nullptr);
    EXPECT_TRUE(logged(10, temp("absent.SDR").c_str()));
    proptree_free(tree);
}

TEST_F(ShaderFile, ReadAllNeedsAnInterfacePartAndDoesNotBind) {
    ShaderDesc *desc = nullptr;
    PropNode *tree = nullptr;
    // A pointer that is not null, so that the check for null below proves the reader has written
    // it.
    CustomPicker *picker = reinterpret_cast<CustomPicker *>(this);
    EXPECT_EQ(shader_file_read_all(sample("checker.SDR").c_str(), &desc, &tree, &picker), 1);
    ASSERT_NE(desc, nullptr);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(picker, nullptr); // no picker files yet
    // shader_file_read would have bound this item to the tree. Here the node stays null and the
    // binding is left to the caller.
    EXPECT_EQ(find_item(desc, 1)->node, nullptr);
    shader_desc_free(desc);
    proptree_free(tree);
    // The file exists and the call succeeds, but without an interface part neither a description
    // nor a tree is handed out. Both variables still hold the freed pointers from above, so
    // finding null shows that they were reset. The picker argument may be null.
    EXPECT_EQ(shader_file_read_all(fixture("tree_only.SDR").c_str(), &desc, &tree, nullptr), 1);
    EXPECT_EQ(desc, nullptr);
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(shader_file_read_all(temp("absent.SDR").c_str(), &desc, &tree, nullptr), 0);
}

TEST_F(ShaderFile, ReadingWithATreeSetsTheMaterialsFlags) {
    materials_add(2);
    PropNode *tree = nullptr;
    // The last argument is the material whose flags are set from the tree; the other tests pass -1
    // for none. Material 0 must stay untouched. The tree itself remains the caller's and is freed
    // below.
    ShaderDesc *desc = shader_file_read(sample("glass.SDR").c_str(), &tree, 1);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(material_flags(1), material_flag_transparent | material_flag_refractive | material_flag_reflective);
    EXPECT_EQ(material_flags(0), 0u);
    shader_desc_free(desc);
    proptree_free(tree);
}

} // namespace
