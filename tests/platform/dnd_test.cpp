// The platform's drag and drop: the drag loop's enter, over, leave and drop over registered
// windows, its cancels, the input it keeps from the program, targets that throw, desktop drops
// and registrations that go with their window. A drag is driven by a timed path of injected input
// that the loop's event turn plays on the manual clock.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/errors.h"
#include "platform/dnd.h"
#include "platform/script.h"
#include "tests/platform/display_fixture.h"

namespace {

// Runs drags without a user: a press is injected, the platform's drag loop takes over, and its
// turn callback feeds in the path's due steps and drains the events. The drop targets write what
// they hear into this shared journal, so its order is the main evidence. The path, its position,
// the start time and the events seen are shared at file scope too, and the fixture clears the
// journal, path, position and events before each test; a test that drags twice must rewind the
// journal and position itself. Desktop drops take another way in: they are injected and then
// handled while events are pumped.
std::vector<std::string> journal; // what the targets heard, in order

// A target that notes each call and answers with settable values. Its reference count is only a
// tally: release never deletes, so a target can be a fixture member or a local, and a reference
// not given back shows as a count above 0.
class Recorder : public PlatDropTarget {
  public:
    explicit Recorder(std::string name) : name(std::move(name)) {}
    void add_ref() override { refs++; }
    void release() override { refs--; }
    unsigned drag_enter(PlatDataObject *data, unsigned, PlatPoint, unsigned) override {
        entered_with = data;
        journal.push_back("enter " + name);
        PlatEvent e;
        // Pumping here re-enters event handling while the enter call is still open, which lets a
        // test check what may happen in the middle of a drop.
        while (pump_on_enter && plat_next_event(&e)) // as a target that activates its window does
            plat_default_handling(e);
        return answer;
    }
    unsigned drag_over(unsigned, PlatPoint at, unsigned) override {
        // Journal, time and point are noted before the throw, so a failing over still leaves its
        // trace.
        journal.push_back("over " + name);
        over_times.push_back(plat_clock_ms());
        last_point = at;
        if (throw_on_over)
            throw std::runtime_error("the target failed");
        return answer;
    }
    void drag_leave() override { journal.push_back("leave " + name); }
    unsigned drag_drop(PlatDataObject *data, unsigned keys, PlatPoint at, unsigned effect) override {
        journal.push_back("drop " + name);
        // A format that was never set comes back as null and is recorded as an empty list or text.
        dropped_files = data && data->get(PLAT_FORMAT_FILES) ? plat_file_list_unpack(*data->get(PLAT_FORMAT_FILES))
                                                              : std::vector<std::string>{};
        dropped_text = data && data->get(PLAT_FORMAT_TEXT) ? *data->get(PLAT_FORMAT_TEXT) : "";
        drop_keys = keys;
        last_point = at;
        // Hands back the effect it was given, so the drag's result shows what the loop had settled
        // on before the drop.
        return effect;
    }

    std::string name;
    long refs = 0;
    // Returned by both enter and over as the effect this target offers.
    unsigned answer = PLAT_DROP_COPY;
    bool throw_on_over = false;
    bool pump_on_enter = false;
    // Kept for comparing addresses only; no reference is taken, so the object may be gone by the
    // time a test looks.
    PlatDataObject *entered_with = nullptr;
    std::vector<std::int64_t> over_times;
    std::vector<std::string> dropped_files;
    std::string dropped_text;
    unsigned drop_keys = 0;
    PlatPoint last_point;
};

// A timed path: each step runs once the manual clock has passed its time since the drag began.
struct Step {
    // Milliseconds after drag_start, not clock time. Steps must be listed in rising order, because
    // play_path stops at the first one not yet due.
    std::int64_t at_ms;
    std::function<void()> action;
};
std::vector<Step> path;
std::size_t next_step;
std::int64_t drag_start;
std::vector<PlatEvent> seen_during_drag; // what plat_next_event handed out inside the loop

// Runs as the loop's turn. Every due step goes in first, several in one turn if the clock has
// passed them, so that the events they cause are drained in the same turn. Fetched events get the
// default handling and are kept for later checks.
void play_path() {
    while (next_step < path.size() && plat_clock_ms() - drag_start >= path[next_step].at_ms)
        path[next_step++].action();
    PlatEvent e;
    while (plat_next_event(&e)) {
        plat_default_handling(e);
        seen_during_drag.push_back(e);
    }
}

// Captures by copy, since the step runs long after this call has returned.
std::function<void()> move_to(int x, int y) {
    return [=] { plat_inject_pointer(x, y); };
}
std::function<void()> release() {
    return [] { plat_inject_button(false); };
}
std::function<void()> escape() {
    return [] { plat_inject_key(SDLK_ESCAPE, 0, true); };
}

class DragTest : public DisplayTest {
  protected:
    void SetUp() override {
        DisplayTest::SetUp();
        // The clock stands under the tests' control, so intervals between overs can be compared
        // exactly.
        plat_clock_set_manual(true);
        journal.clear();
        path.clear();
        seen_during_drag.clear();
        next_step = 0;
        plat_drag_set_turn(play_path);
        // The targets cover x 100 to 299 and x 400 to 599, both y 100 to 299; a point such as
        // (900, 700) is over neither.
        left = plain_surface(200, 200, 0x336699, {100, 100, 0, 0});
        right = plain_surface(200, 200, 0x993366, {400, 100, 0, 0});
        ASSERT_TRUE(plat_drop_target_register(left, &a));
        ASSERT_TRUE(plat_drop_target_register(right, &b));
        // Created with one reference, which belongs to the fixture and is released in TearDown.
        data = PlatDataObject::create();
        data->set(PLAT_FORMAT_TEXT, "payload");
    }
    void TearDown() override {
        plat_drag_set_turn(nullptr);
        data->release();
        // The registrations hold a reference to each target until the windows go, so the counts
        // can only be checked after the base class has torn down.
        DisplayTest::TearDown();
        EXPECT_EQ(a.refs, 0) << "every reference the platform took was given back";
        EXPECT_EQ(b.refs, 0);
    }
    // Presses over (x, y), then runs the drag along the path.
    unsigned drag_from(int x, int y, std::vector<Step> steps, unsigned allowed = PLAT_DROP_COPY | PLAT_DROP_MOVE) {
        plat_inject_pointer(x, y);
        plat_inject_button(true);
        // Drains the press and the pointer move, so they are not mistaken for events handed out
        // during the loop.
        take_events();
        path = std::move(steps);
        // Taken last, so that the step times count from the start of the loop. next_step is not
        // reset here and must already be 0.
        drag_start = plat_clock_ms();
        return plat_do_drag(data, allowed);
    }

    Recorder a{"A"}, b{"B"};
    PlatWindow left = PLAT_NO_WINDOW, right = PLAT_NO_WINDOW;
    PlatDataObject *data = nullptr;
};

TEST_F(DragTest, ADragAcrossTwoTargetsEntersOversLeavesAndDrops) {
    unsigned effect = drag_from(150, 150, {{120, move_to(450, 150)}, {230, release()}});
    EXPECT_EQ(effect, PLAT_DROP_COPY);
    // Guards the reads of the first five entries and leaves at least one more for the drop.
    ASSERT_GE(journal.size(), 6u);
    std::vector<std::string> expected_start = {"enter A", "over A", "over A", "leave A", "enter B"};
    EXPECT_EQ(std::vector<std::string>(journal.begin(), journal.begin() + 5), expected_start);
    EXPECT_EQ(journal.back(), "drop B");
    // Everything between B's enter and the final drop must be overs; their number is left open.
    for (std::size_t i = 5; i + 1 < journal.size(); ++i)
        EXPECT_EQ(journal[i], "over B");
    // The first over is the entering move's; while the pointer rests overs follow every 50 ms.
    ASSERT_GE(a.over_times.size(), 2u);
    EXPECT_EQ(a.over_times[1] - a.over_times[0], PLAT_DRAG_OVER_MS);
    EXPECT_EQ(a.entered_with, data);
    EXPECT_EQ(b.dropped_files.size(), 0u);
    EXPECT_EQ(b.drop_keys & PLAT_DRAG_BUTTON, 0u) << "the button is up at the drop";
    EXPECT_EQ(b.last_point, (PlatPoint{450, 150})) << "screen coordinates";
    EXPECT_FALSE(plat_button_held());
    // One reference remains, the fixture's own.
    EXPECT_EQ(data->references(), 1) << "the loop let go of the data";
}

TEST_F(DragTest, EscapeAndAReleaseOverNoTargetCancel) {
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::vector<std::string> journal;
    };
    // In the second case the pointer has left A after 30 ms, before any over was sent, so its
    // journal has none.
    std::vector<Case> cases = {
        {"escape", {{60, escape()}}, {"enter A", "over A", "leave A"}},
        {"release outside", {{30, move_to(900, 700)}, {60, release()}}, {"enter A", "leave A"}},
    };
    for (Case &c : cases) {
        journal.clear();
        // SetUp runs once for both cases. Without this the second path would start at index 1,
        // skip its move and release over A, which would be a drop.
        next_step = 0;
        EXPECT_EQ(drag_from(150, 150, c.steps), PLAT_DROP_NONE) << c.name;
        EXPECT_EQ(journal, c.journal) << c.name;
        // After the escape the button is still held down; it has to come up so that the next
        // case's press counts as a new one.
        plat_inject_button(false);
        take_events();
    }
}

// Steps of each withheld kind are mixed with an invalidation. The paint that comes through shows
// that events were being delivered, so the missing input was really held back.
TEST_F(DragTest, TheProgramSeesNoPointerButtonOrKeyEventDuringTheLoop) {
    drag_from(150, 150, {{20, move_to(160, 160)}, {40, [] { plat_inject_key(SDLK_a, 0, true); }},
                         {50, [] { plat_invalidate(PLAT_FRAME, {0, 0, 10, 10}); }},
                         {80, move_to(450, 160)}, {100, release()}});
    bool painted = false;
    for (const PlatEvent &e : seen_during_drag) {
        EXPECT_NE(e.type, PlatEventType::pointer_move);
        EXPECT_NE(e.type, PlatEventType::release);
        EXPECT_NE(e.type, PlatEventType::key_down);
        EXPECT_NE(e.type, PlatEventType::character);
        painted = painted || e.type == PlatEventType::paint;
    }
    EXPECT_TRUE(painted) << "paints go on";
    // The release that ended the drag must not turn up afterwards either, where the program would
    // take it for a click's end.
    for (const PlatEvent &e : take_events())
        EXPECT_NE(e.type, PlatEventType::release) << "the drag's release is its own";
}

TEST_F(DragTest, AThrowingTargetGivesNoEffectAndIsLogged) {
    // Clears earlier entries, so a match below can only come from this drag.
    std::remove(error_log_path());
    b.throw_on_over = true;
    // Starts over B, the throwing target. Its enter answered copy, so a result of none means the
    // failed over replaced that answer.
    unsigned effect = drag_from(450, 150, {{60, release()}});
    EXPECT_EQ(effect, PLAT_DROP_NONE) << "the over that threw showed no effect";
    EXPECT_EQ(journal.back(), "drop B") << "the loop went on to the drop";
    std::ifstream in(error_log_path());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("the target failed"), std::string::npos);
}

TEST_F(DragTest, ADesktopDropGoesToTheTargetUnderItElseToTheFrame) {
    plat_inject_drop({"/tmp/one.SDR", "/tmp/two.bb"}, {180, 120});
    // Pumping the queue is what delivers the drop; the target is served during it, and no drop
    // event is left for the program.
    std::vector<PlatEvent> events = take_events();
    EXPECT_TRUE(of_type(events, PlatEventType::drop).empty());
    EXPECT_EQ(journal, (std::vector<std::string>{"enter A", "over A", "drop A"}));
    EXPECT_EQ(a.dropped_files, (std::vector<std::string>{"/tmp/one.SDR", "/tmp/two.bb"}));
    EXPECT_EQ(a.last_point, (PlatPoint{180, 120}));

    // No target lies under (900, 700), so the same injection now becomes a drop event aimed at the
    // frame, with its paths.
    journal.clear();
    plat_inject_drop({"/tmp/scene.qdl"}, {900, 700});
    events = of_type(take_events(), PlatEventType::drop);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, PLAT_FRAME);
    EXPECT_EQ(events[0].paths, (std::vector<std::string>{"/tmp/scene.qdl"}));
    EXPECT_EQ(events[0].x, 900);
    EXPECT_TRUE(journal.empty());
}

TEST_F(DragTest, ADesktopDropThatComesWhileATargetPumpsWaitsForTheFirst) {
    // Both drops are queued before the pump starts, so A's enter for the first one meets the
    // second. The journal must show two complete sequences, not a second enter inside the first.
    a.pump_on_enter = true;
    plat_inject_drop({"/tmp/first.SDR"}, {150, 150});
    plat_inject_drop({"/tmp/second.SDR"}, {160, 160});
    take_events();
    EXPECT_EQ(journal, (std::vector<std::string>{"enter A", "over A", "drop A", "enter A", "over A", "drop A"}));
    // The recorder overwrites its files at each drop, so the second drop's list is what remains.
    EXPECT_EQ(a.dropped_files, (std::vector<std::string>{"/tmp/second.SDR"}));
}

TEST_F(DragTest, RegistrationsAreOneAWindowAndGoWithTheirWindow) {
    Recorder c{"C"};
    EXPECT_FALSE(plat_drop_target_register(left, &c)) << "the window has one";
    EXPECT_FALSE(plat_drop_target_register(12345, &c)) << "no such window";
    // A refused registration must not keep a reference, while the accepted one holds exactly one.
    EXPECT_EQ(c.refs, 0);
    EXPECT_EQ(a.refs, 1);
    // Destroying the window ends its registration and gives the reference back without a revoke.
    plat_window_destroy(left);
    EXPECT_EQ(plat_drop_target_of(left), nullptr);
    EXPECT_EQ(a.refs, 0);
    plat_drop_target_revoke(right);
    EXPECT_EQ(b.refs, 0);
    plat_drop_target_revoke(right); // nothing left to revoke
    EXPECT_EQ(b.refs, 0);
}

TEST(DataObjectTest, FormatsAnswerNewestFirstAndNamesRegisterOnce) {
    PlatFormat mine = plat_format_register("Tessarine-test");
    // Registering a name again returns the same id, so separate users of one name agree on the
    // format.
    EXPECT_EQ(plat_format_register("Tessarine-test"), mine);
    EXPECT_GE(mine, 0xC000);
    EXPECT_NE(plat_format_register("Tessarine-other"), mine);
    // The empty name gets 0, the format that set refuses.
    EXPECT_EQ(plat_format_register(""), 0);
    PlatDataObject *data = PlatDataObject::create();
    EXPECT_EQ(data->get(PLAT_FORMAT_TEXT), nullptr);
    data->set(PLAT_FORMAT_TEXT, "old");
    data->set(mine, "<XML.Items/>");
    // Adds a third entry and does not replace the first: get finds the newest text, while formats
    // lists new text, the registered one and old text.
    data->set(PLAT_FORMAT_TEXT, "new");
    EXPECT_EQ(*data->get(PLAT_FORMAT_TEXT), "new");
    EXPECT_EQ(data->formats(), (std::vector<PlatFormat>{PLAT_FORMAT_TEXT, mine, PLAT_FORMAT_TEXT}));
    data->add_ref();
    EXPECT_EQ(data->references(), 2);
    data->release();
    data->release(); // the last: deleted (ASan sees a leak otherwise)
    // The path with a space must come back as one entry, so spaces cannot act as separators in the
    // packed list.
    EXPECT_EQ(plat_file_list_unpack(plat_file_list_pack({"/a b", "/c"})), (std::vector<std::string>{"/a b", "/c"}));
}

// A script's steps after the press that starts a drag reach the loop: the moves and the release,
// with the overs repeated on the clock while the pointer rests.
TEST_F(DragTest, ScriptedStepsReachTheDragLoop) {
    plat_clock_set_manual(false); // the script's waits are wall clock
    // Script positions are relative to the frame, so the origin is subtracted. With the frame at
    // (0, 22), screen (450, 150) is written as 450 128.
    PlatPoint origin = plat_frame_to_screen({0, 0});
    char pattern[] = "/tmp/tessarine-dnd-script-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    std::string script = std::string(pattern) + "/steps.txt";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is loaded.
    std::ofstream(script) << "move " << 450 - origin.x << " " << 150 - origin.y << "\nwait 160\nrelease "
                          << 452 - origin.x << " " << 150 - origin.y << "\n";
    // Takes out the injected path, leaving the script as the source of the moves and the release.
    plat_drag_set_turn(nullptr);
    plat_inject_pointer(150, 150);
    plat_inject_button(true);
    take_events();
    ASSERT_TRUE(plat_script_load(script)); // its steps come after the press
    unsigned effect = plat_do_drag(data, PLAT_DROP_COPY);
    plat_script_clear();
    std::remove(script.c_str());
    ::rmdir(pattern);
    EXPECT_EQ(effect, PLAT_DROP_COPY);
    ASSERT_GE(journal.size(), 4u);
    EXPECT_EQ(journal[0], "enter A");
    EXPECT_EQ(journal.back(), "drop B");
    EXPECT_NE(std::find(journal.begin(), journal.end(), "enter B"), journal.end());
    // The last over is the release step's move; the ones before it are the resting repeats.
    ASSERT_GE(b.over_times.size(), 3u) << "overs while the pointer rested";
    // The last interval is left out because the release's move may follow a repeat at once. One
    // millisecond of slack is allowed, as these times come from the wall clock.
    for (std::size_t i = 1; i + 1 < b.over_times.size(); ++i)
        EXPECT_GE(b.over_times[i] - b.over_times[i - 1], PLAT_DRAG_OVER_MS - 1);
    EXPECT_EQ(b.last_point, (PlatPoint{452, 150}));
}

// Desktop text arrives as the text format of the drop's data object, beside its files.
TEST_F(DragTest, ADesktopTextDropCarriesItsTextAndFiles) {
    plat_inject_drop_text("<XML.Items/>", {180, 120});
    take_events();
    EXPECT_EQ(journal, (std::vector<std::string>{"enter A", "over A", "drop A"}));
    ASSERT_NE(a.entered_with, nullptr);
    // Files and text travel in one data object, so a single drop must fill both records.
    plat_inject_drop_text("words", {450, 150}, {"/tmp/a.SDR"});
    take_events();
    EXPECT_EQ(b.dropped_files, (std::vector<std::string>{"/tmp/a.SDR"}));
    EXPECT_EQ(b.dropped_text, "words");
    // Over no target, the frame's event is checked for the files alone; the text must not linger
    // for the next drop.
    plat_inject_drop_text("nothing here", {900, 700}, {"/tmp/room.qdl"});
    std::vector<PlatEvent> events = of_type(take_events(), PlatEventType::drop);
    ASSERT_EQ(events.size(), 1u) << "the frame's, which takes the files";
    EXPECT_EQ(events[0].paths, (std::vector<std::string>{"/tmp/room.qdl"}));
    b.dropped_text.clear();
    plat_inject_drop({"/tmp/c.SDR"}, {450, 150});
    take_events();
    EXPECT_EQ(b.dropped_text, "") << "no text is left over from the frame's drop";
}

// Setting copies the caller's bytes; a view of the object's own bytes stays whole while the
// caller holds a reference, whatever is set after it.
TEST(DataObjectTest, SettingCopiesAndAViewStaysWhole) {
    struct Case {
        const char *name;
        std::vector<std::pair<PlatFormat, std::string>> sets;
        PlatFormat asked;
        const char *answer; // null: no entry
        std::vector<PlatFormat> formats;
    };
    const std::vector<Case> cases = {
        {"an empty object", {}, PLAT_FORMAT_TEXT, nullptr, {}},
        {"one format set twice", {{PLAT_FORMAT_TEXT, "first"}, {PLAT_FORMAT_TEXT, "second"}}, PLAT_FORMAT_TEXT,
         "second", {PLAT_FORMAT_TEXT, PLAT_FORMAT_TEXT}},
        {"two formats", {{PLAT_FORMAT_TEXT, "t"}, {PLAT_FORMAT_FILES, "f"}}, PLAT_FORMAT_TEXT, "t",
         {PLAT_FORMAT_FILES, PLAT_FORMAT_TEXT}},
        {"format 0 is refused", {{0, "x"}}, 0, nullptr, {}},
    };
    for (const Case &c : cases) {
        PlatDataObject *data = PlatDataObject::create();
        // set reports success for each format but 0, and the bytes given with 0 are not stored.
        for (const auto &[format, bytes] : c.sets)
            EXPECT_EQ(data->set(format, bytes), format != 0) << c.name;
        const std::string *got = data->get(c.asked);
        // Maps null to a marker text, so a missing entry can be told apart from one that is stored
        // but empty.
        EXPECT_EQ(got ? got->c_str() : "(none)", std::string(c.answer ? c.answer : "(none)")) << c.name;
        EXPECT_EQ(plat_data_formats(data), c.formats) << c.name;
        data->release();
    }
    EXPECT_TRUE(plat_data_formats(nullptr).empty());

    PlatDataObject *data = PlatDataObject::create();
    // Six bytes hold the five letters and the terminating zero; only five are handed over, as the
    // length is passed explicitly.
    char *block = static_cast<char *>(std::malloc(6));
    std::memcpy(block, "bytes", 6);
    ASSERT_TRUE(data->set(PLAT_FORMAT_TEXT, block, 5));
    std::free(block); // the caller's own block goes
    data->add_ref();  // a reader's reference
    const std::string *view = data->get(PLAT_FORMAT_TEXT);
    // Enough later entries to make a growing store move its contents, which must not invalidate
    // the view taken above.
    for (int i = 0; i < 64; ++i)
        data->set(PLAT_FORMAT_FILES, std::string(100, 'f'));
    EXPECT_EQ(*view, "bytes") << "intact after the caller's block and later sets";
    data->release();
    // Drops from two references to one, so the object lives until the release below.
    EXPECT_EQ(data->references(), 1) << "the count came back";
    data->release();
}

} // namespace
