// The library browser's selection, drags and renames on a temporary library: label marks with
// Shift, reorders and the delete area through real drags from a picture (the platform's drag loop,
// the browser's drop target and the dropped-item queue), the payload of a drag out, and the
// renames of an item's name and of its file.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/dlg_text_input.h"
#include "app/status.h"
#include "core/xml/xml.h"
#include "library/xml_dnd.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "tests/library/browser_fixture.h"

namespace {

using browsertest::BrowserTest;
using libtest::slurp;
using libtest::spit;
namespace fs = std::filesystem;

// Shipped shaders from the source tree. The file rename test needs a real one, because renaming
// loads and saves the item's shader.
const std::string shaders = std::string(TESSARINE_SOURCE_DIR) + "/data/shaders";

class BrowserSelectTest : public BrowserTest {
  protected:
    // Takes a cell of the visible grid, not an item index. The Shift press is injected before the
    // click and its release after it, and the closing turns() handles that release before the next
    // click.
    void click_label(int cell, bool shift = false) {
        if (shift)
            plat_inject_key(SDLK_LSHIFT, PLAT_MOD_SHIFT, true);
        plat_clock_advance(1000); // never a double click
        click(cell_label(cell));
        if (shift)
            plat_inject_key(SDLK_LSHIFT, 0, false);
        turns();
    }
    // Marks exactly these items (Shift-clicks on their labels).
    void mark(const std::vector<int> &items) {
        // An item's cell is its index less the first visible item: with first at 4, item 6 is in
        // cell 2. So the items must be in view, and no other item may be marked beforehand, since
        // Shift adds to the marks. An empty list clicks nothing.
        for (int i : items)
            click_label(i - browser_state.first, true);
    }
    // Walks the items by index, so the result is ascending whatever the order of the clicks.
    // Expected lists have to be written in ascending order too.
    static std::vector<int> marked() {
        std::vector<int> out;
        for (int i = 0; i < browser_state.count; ++i)
            if (browser_is_marked(i))
                out.push_back(i);
        return out;
    }
    // Turns indexes from before a move into file names that can be compared with order(): {2, 0}
    // gives item2.SDR, item0.SDR. This works only for families made with the default prefix.
    static std::vector<std::string> names(const std::vector<int> &items) {
        std::vector<std::string> out;
        for (int i : items)
            out.push_back("item" + std::to_string(i) + ".SDR");
        return out;
    }
};

// ---- marks ----

TEST_F(BrowserSelectTest, LabelClicksMarkOneAndShiftAddsMore) {
    family("Stone", 4);
    open_on("Stone");
    click_label(0);
    click_label(1);
    EXPECT_EQ(marked(), (std::vector<int>{1})) << "A then B: only B";
    click_label(1);
    EXPECT_EQ(marked(), (std::vector<int>{})) << "B again unmarks it";
    click_label(1);
    click_label(0, true);
    EXPECT_EQ(marked(), (std::vector<int>{0, 1})) << "Shift-A adds A";
    // The selection follows the last click, even though item 1 was marked first and is still
    // marked.
    EXPECT_EQ(browser_state.selected, 0);
    click_label(3);
    EXPECT_EQ(marked(), (std::vector<int>{3}));
}

// ---- reorders ----

TEST_F(BrowserSelectTest, ADropOnACellMovesTheMarkedItemsByTheDragsDistance) {
    // The distance is onto less dragged, and it applies to every marked item. Dragging 3 onto 7
    // gives +4, so marks 2 and 3 end at 6 and 7; dragging 6 onto 1 gives -5, so 5 and 6 end at 0
    // and 1. In the last case, 3 onto 1 gives -2, which would put item 0 before the front, and the
    // order stays.
    struct Case {
        const char *name;
        int count;
        std::vector<int> marks;
        int dragged, onto;
        std::vector<int> order; // the old indexes in their new places
    } cases[] = {
        {"2 and 3 onto 7", 10, {2, 3}, 3, 7, {0, 1, 4, 5, 6, 7, 2, 3, 8, 9}},
        {"5 and 6 onto 1", 10, {5, 6}, 6, 1, {5, 6, 0, 1, 2, 3, 4, 7, 8, 9}},
        {"nothing marked", 6, {}, 3, 5, {0, 1, 2, 3, 4, 5}},
        {"the last cell of the grid", 12, {0}, 0, 11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}},
        {"an unmarked item past the front", 6, {0, 1}, 3, 1, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case &c : cases) {
        // Count, dragged and onto together give each case its own folder, such as Fam1037 for the
        // first, because the families of earlier cases remain under the same root.
        std::string name = "Fam" + std::to_string(c.count) + std::to_string(c.dragged) + std::to_string(c.onto);
        family(name, c.count);
        // Stamps far apart, so that writing the order shows on disk even when nothing moved.
        for (int i = 0; i < c.count; ++i)
            file_set_creation_time((std::uint32_t)(100 + 10 * i),
                                   (root + "/" + name + "/item" + std::to_string(i) + ".TXT").c_str());
        open_on(name);
        // With 12 cells and at most 12 items, the whole family is in view, so item indexes and
        // cells are the same numbers and cell 11 exists as a target.
        ASSERT_EQ(browser_state.cells, 12) << c.name;
        mark(c.marks);
        ASSERT_EQ(marked(), c.marks) << c.name;
        PlatPoint onto = cell_picture(c.onto);
        if (c.onto == 11) { // the cell's far corner, where a hit test off by the gaps misses it
            // From the middle, half the size less 2 lands two pixels inside the right and bottom
            // edges: for a picture 80 wide, 40 + 38 = 78.
            onto.x += browser_state.picture_w / 2 - 2;
            onto.y += browser_state.picture_h / 2 - 2;
        }
        drag(cell_picture(c.dragged), onto);
        EXPECT_EQ(order(), names(c.order)) << c.name;
        EXPECT_EQ(marked(), (std::vector<int>{})) << c.name << ": marks cleared";
        // This clears the library and scans again, so it has to follow the checks of the order and
        // marks in memory.
        EXPECT_EQ(order_on_disk(name), names(c.order)) << c.name << ": written to disk";
        std::uint32_t last = file_get_creation_time((root + "/" + name + "/item" + std::to_string(c.order.back()) +
                                                     ".TXT").c_str());
        std::uint32_t first = file_get_creation_time((root + "/" + name + "/item" + std::to_string(c.order[0]) +
                                                      ".TXT").c_str());
        // Written stamps are consecutive, so ten items span 9, whereas the stamps set above span
        // 90 (100 to 190). The difference proves the writing even for the cases whose order stays
        // the same.
        EXPECT_EQ(last - first, (std::uint32_t)(c.count - 1)) << c.name << ": the stamps were written again";
        browser_close_and_notify();
    }
}

// ---- the delete area ----

TEST_F(BrowserSelectTest, TheDeleteAreaAsksThenDeletesExactlyTheMarkedItems) {
    family("Stone", 6);
    open_on("Stone");
    mark({2, 3});
    drag(cell_picture(2), control_middle(browser_state.remove));
    ASSERT_TRUE(dlg_is_open()) << "message 115 is asked";
    // The button's handler is called directly, without a click. Button 0 cancels and button 1
    // confirms.
    dlg_button(0)->on_up(dlg_button(0)); // Cancel
    turns();
    EXPECT_EQ(order(), names({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(marked(), (std::vector<int>{2, 3})) << "Cancel keeps them";

    plat_clock_advance(1000);
    // The drag now starts from the other marked item: whichever of them is dragged, the whole
    // marked set goes.
    drag(cell_picture(3), control_middle(browser_state.remove));
    ASSERT_TRUE(dlg_is_open());
    dlg_button(1)->on_up(dlg_button(1)); // OK
    turns();
    EXPECT_EQ(order(), names({0, 1, 4, 5}));
    EXPECT_EQ(browser_first_visible(), 0);
    for (int i : {2, 3}) {
        EXPECT_FALSE(fs::exists(root + "/Stone/item" + std::to_string(i) + ".TXT")) << i;
        EXPECT_FALSE(fs::exists(root + "/Stone/item" + std::to_string(i) + ".SDR")) << i;
    }
    EXPECT_TRUE(fs::exists(root + "/Stone/item4.SDR")) << "the item after the marked ones stays";
    EXPECT_EQ(order_on_disk("Stone"), names({0, 1, 4, 5}));
}

// ---- the drag out ----

std::vector<std::string> payload_seen;

// A drop target for a window outside the browser. Its Depose replaces the usual handling of a
// drop: it writes each element of the payload as one line, made of the element name, the
// attributes present and the text, into payload_seen for the test to compare.
struct Watcher : Quenor::CRecepteurTexture {
    explicit Watcher(PlatWindow w) : CRecepteurTexture(w) {}
    void Depose() override {
        Quenor::CXMLDnD payload(data_object());
        // Only the latest drop is kept, so the test can expect exactly one line after each drag.
        payload_seen.clear();
        for (int i = 0; i < payload.item_count(); ++i)
            for (CXMLElementNode *e = xml_first_element(payload.item(i)); e; e = xml_next_element(e)) {
                std::string text = xml_element_name(e);
                // An attribute that is absent adds nothing, so a line shows which of the two the
                // payload carries.
                for (const char *attr : {"Name", "URL"})
                    if (CXMLAttribute *a = xml_find_attribute(e, payload.key(attr))) {
                        char value[512] = {};
                        xml_attribute_scan(a, "%s", value);
                        text += std::string(" ") + attr + "=" + value;
                    }
                CXMLDataNode *d = xml_data(e);
                text += std::string(" ") + (d && d->text() ? d->text() : "");
                payload_seen.push_back(text);
            }
    }
    void apply_file(const char *) override {}
    void apply_index(int) override {}
};

TEST_F(BrowserSelectTest, APicturePressDragsTheItemsPayload) {
    family("Mixed", 2);
    billboard("Mixed", "tree.bb");
    // Stamps set the order of the items, and this one puts the billboard behind item0 and item1,
    // in cell 2.
    file_set_creation_time(50, (root + "/Mixed/tree.bb").c_str());
    open_on("Mixed");
    ASSERT_EQ(browser_state.count, 3);
    // The window covers 900 to 1000 across and 100 to 200 down, so the drops at 950, 150 hit its
    // middle.
    PlatWindow other = plat_window_create(PLAT_KIND_BORDERLESS, {900, 100, 100, 100}, "", false, false);
    Watcher *watcher = new Watcher(other);
    drag(cell_picture(1), {950, 150});
    ASSERT_EQ(payload_seen.size(), 1u);
    // A shader is named by its file alone and a billboard by a file URL; the number at the end is
    // the item's index in the family.
    EXPECT_EQ(payload_seen[0], "Qdl-Shader Name=item1.SDR 1");
    drag(cell_picture(2), {950, 150});
    ASSERT_EQ(payload_seen.size(), 1u);
    EXPECT_EQ(payload_seen[0], "Qdl-Billboard URL=file://" + root + "/Mixed/tree.bb 2");
    EXPECT_EQ(browser_state.pressed_cell, -1) << "reset when the drag is over";
    // The target is revoked while its window still exists, then released, and the window goes
    // last.
    plat_drop_target_revoke(other);
    watcher->release();
    plat_window_destroy(other);
}

// ---- renames ----

TEST_F(BrowserSelectTest, ALabelDoubleClickRenamesTheItemInTheCurrentLanguage) {
    family("Stone", 3);
    open_on("Stone");
    std::string list = root + "/Stone/item1.TXT";
    std::uint32_t stamp = file_get_creation_time(list.c_str());
    PlatPoint label = cell_label(1);
    plat_clock_advance(1000);
    plat_inject_pointer(label.x, label.y);
    // Two presses at one unmoved point, 50 apart on the manual clock, count as a double click. The
    // advance before them keeps the first press apart from earlier ones.
    for (int k = 0; k < 2; ++k) {
        plat_inject_button(true);
        turns();
        plat_inject_button(false);
        turns();
        plat_clock_advance(50);
    }
    ASSERT_TRUE(dlg_is_open());
    EXPECT_STREQ(ctl_item_by_index(dlg_field(), 0)->text, "item1");
    ctl_set_item_text(dlg_field(), 0, "Granite", CTL_NEVER);
    dlg_button(1)->on_up(dlg_button(1));
    turns();
    EXPECT_STREQ(item_name(family_current(), 1, 1), "Granite");
    EXPECT_NE(slurp(list).find("\"Granite\""), std::string::npos) << slurp(list);
    // Renaming rewrites the list file, and a new stamp would change the item's place at the next
    // scan.
    EXPECT_EQ(file_get_creation_time(list.c_str()), stamp) << "the stamp is kept";
    EXPECT_STREQ(ctl_item_by_index(browser_state.labels[1], 0)->text, "Granite");
}

TEST_F(BrowserSelectTest, RenamingAFileChecksTheLibraryAndKeepsTheItemWhenTheSaveFails) {
    family("Stone", 3);
    family("Wood", 1, "oak");
    // Only item1 gets a loadable shader. The made file of item2 stays as it is and serves as the
    // damaged one further down.
    fs::copy_file(shaders + "/checker.SDR", root + "/Stone/item1.SDR", fs::copy_options::overwrite_existing);
    open_on("Wood"); // the families looked at so far are the ones searched
    family_show(family_index_by_name("Stone"));
    browser_activate();
    turns();
    // Selects the item by its label, then answers the dialog with OK. Each call needs an item that
    // is not yet marked, since a plain click on a marked label unmarks it.
    auto rename = [&](int item, const char *text) {
        click_label(item);
        browser_rename_entry_ask();
        ASSERT_TRUE(dlg_is_open());
        ctl_set_item_text(dlg_field(), 0, text, CTL_NEVER);
        dlg_button(1)->on_up(dlg_button(1));
        turns();
    };
    // A file of another family.
    rename(0, "oak0");
    // The refusal is logged with the family that already holds oak0, and the item keeps its file.
    EXPECT_NE(log_text().find("Wood"), std::string::npos) << log_text();
    EXPECT_EQ(order(), (std::vector<std::string>{"item0.SDR", "item1.SDR", "item2.SDR"}));

    // A good item: the new shader and list, the old files gone, the place kept.
    std::uint32_t stamp = file_get_creation_time((root + "/Stone/item1.TXT").c_str());
    rename(1, "Fresh");
    EXPECT_EQ(order(), (std::vector<std::string>{"item0.SDR", "Fresh.SDR", "item2.SDR"}));
    EXPECT_TRUE(fs::exists(root + "/Stone/Fresh.SDR"));
    EXPECT_TRUE(fs::exists(root + "/Stone/Fresh.TXT"));
    EXPECT_FALSE(fs::exists(root + "/Stone/item1.SDR"));
    EXPECT_FALSE(fs::exists(root + "/Stone/item1.TXT"));
    // The new list takes over the old stamp, which is why the scan below finds Fresh between item0
    // and item2.
    EXPECT_EQ(file_get_creation_time((root + "/Stone/Fresh.TXT").c_str()), stamp);
    EXPECT_EQ(order_on_disk("Stone"), (std::vector<std::string>{"item0.SDR", "Fresh.SDR", "item2.SDR"}));

    // A damaged shader: status error 2 and every file stays.
    open_on("Stone");
    // Emptied first, so that the text compared below comes from this rename.
    status_line_reset();
    rename(2, "Other");
    EXPECT_EQ(std::string(status_line().text), msg_text_b2(2));
    EXPECT_TRUE(fs::exists(root + "/Stone/item2.SDR"));
    EXPECT_TRUE(fs::exists(root + "/Stone/item2.TXT"));
    EXPECT_FALSE(fs::exists(root + "/Stone/Other.SDR"));
    EXPECT_EQ(order(), (std::vector<std::string>{"item0.SDR", "Fresh.SDR", "item2.SDR"}));
}

TEST_F(BrowserSelectTest, ABillboardItemRefusesAFileRename) {
    family("Mixed", 1);
    billboard("Mixed", "tree.bb");
    file_set_creation_time(50, (root + "/Mixed/tree.bb").c_str());
    open_on("Mixed");
    ASSERT_EQ(browser_state.count, 2);
    click_label(1);
    // The count is compared with its value just before the call, so earlier beeps do not matter
    // and exactly one more is required.
    long beeps = plat_beep_count();
    browser_rename_entry_ask();
    EXPECT_FALSE(dlg_is_open());
    EXPECT_EQ(plat_beep_count(), beeps + 1);
}

} // namespace
