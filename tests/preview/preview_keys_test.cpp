// Tests of the key hooks: the hidden words typed between "((" and ")" into a focused text field,
// the keys that a capture without a match gives back, and Escape leaving the tool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/expert_menus.h"
#include "app/tools_panels.h"
#include "materials/material_table.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "preview/preview_keys.h"
#include "tests/app/item_fixture.h"

namespace {

// Scrambling depends on the letter's position, so i is passed along with it. The stored form ends
// at its first zero.
std::string unscrambled(const KeyWord &w) {
    std::string out;
    for (int i = 0; w.scrambled[i]; ++i)
        out += key_word_scramble(w.scrambled[i], i);
    return out;
}

// Returns the first word with this action, or an empty string when the table has none.
std::string word_of(KeyWordAction action) {
    for (int i = 0; i < key_word_count(); ++i) {
        if (key_word(i).action == action)
            return unscrambled(key_word(i));
    }
    return "";
}

TEST(KeyWords, EveryWordIsLowerCaseAndEachActionHasOne) {
    // Indexed by the action's enum value, so each value in the table must stay below 5.
    int per_action[5] = {};
    for (int i = 0; i < key_word_count(); ++i) {
        std::string w = unscrambled(key_word(i));
        EXPECT_GE(w.size(), 3u) << i;
        EXPECT_LE(w.size(), (std::size_t)key_word_max) << i;
        for (char c : w)
            EXPECT_TRUE(c >= 'a' && c <= 'z') << i << ": " << w;
        EXPECT_NE(std::string(key_word(i).scrambled), w) << "stored scrambled";
        per_action[(int)key_word(i).action]++;
    }
    for (KeyWordAction a : {KeyWordAction::expert_mode, KeyWordAction::expert_menu, KeyWordAction::pixel_menu,
                            KeyWordAction::show_menu})
        EXPECT_EQ(per_action[(int)a], 1) << (int)a;
}

class KeyHookTest : public ItemTest {
  protected:
    // The capture is shared state: resetting it before and after each test keeps a half-typed word
    // from swallowing the next test's keys.
    void SetUp() override {
        ItemTest::SetUp();
        key_sequence_reset();
    }
    void TearDown() override {
        key_sequence_reset();
        ItemTest::TearDown();
    }
};

// Each step sets the clock once and types its letters at that instant, so only the gaps between
// steps count. In the abandoned case "ab" comes at 100 ms and "c" at 4100 ms; the field then holds
// all five characters.
TEST_F(KeyHookTest, TimedSequencesIntoAFocusedField) {
    struct Step {
        long long at_ms;
        std::string text;
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
        std::string field;
        int expert_flips, beeps;
    };
    std::string word = word_of(KeyWordAction::expert_mode);
    std::string letters33(33, 'q');
    // The upper case row takes 32 off the first letter, which turns ASCII a to z into A to Z.
    const Case cases[] = {
        {"one opener", {{0, "("}, {10, "a"}}, "(a", 0, 0},
        {"a late second opener", {{0, "("}, {2100, "("}}, "((", 0, 0},
        {"a word", {{0, "(("}, {100, word}, {200, ")"}}, "", 1, 1},
        {"not a word (given back)", {{0, "(("}, {100, "xyz)"}}, "((xyz)", 0, 0},
        {"abandoned after 4 s (given back)", {{0, "(("}, {100, "ab"}, {4100, "c"}}, "((abc", 0, 0},
        {"33 letters (given back)", {{0, "(("}, {100, letters33}}, "((" + letters33, 0, 0},
        {"upper case matches", {{0, "(("}, {100, std::string(1, (char)(word[0] - 32)) + word.substr(1) + ")"}},
         "", 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Control *f = field(10, 10, {""}, 0, 256);
        edit_at(f, 0, 0);
        // The clock goes back to 100000 for each case, so the times of the previous case must be
        // forgotten first.
        key_sequence_reset();
        long long start = 100000;
        int expert = expert_mode;
        // The beep counter runs on through the whole program, so a case compares differences.
        long beeps = plat_beep_count();
        for (const Step &s : c.steps) {
            plat_clock_set(start + s.at_ms);
            for (char ch : s.text)
                type(std::string(1, ch));
        }
        EXPECT_EQ(text_of(f, 0), c.field);
        EXPECT_EQ(expert_mode != expert ? 1 : 0, c.expert_flips);
        EXPECT_EQ(plat_beep_count() - beeps, c.beeps);
        // Puts the mode back, so that every case starts from the same one.
        if (expert_mode != expert)
            expert_mode_toggle();
        ctl_destroy(f);
    }
}

// Both hooks get Escape (27) and return 0, but only the first changes the tool. Tool 36 is set
// again before the second call, so that its leaving the tool alone can be seen.
TEST_F(KeyHookTest, EscapeNotTakenGoesBackToTheDefaultTool) {
    materials_clear();
    current_tool = 36;
    EXPECT_EQ(key_hook_escape_tool(window, 27), 0);
    EXPECT_EQ(current_tool, 31) << "the default tool without materials";
    current_tool = 36;
    EXPECT_EQ(key_hook_passthrough(window, 27), 0);
    EXPECT_EQ(current_tool, 36);
}

} // namespace
