// Field accessors of the material table: for every field, a setter and getter by index and for the
// current material that work on a valid record, and the field's fallback (with every setter
// giving 0) for an index that is not valid and without a current material. Also the defaults of
// a new record and the bounded, UTF-8-safe names.
#include <functional>
#include <optional>

#include "tests/materials/materials_fixture.h"

namespace {

using MaterialFields = MaterialsTest;

// A table of lambdas drives most of this file. Each row hides one field's differently typed
// accessors behind the same four signatures, so a single loop can run every row first against bad
// indices and no current material, then against a record. The remaining tests call the accessors
// directly for what the rows leave out: defaults after a reset, the name length limit and the
// clearing of marks. All of them work on the global material_table, which the fixture empties
// around each test.
char dummy_objects[3];
// The three pointers serve only as distinct addresses to store and compare. They point at single
// chars, so nothing may dereference or free them.
ShaderDesc *const some_desc = reinterpret_cast<ShaderDesc *>(&dummy_objects[0]);
CustomPicker *const some_picker = reinterpret_cast<CustomPicker *>(&dummy_objects[1]);
PropNode *const some_tree = reinterpret_cast<PropNode *>(&dummy_objects[2]);

// One field: by-index setter and a check that the getter reads the stored value or the fallback;
// the same for the current material (absent where the table has no such accessor).
struct FieldCase {
    const char *name;
    // Returns the setter's own result, 1 when it wrote and 0 when it refused. An empty function
    // means the loop skips this check.
    std::function<int(int)> set;               // by index
    // The flag says which outcome to expect, because the value set and the fallback need different
    // comparisons. Every row with a by-index setter also has this getter, and the loop relies on
    // that.
    std::function<bool(int, bool stored)> get; // by index: the value set, or the fallback
    std::function<int()> cur_set;
    std::function<bool(bool stored)> cur_get;
};

// Where a row stores a value, it differs from both the new record's default and the fallback, so a
// setter that does nothing fails. The "clear flags" row is the exception: a new record has no
// flags, so it expects 0 either way and tests mainly the return value.
const FieldCase field_cases[] = {
    {"flags", [](int i) { return material_set_flags(i, 0x81); },
     [](int i, bool s) { return material_flags(i) == (s ? 0x81u : 0u); },
     [] { return material_cur_set_flags(0x81); },
     [](bool s) { return material_cur_flags() == (s ? 0x81u : 0u); }},
    {"clear flags", [](int i) { return material_clear_flags(i, 0x80); },
     [](int i, bool) { return material_flags(i) == 0u; }, nullptr, nullptr},
    {"tree_view_row", [](int i) { return material_set_unused4(i, 5); },
     [](int i, bool s) {
         // This row reads the record itself, so the validity test must come first to keep
         // records[-1] from being read. An untouched record holds 0 here, whereas the
         // current-material getter below falls back to -1.
         return !material_index_valid(i) || material_table.records[i].tree_view_row == (s ? 5 : 0);
     },
     [] { return material_cur_set_tree_view_row(5); },
     [](bool s) { return material_cur_tree_view_row() == (s ? 5 : -1); }},
    {"tree_view_node", nullptr, nullptr, [] { return material_cur_set_tree_view_node(6); },
     [](bool s) { return material_cur_tree_view_node() == (s ? 6 : -1); }},
    {"tree_view_map", [](int i) { return material_set_map_row(i, 7); },
     [](int i, bool s) {
         return !material_index_valid(i) || material_table.records[i].tree_view_map == (s ? 7 : 0);
     },
     [] { return material_cur_set_tree_view_map(7); },
     [](bool s) { return material_cur_tree_view_map() == (s ? 7 : -1); }},
    {"picked_sample", [](int i) { return material_set_picked_face(i, 0x00100002u); },
     [](int i, bool s) {
         // The getter returns a pointer, so both address and value are compared. On a bad index it
         // must be the shared paged_ref_none, still holding its none value; a refused setter that
         // wrote through that pointer would be noticed here.
         PagedRef *ref = material_picked_sample(i);
         return s ? ref == &material_table.records[i].picked_sample && *ref == 0x00100002u
                  : ref == &paged_ref_none && *ref == paged_ref_none_value;
     },
     [] { return material_cur_set_picked_face(0x00100002u); },
     [](bool s) { return *material_cur_picked_sample() == (s ? 0x00100002u : paged_ref_none_value); }},
    {"face_count", [](int i) { return material_set_use_count(i, 12); },
     [](int i, bool s) { return material_use_count(i) == (s ? 12 : -1); },
     [] { return material_cur_set_use_count(12); },
     [](bool s) { return material_cur_use_count() == (s ? 12 : -1); }},
    {"face_count add", [](int i) { return material_use_count_add(i); },
     [](int i, bool s) { return material_use_count(i) == (s ? 1 : -1); }, nullptr, nullptr},
    {"face_count by its other name", [](int i) { return material_count_face(i); },
     [](int i, bool s) { return material_use_count(i) == (s ? 1 : -1); }, nullptr, nullptr},
    {"preview_stamp", [](int i) { return material_set_mark(i, 99); },
     [](int i, bool s) { return material_mark(i) == (s ? 99 : 0); }, nullptr, nullptr},
    {"placement_open", nullptr, nullptr, [] { return material_cur_set_placement_open(1); },
     [](bool s) { return material_cur_placement_open() == (s ? 1 : 0); }},
    {"name", [](int i) { return material_set_name(i, "Brick"); },
     [](int i, bool s) {
         // strcmp must not receive null, so the fallback is tested by pointer comparison alone.
         return s ? std::strcmp(material_name(i), "Brick") == 0 : material_name(i) == nullptr;
     },
     [] { return material_cur_set_name("Brick"); },
     [](bool s) {
         return s ? std::strcmp(material_cur_name(), "Brick") == 0 : material_cur_name() == nullptr;
     }},
    {"shader_name", [](int i) { return material_set_shader_name(i, "Oak"); },
     [](int i, bool s) {
         return s ? std::strcmp(material_shader_name(i), "Oak") == 0 : material_shader_name(i) == nullptr;
     },
     [] { return material_cur_set_shader_name("Oak"); },
     [](bool s) {
         return s ? std::strcmp(material_cur_shader_name(), "Oak") == 0
                  : material_cur_shader_name() == nullptr;
     }},
    {"shader_file", [](int i) { return material_set_shader_file(i, "oak.sdr"); },
     [](int i, bool s) {
         return s ? std::strcmp(material_shader_file(i), "oak.sdr") == 0 : material_shader_file(i) == nullptr;
     },
     [] { return material_cur_set_shader_file("oak.sdr"); },
     [](bool s) {
         return s ? std::strcmp(material_cur_shader_file(), "oak.sdr") == 0
                  : material_cur_shader_file() == nullptr;
     }},
    {"smooth_cos", [](int i) { return material_set_smooth_cos(i, 0.25); },
     [](int i, bool s) { return material_smooth_cos(i) == (s ? 0.25 : -1.0); },
     [] { return material_cur_set_smooth_cos(0.25); },
     [](bool s) { return material_cur_smooth_cos() == (s ? 0.25 : -1.0); }},
    {"texture_scale", [](int i) { return material_set_texture_scale(i, 2.5); },
     [](int i, bool s) { return material_texture_scale(i) == (s ? 2.5 : -1.0); },
     [] { return material_cur_set_texture_scale(2.5); },
     [](bool s) { return material_cur_texture_scale() == (s ? 2.5 : -1.0); }},
    {"shader_desc", nullptr, [](int i, bool s) { return material_shader_ui(i) == (s ? some_desc : nullptr); },
     [] { return material_cur_set_shader_ui(some_desc); },
     [](bool s) { return material_cur_shader_ui() == (s ? some_desc : nullptr); }},
    {"tree", [](int i) { return material_set_tree(i, some_tree); },
     [](int i, bool s) { return material_tree(i) == (s ? some_tree : nullptr); },
     [] { return material_cur_set_tree(some_tree); },
     [](bool s) { return material_cur_tree() == (s ? some_tree : nullptr); }},
    {"picker", nullptr, [](int i, bool s) { return material_picker(i) == (s ? some_picker : nullptr); },
     [] { return material_cur_set_picker(some_picker); },
     [](bool s) { return material_cur_picker() == (s ? some_picker : nullptr); }},
    {"box", [](int i) { return material_bbox_reset(i); },
     [](int i, bool s) {
         // No value is stored for the box; the check is that the getter points into the record
         // itself and not at a copy.
         return s ? material_bbox(i) == &material_table.records[i].box : material_bbox(i) == nullptr;
     },
     nullptr, nullptr},
};

TEST_F(MaterialFields, EveryAccessorWithAndWithoutARecord) {
    for (const FieldCase &c : field_cases) {
        SCOPED_TRACE(c.name);
        reset_all();
        // Two records make 0 and 1 valid, so 2 is the first index past the end.
        materials_add(2);
        // No valid index and no current material: fallbacks, and setters refuse.
        for (int bad : {-1, 2, 0xFFFF}) {
            // Calling an empty std::function throws, so each optional accessor is tested before
            // use.
            if (c.set) {
                EXPECT_EQ(c.set(bad), 0) << bad;
            }
            if (c.get) {
                EXPECT_TRUE(c.get(bad, false)) << bad;
            }
        }
        // This has to run before material_select below, while the reset has left no current
        // material.
        if (c.cur_set) {
            EXPECT_EQ(c.cur_set(), 0);
        }
        if (c.cur_get) {
            EXPECT_TRUE(c.cur_get(false));
        }
        // A valid record.
        if (c.set) {
            // The by-index setter writes record 1 and the current setter later writes record 0.
            // Using different records means the second check cannot pass on a value left by the
            // first.
            EXPECT_EQ(c.set(1), 1);
            EXPECT_TRUE(c.get(1, true));
        }
        material_select(0);
        if (c.cur_set) {
            EXPECT_EQ(c.cur_set(), 1);
            EXPECT_TRUE(c.cur_get(true));
            // Reading by index shows which record the current setter reached. For rows without a
            // by-index setter, such as shader_desc, this is also the only check of the by-index
            // getter on a stored value.
            if (c.get) {
                EXPECT_TRUE(c.get(0, true)); // the current setter wrote record 0
            }
        }
        // The next row begins with reset_all, which frees the trees of the records still in the
        // table. Emptying the table first keeps it from walking the dummy tree pointer.
        materials_clear(); // the dummy pointers are not freed: no tree reset here
    }
}

TEST_F(MaterialFields, ANewRecordHoldsTheDefaults) {
    materials_add(3);
    material_set_name(1, "old");
    // The pointer is kept because the record forgets its mask in the reset, and the test must then
    // free it.
    std::uint32_t *mask = material_alloc_preview_mask(1, 2);
    material_set_smooth_cos(1, 0.5);
    material_reset(1);
    mem_free(mask); // the reset frees nothing the record held
    // The loop below thus covers records that were never touched (0 and 2), one that was reset (1)
    // and one added afterwards (3).
    materials_add(1);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Material &m = material_table.records[i];
        EXPECT_EQ(m.smooth_cos, -1.0);
        // The default scale is 1.0, unlike the getter's fallback of -1.0; for smooth_cos the
        // default and the fallback are both -1.0.
        EXPECT_EQ(m.texture_scale, 1.0);
        EXPECT_EQ(m.picked_sample, paged_ref_none_value);
        // The empty box is inside out, so the first point sets both ends: for x = 3, min(1e20, 3)
        // and max(-1e20, 3) both give 3.
        EXPECT_EQ(m.box.xmin, 1e20);
        EXPECT_EQ(m.box.ymin, 1e20);
        EXPECT_EQ(m.box.zmin, 1e20);
        EXPECT_EQ(m.box.xmax, -1e20);
        EXPECT_EQ(m.box.ymax, -1e20);
        EXPECT_EQ(m.box.zmax, -1e20);
        EXPECT_EQ(m.name[0], '\0');
        EXPECT_EQ(m.tree, nullptr);
        EXPECT_EQ(m.flags, 0u);
        EXPECT_EQ(m.tree_view_row, 0);
    }
    // Only record 1 ever had a mask, so only there could a stale pointer remain.
    EXPECT_EQ(material_table.records[1].preview_mask, nullptr);
}

TEST_F(MaterialFields, NamesKeepAtMost31BytesAndWholeCharacters) {
    materials_add(1);
    material_select(0);
    // 30 ASCII bytes, then a two-byte "é" at bytes 30 and 31, then more: 40 bytes in all.
    std::string name(30, 'n');
    // A plain cut at 31 bytes would keep bytes 0 to 30 and so half of this character. The whole
    // character has to go, leaving 30 bytes.
    name += "\xC3\xA9";
    name += "tail_tai";
    ASSERT_EQ(name.size(), 40u);
    using Setter = std::function<int(const char *)>;
    using Getter = std::function<const char *()>;
    // The setters and getters mix access by index and through the current material; both reach
    // record 0, which is selected above.
    const std::pair<Setter, Getter> fields[] = {
        {[](const char *t) { return material_set_name(0, t); }, [] { return material_name(0); }},
        {[](const char *t) { return material_cur_set_shader_name(t); },
         [] { return material_cur_shader_name(); }},
        {[](const char *t) { return material_set_shader_file(0, t); },
         [] { return material_cur_shader_file(); }},
    };
    for (const auto &[set, get] : fields) {
        EXPECT_EQ(set(name.c_str()), 1);
        EXPECT_EQ(std::string(get()), std::string(30, 'n'));
        // A text of exactly the limit is kept whole, which shows that the 30 bytes above come from
        // the split character and not from a lower limit.
        EXPECT_EQ(set("exactly 31 bytes long, no more."), 1);
        EXPECT_EQ(std::string(get()), "exactly 31 bytes long, no more.");
    }
}

TEST_F(MaterialFields, MarksClearTogether) {
    // The marks become 40, 41 and 42. None is 0 beforehand, so a record missed by the clearing
    // would show.
    materials_add(3);
    for (int i = 0; i < 3; ++i)
        material_set_mark(i, 40 + i);
    materials_clear_marks();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(material_mark(i), 0);
}

} // namespace
