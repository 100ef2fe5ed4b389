// The texture drop target and the dropped-item queue: which payloads the base accepts, the records
// a drop queues, their application one a timer pass in drop order, failures that end a walk or an
// application, indexes checked against the current family, web addresses handed to the
// downloader, records whose receiver's window went or that are left at the end; the drop base's
// events through the platform's drag loop and its registration errors; and drops from the desktop.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/timers.h"
#include "core/xml/xml.h"
#include "library/download.h"
#include "library/drop_target.h"
#include "library/xml_dnd.h"
#include "tests/app/shell_fixture.h"
#include "tests/library/library_fixture.h"
#include "tests/library/loopback_http.h"

namespace {

std::vector<std::string> applied; // "file PATH" or "index N", in order
// Goes up in the constructor's body and down in the destructor. When the base constructor throws,
// neither runs, so a refused registration leaves the count unchanged.
int receivers_alive = 0;

// Each item of a payload as "Element=text" pairs of its child elements, joined by spaces.
std::vector<std::string> describe(Quenor::CXMLDnD &payload) {
    std::vector<std::string> items;
    for (int i = 0; i < payload.item_count(); ++i) {
        std::string text;
        for (CXMLElementNode *e = xml_first_element(payload.item(i)); e; e = xml_next_element(e)) {
            // An element without text is written with nothing after the sign, as "Element=", so it
            // still shows up in the comparison.
            CXMLDataNode *data = xml_data(e);
            text += (text.empty() ? "" : " ") + std::string(xml_element_name(e)) + "=" +
                    (data && data->text() ? data->text() : "");
        }
        items.push_back(text);
    }
    return items;
}

// Writes down what it is asked to apply instead of applying it, and can be told to accept any
// payload or to fail on one index.
class Receiver : public Quenor::CRecepteurTexture {
  public:
    explicit Receiver(PlatWindow window) : CRecepteurTexture(window) { receivers_alive++; }
    ~Receiver() override { receivers_alive--; }
    void apply_file(const char *path) override { applied.push_back(std::string("file ") + path); }
    void apply_index(int index) override {
        // Throws before anything is logged, so a failed item leaves no trace in applied.
        if (index == throwing_index)
            throw std::runtime_error("this item fails");
        applied.push_back("index " + std::to_string(index));
    }
    // As the preview's target does: files and shader lists beside library items.
    bool accepts_payload() override { return accept_all || CRecepteurTexture::accepts_payload(); }
    // Takes a copy of the payload while the drop is still in progress, since the data object is
    // let go when it ends, then leaves the queuing to the base.
    void Depose() override {
        Quenor::CXMLDnD payload(data_object());
        dropped = describe(payload);
        CRecepteurTexture::Depose();
    }
    // Matches no index that the tests drop, so nothing throws unless a test sets it.
    int throwing_index = -100;
    bool accept_all = false;
    std::vector<std::string> dropped; // the last drop's payload
};

// Puts each string in an Item of its own. A string may hold several elements, which then share one
// Item; a test below relies on that.
std::string items_of(const std::vector<std::string> &elements) {
    std::string xml = "<XML.Items>";
    for (const std::string &e : elements)
        xml += "<Item>" + e + "</Item>";
    return xml + "</XML.Items>";
}

// Gives each index the name it has in the test family: 7 becomes a Qdl-Shader named "s7.SDR" with
// the text 7. Name and index agree, so the check at application time lets them through.
std::string shaders(const std::vector<int> &indexes) {
    std::vector<std::string> elements;
    for (int i : indexes)
        elements.push_back("<Qdl-Shader Name=\"s" + std::to_string(i) + ".SDR\">" + std::to_string(i) + "</Qdl-Shader>");
    return items_of(elements);
}

// The current family's items are s0.SDR .. s9.SDR, item i being s<i>.SDR.
class DropQueueTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Timers left by another test would run in pass() and be counted in timer_live_count().
        timer_table_clear();
        applied.clear();
        char pattern[] = "/tmp/tessarine-drops-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        temp = pattern;
        // Has to be read before the family is selected, as that changes the working folder.
        cwd = std::filesystem::current_path();
        plat_set_program_folder(TESSARINE_BUILD_DIR);
        // Comes after the program folder is set, so that the folders are worked out from the build
        // and not from where the test was started.
        dirs_init();
        std::vector<std::string> bases;
        for (int i = 0; i < 10; ++i)
            bases.push_back("s" + std::to_string(i));
        libtest::make_family(temp, "Tests", bases);
        family = libtest::use_family(temp, "Tests");
        window = plat_window_create(PLAT_KIND_BORDERLESS, {200, 200, 100, 100}, "", false, false);
        receiver = new Receiver(window);
    }
    void TearDown() override {
        // Records and the downloader's lists hold references to receivers, so both are emptied
        // before the creator's reference is given back. The window's registration holds one more,
        // which goes with the window.
        Quenor::drop_queue_clear();
        shader_downloader_shutdown();
        // Null when a test has already given the reference back itself.
        if (receiver)
            receiver->release(); // the creator's reference
        plat_window_destroy(window);
        timer_table_clear();
        shaderlib_clear();
        dirs_init();
        std::filesystem::current_path(cwd); // selecting the family entered its folder
        std::error_code ec;
        std::filesystem::remove_all(temp, ec);
        ShellTest::TearDown();
        // Checked last, when every holder has let go. A receiver still alive here means that a
        // reference was not given back.
        EXPECT_EQ(receivers_alive, 0);
    }
    // The payload dropped on the receiver through the platform's target entries.
    static unsigned drop(Quenor::CDropRecepteur *target, const std::string &xml) {
        PlatDataObject *data = PlatDataObject::create();
        data->set(plat_format_register("Quenor-XML"), xml);
        // The target's entries take screen coordinates, so the client point (10, 10) is converted
        // first.
        PlatPoint at = plat_client_to_screen(target->window(), {10, 10});
        target->drag_enter(data, PLAT_DRAG_BUTTON, at, PLAT_DROP_COPY);
        unsigned effect = target->drag_over(PLAT_DRAG_BUTTON, at, PLAT_DROP_COPY);
        // Called whatever drag_over answered, so a refused payload gets this far as well. The key
        // state is 0 because the button is up by then.
        target->drag_drop(data, 0, at, effect);
        data->release();
        return effect;
    }
    // One run of the due timers, which handles at most one waiting record.
    static void pass() { timer_run_due(); }

    PlatWindow window = PLAT_NO_WINDOW;
    Receiver *receiver = nullptr;
    std::string temp;
    std::filesystem::path cwd;
    int family = -1;
};

TEST_F(DropQueueTest, TheBaseAcceptsLibraryItemsOnly) {
    // The effect is what drag_over answers. One foreign item is enough to refuse a whole payload,
    // as the shader beside a file shows, whereas a root without items has nothing to object to and
    // is accepted.
    struct Case {
        const char *name;
        std::string xml;
        unsigned effect;
    } cases[] = {
        {"shaders", shaders({1, 2}), PLAT_DROP_COPY},
        {"a library billboard", items_of({"<Qdl-Billboard URL=\"file:///t.bb\">4</Qdl-Billboard>"}), PLAT_DROP_COPY},
        {"a root without children", "<XML.Items></XML.Items>", PLAT_DROP_COPY},
        {"a shader and a file", items_of({"<Qdl-Shader>1</Qdl-Shader>", "<Fichier>file:///a.SDR</Fichier>"}),
         PLAT_DROP_NONE},
        {"plain text", items_of({"<Texte>words</Texte>"}), PLAT_DROP_NONE},
        {"a text that is not XML", "<XML.Items><Item>", PLAT_DROP_NONE},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(drop(receiver, c.xml), c.effect) << c.name;
        // The accepted cases queue records, which must not reach the next case.
        Quenor::drop_queue_clear();
    }
    EXPECT_FALSE(receiver->accepting()) << "no drag is in progress";
    EXPECT_EQ(receiver->data_object(), nullptr);
}

TEST_F(DropQueueTest, RecordsAreAppliedInPayloadOrderOneATimerPass) {
    drop(receiver, shaders({7, 8, 9}));
    EXPECT_EQ(Quenor::drop_queue_count(), 3);
    EXPECT_TRUE(applied.empty()) << "nothing is applied inside the drop";
    // The applied list after each of four passes. The fourth equals the third: with the queue
    // empty, a further pass does nothing.
    std::vector<std::vector<std::string>> after_pass = {
        {"index 7"}, {"index 7", "index 8"}, {"index 7", "index 8", "index 9"}, {"index 7", "index 8", "index 9"}};
    for (const auto &expected : after_pass) {
        pass();
        EXPECT_EQ(applied, expected);
    }
    EXPECT_EQ(Quenor::drop_queue_count(), 0);
    EXPECT_EQ(timer_live_count(), 0) << "an empty queue arms nothing";
}

TEST_F(DropQueueTest, AFailingApplicationLeavesTheNextRecordToTheNextPass) {
    // Pass 1 applies 7. Pass 2 throws on 8, whose record is gone all the same and is not tried
    // again. Pass 3 applies 9. A failure therefore costs one pass and one item, not the rest of
    // the queue.
    receiver->throwing_index = 8;
    drop(receiver, shaders({7, 8, 9}));
    pass();
    pass();
    EXPECT_EQ(applied, (std::vector<std::string>{"index 7"}));
    EXPECT_EQ(Quenor::drop_queue_count(), 1);
    pass();
    EXPECT_EQ(applied, (std::vector<std::string>{"index 7", "index 9"}));
}

TEST_F(DropQueueTest, ADropWhileRecordsWaitGoesBehindThem) {
    drop(receiver, shaders({1, 2}));
    // One pass applies index 1 and leaves index 2 waiting, so the second drop meets a queue that
    // is not empty.
    pass();
    receiver->accept_all = true;
    // Covers the forms an item can take: a file with an escaped space, a list as element text, a
    // list in a URL child, the same with a web address, and a library item. Of these five, four
    // become records.
    drop(receiver, items_of({"<Fichier>file:///tmp/a%20b.SDR</Fichier>",
                             "<Shader>file:///lib/list.TXT</Shader>",
                             "<Shader><URL complete=\"file:///lib/other.TXT\"/></Shader>",
                             "<Shader><URL complete=\"http://127.0.0.1:9/list.TXT\"/></Shader>",
                             "<Qdl-Billboard URL=\"file:///t.bb\">5</Qdl-Billboard>"}));
    // Five records are waiting, one from the first drop and four from the second. Eight passes
    // leave some to spare, so a record too many would be applied and show.
    for (int i = 0; i < 8; ++i)
        pass();
    EXPECT_EQ(applied, (std::vector<std::string>{"index 1", "index 2", "file /tmp/a b.SDR", "file /lib/list.TXT",
                                                 "file /lib/other.TXT", "index 5"}))
        << "a web address goes to the downloader (a closed port: the list fails)";
}

TEST_F(DropQueueTest, AnIndexThatIsNoNumberEndsTheWalkAndKeepsWhatWasQueued) {
    // The walk stops at "five": the 5 before it stays queued and the 6 after it is never reached.
    // This differs from an element without text, which is skipped while the walk goes on.
    drop(receiver, items_of({"<Qdl-Shader>5</Qdl-Shader>", "<Qdl-Shader>five</Qdl-Shader>",
                             "<Qdl-Shader>6</Qdl-Shader>"}));
    EXPECT_EQ(Quenor::drop_queue_count(), 1);
    pass();
    pass();
    EXPECT_EQ(applied, (std::vector<std::string>{"index 5"}));
}

// The receiver's window goes while its records wait: they are dropped unapplied, and the receiver
// lives until the last of them lets go (ASan reports a use after free otherwise).
TEST_F(DropQueueTest, ARevokedReceiversRecordsAreDroppedUnapplied) {
    drop(receiver, shaders({1, 2}));
    receiver->release();
    // Keeps TearDown from giving back the same reference a second time.
    receiver = nullptr;
    // Takes the registration's reference away, so only the two waiting records still hold the
    // receiver.
    plat_window_destroy(window);
    EXPECT_EQ(receivers_alive, 1) << "the queue holds it";
    // Drops the first record with its reference; the second still keeps the receiver alive. It is
    // destroyed in the next pass, when the last record goes.
    pass();
    EXPECT_EQ(receivers_alive, 1);
    pass();
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(receivers_alive, 0);
}

TEST_F(DropQueueTest, ARegistrationThatIsRefusedThrows) {
    try {
        // A window takes one target. The base constructor throws, so no second Receiver ever
        // exists and receivers_alive stays at 1.
        Receiver second(window); // the window has its target already
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Impossible d'enregistrer pour glisser/déposer");
    }
}

TEST_F(DropQueueTest, AnItemWhoseElementHasNoTextIsSkippedAndTheNextRead) {
    // The first item also holds a file with a proper text, but its shader element has none, and
    // the item is skipped whole. The billboard is skipped in the same way, so the third item gives
    // the only record.
    drop(receiver, items_of({"<Qdl-Shader Name=\"s1.SDR\"/><Fichier>file:///tmp/x.SDR</Fichier>",
                             "<Qdl-Billboard URL=\"file:///t.bb\"/>",
                             "<Qdl-Shader Name=\"s2.SDR\">2</Qdl-Shader>"}));
    EXPECT_EQ(Quenor::drop_queue_count(), 1);
    pass();
    EXPECT_EQ(applied, (std::vector<std::string>{"index 2"}));
}

// An index from a payload is checked against the current family before it is applied.
TEST_F(DropQueueTest, IndexesAreCheckedAgainstTheCurrentFamily) {
    // The family has ten items, 0 to 9. A name takes precedence over the number beside it:
    // "s5.SDR" with 2 is applied as 5, while "other.SDR" with 2 is dropped although 2 is in range.
    // Without a name only the range counts.
    struct Case {
        const char *name;
        std::string element;
        std::vector<std::string> applied; // empty: dropped with a beep
    } cases[] = {
        {"a matching pair", "<Qdl-Shader Name=\"s4.SDR\">4</Qdl-Shader>", {"index 4"}},
        {"the name in another case", "<Qdl-Shader Name=\"S3.sdr\">3</Qdl-Shader>", {"index 3"}},
        {"a name at another index is taken there", "<Qdl-Shader Name=\"s5.SDR\">2</Qdl-Shader>", {"index 5"}},
        {"a shader without a name", "<Qdl-Shader>6</Qdl-Shader>", {"index 6"}},
        {"past the last item", "<Qdl-Shader Name=\"s9.SDR\">10</Qdl-Shader>", {}},
        {"below the first", "<Qdl-Shader>-1</Qdl-Shader>", {}},
        {"a name no item has", "<Qdl-Shader Name=\"other.SDR\">2</Qdl-Shader>", {}},
        {"a billboard past the last item", "<Qdl-Billboard>12</Qdl-Billboard>", {}},
        {"a billboard in range", "<Qdl-Billboard>9</Qdl-Billboard>", {"index 9"}},
    };
    for (const Case &c : cases) {
        applied.clear();
        // The beep count runs on through all cases, so the difference belongs to this case alone.
        long beeps = plat_beep_count();
        drop(receiver, items_of({c.element}));
        // Even an index that does not fit is queued. The check comes with the pass, against the
        // family that is current then and not the one at the time of the drop.
        ASSERT_EQ(Quenor::drop_queue_count(), 1) << c.name;
        pass();
        EXPECT_EQ(applied, c.applied) << c.name;
        EXPECT_EQ(plat_beep_count() - beeps, c.applied.empty() ? 1 : 0) << c.name;
        EXPECT_EQ(Quenor::drop_queue_count(), 0) << c.name;
    }
    // Without a family even index 0, the lowest there is, has nothing to refer to.
    shaderlib_clear();
    applied.clear();
    drop(receiver, shaders({0}));
    pass();
    EXPECT_TRUE(applied.empty()) << "no current family: no index fits";
}

// The downloader is made once, for the receiver of the first web address; every list keeps the
// receiver of its own drop.
TEST_F(DropQueueTest, WebAddressesGoToTheOneDownloader) {
    PlatWindow other_window = plat_window_create(PLAT_KIND_BORDERLESS, {400, 200, 100, 100}, "", false, false);
    auto *other = new Receiver(other_window);
    receiver->accept_all = other->accept_all = true;
    loopback::Server server; // replies held, so that both lists are still being fetched
    loopback::Reply held;
    // Much longer than the test takes. A reply that came back would end the fetch, and the lists
    // compared below could already be gone.
    held.delay_ms = 30000;
    server.set("/lib/BRICK.TXT", held);
    server.set("/x/TILE.TXT", held);
    const std::string first = server.url("/lib/BRICK.TXT"), second = server.url("/x/TILE.TXT");
    // The downloader is a global made on demand. If one were left from another test, the checks on
    // who it was made for would mean nothing.
    ASSERT_EQ(shader_downloader, nullptr);
    drop(receiver, items_of({std::string("<Shader><URL complete=\"") + first + "\"/></Shader>",
                             "<Qdl-Shader Name=\"s1.SDR\">1</Qdl-Shader>"}));
    CShaderDownloader *made = shader_downloader;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->receiver(), receiver);
    EXPECT_EQ(Quenor::drop_queue_count(), 1) << "the walk went on after the address";
    // The second address comes from another receiver. The downloader is kept together with the
    // receiver it was made for, and just the new list carries the new one.
    drop(other, items_of({std::string("<Shader><URL complete=\"") + second + "\"/></Shader>"}));
    EXPECT_EQ(shader_downloader, made) << "reused";
    EXPECT_EQ(made->receiver(), receiver) << "its first receiver";
    // An assertion, because the next lines index both lists and could not go on with fewer.
    ASSERT_EQ(made->lists().size(), 2u);
    EXPECT_EQ(made->lists()[0].address, first);
    EXPECT_EQ(made->lists()[0].receiver, receiver);
    EXPECT_EQ(made->lists()[1].address, second);
    EXPECT_EQ(made->lists()[1].receiver, other) << "the receiver of this drop";
    // Gives back the creator's reference, and destroying the window gives back the registration's.
    // What is left is the one held by the unfinished list.
    other->release();
    plat_window_destroy(other_window);
    EXPECT_EQ(receivers_alive, 2) << "the downloader's list holds the other receiver";
    // Ends the downloader while the server in this scope still holds both replies. The lists go
    // with it, and so does the last reference to the other receiver.
    shader_downloader_shutdown();
    EXPECT_EQ(receivers_alive, 1);
}

// At the program's end the queue is freed without applying anything; the receivers' references
// go with the records (ASan reports a leak otherwise).
TEST_F(DropQueueTest, RecordsLeftAtTheEndAreFreedUnapplied) {
    receiver->accept_all = true;
    drop(receiver, items_of({"<Qdl-Shader Name=\"s1.SDR\">1</Qdl-Shader>", "<Fichier>file:///tmp/a.SDR</Fichier>"}));
    EXPECT_EQ(receiver->references(), 4) << "the creator's, the registration's and two records'";
    Quenor::drop_queue_clear();
    // The two records' references are gone; the creator's and the registration's remain.
    EXPECT_EQ(receiver->references(), 2);
    EXPECT_EQ(timer_live_count(), 0);
    pass();
    EXPECT_TRUE(applied.empty());
}

// ---- The drop base's events through the drag loop --------------------------------------------------

struct Step {
    // Milliseconds from the start of the drag. Steps have to be listed in rising order, because a
    // step that is not due yet also holds back those behind it.
    std::int64_t at_ms;
    std::function<void()> action;
};
// Global because the drag loop is given the plain function play_path, which cannot carry any state
// of the fixture.
std::vector<Step> path;
std::size_t next_step;
std::int64_t drag_start;

// Plays the part of the user while plat_do_drag is running: performs the steps whose time has
// come, then handles the pending events. Without it the pointer would not move and the drag would
// not end.
void play_path() {
    while (next_step < path.size() && plat_clock_ms() - drag_start >= path[next_step].at_ms)
        path[next_step++].action();
    PlatEvent e;
    while (plat_next_event(&e))
        plat_default_handling(e);
}

std::vector<std::string> heard; // what the event target's operations saw, in order

// Logs the operations the base calls, with a switch for each answer the tests need to vary. Dessus
// is not logged, since the number of its calls depends on the loop's timing.
class EventTarget : public Quenor::CDropRecepteur {
  public:
    explicit EventTarget(PlatWindow window) : CDropRecepteur(window) {}
    bool accepts_drag() override { return accepts; }
    bool Dessus() override {
        // Overwritten by each call, so after a drag it holds the keys of the last time the pointer
        // was over the target.
        over_keys = key_state();
        return shows;
    }
    void leave() override { heard.push_back("leave"); }
    void Depose() override {
        // Logged before the throw, so the failing case still shows that Depose was reached.
        heard.push_back("Depose");
        if (depose_throws)
            throw std::runtime_error("the drop failed");
    }
    bool accepts = true, shows = true, depose_throws = false;
    unsigned over_keys = 0;
};

class DropEventsTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        heard.clear();
        path.clear();
        next_step = 0;
        plat_drag_set_turn(play_path);
        source = plat_window_create(PLAT_KIND_BORDERLESS, {100, 100, 100, 100}, "", false, false);
        // Covers x 400 to 500 and y 100 to 200. The paths use (450, 150) for over the target,
        // (150, 150) for over the source and (700, 500) for over neither.
        window = plat_window_create(PLAT_KIND_BORDERLESS, {400, 100, 100, 100}, "", false, false);
        target = new EventTarget(window);
    }
    void TearDown() override {
        // Unhooked before the target and the windows go, so that no later drag replays this test's
        // path.
        plat_drag_set_turn(nullptr);
        target->release();
        plat_window_destroy(window);
        plat_window_destroy(source);
        ShellTest::TearDown();
    }
    // Pressed over the source, then the path plays; what the loop answered.
    unsigned drag(std::vector<Step> steps, unsigned allowed) {
        // The press has to be handled before the loop starts, since the drag needs a button that
        // is already down.
        plat_inject_pointer(150, 150);
        plat_inject_button(true);
        drain();
        path = std::move(steps);
        next_step = 0;
        // Read after the draining, so that the time spent there does not count against the steps.
        drag_start = plat_clock_ms();
        PlatDataObject *data = PlatDataObject::create();
        data->set(PLAT_FORMAT_TEXT, "payload");
        // Does not return until the drag has ended; all the steps run inside this call.
        unsigned effect = plat_do_drag(data, allowed);
        data->release();
        plat_inject_button(false);
        drain();
        return effect;
    }
    static std::function<void()> move_to(int x, int y) {
        // Captures by value: the step runs long after move_to has returned and its parameters are
        // gone.
        return [=] { plat_inject_pointer(x, y); };
    }
    static std::function<void()> release() {
        return [] { plat_inject_button(false); };
    }

    PlatWindow source = PLAT_NO_WINDOW, window = PLAT_NO_WINDOW;
    EventTarget *target = nullptr;
};

TEST_F(DropEventsTest, TheBaseTurnsTheLoopsEventsIntoItsOperations) {
    // All three effects are allowed, so the answer depends on the target's kind alone: 1 gives
    // copy, 2 move, 3 link, and 7 none.
    constexpr unsigned all = PLAT_DROP_COPY | PLAT_DROP_MOVE | PLAT_DROP_LINK;
    struct Case {
        const char *name;
        bool accepts, shows, throws;
        int kind;
        std::vector<Step> steps;
        unsigned effect;
        std::vector<std::string> heard;
    };
    // Depose comes before leave in each accepted drop, even when Depose throws or the kind gives
    // no effect. A target that refused on entry hears neither. With Dessus false the pointer has
    // to move away, and leave is all that is heard.
    std::vector<Case> cases = {
        {"refused on entry, released over it", false, true, false, 1,
         {{20, move_to(450, 150)}, {120, release()}}, PLAT_DROP_NONE, {}},
        {"accepted and dropped", true, true, false, 1,
         {{20, move_to(450, 150)}, {120, release()}}, PLAT_DROP_COPY, {"Depose", "leave"}},
        {"Dessus false, then the pointer leaves", true, false, false, 1,
         {{20, move_to(450, 150)}, {120, move_to(700, 500)}, {160, release()}}, PLAT_DROP_NONE, {"leave"}},
        {"effect kind 2", true, true, false, 2, {{20, move_to(450, 150)}, {120, release()}}, PLAT_DROP_MOVE,
         {"Depose", "leave"}},
        {"effect kind 3", true, true, false, 3, {{20, move_to(450, 150)}, {120, release()}}, PLAT_DROP_LINK,
         {"Depose", "leave"}},
        {"another effect kind", true, true, false, 7, {{20, move_to(450, 150)}, {120, release()}},
         PLAT_DROP_NONE, {"Depose", "leave"}},
        {"Depose throws", true, true, true, 1, {{20, move_to(450, 150)}, {120, release()}}, PLAT_DROP_COPY,
         {"Depose", "leave"}},
    };
    for (Case &c : cases) {
        heard.clear();
        target->accepts = c.accepts;
        target->shows = c.shows;
        target->depose_throws = c.throws;
        target->set_effect_kind(c.kind);
        EXPECT_EQ(drag(c.steps, all), c.effect) << c.name;
        EXPECT_EQ(heard, c.heard) << c.name;
        EXPECT_FALSE(plat_drag_running()) << c.name << ": the loop went on to its end";
        EXPECT_FALSE(target->accepting()) << c.name;
        EXPECT_EQ(target->data_object(), nullptr) << c.name << ": the data object was let go";
        // The creator's and the registration's. A third would mean that the drag kept one for
        // itself.
        EXPECT_EQ(target->references(), 2) << c.name;
    }
}

TEST_F(DropEventsTest, TheKeyStateCarriesTheButtonAndTheModifiers) {
    struct Case {
        SDL_Keycode key;
        SDL_Keymod mod;
        unsigned bit;
    } cases[] = {{SDLK_LSHIFT, KMOD_LSHIFT, PLAT_DRAG_SHIFT},
                 {SDLK_LCTRL, KMOD_LCTRL, PLAT_DRAG_CTRL},
                 {SDLK_LALT, KMOD_LALT, PLAT_DRAG_ALT}};
    for (const Case &c : cases) {
        // Cleared so that the value of the previous key cannot pass for this one.
        target->over_keys = 0;
        // The key goes down at 40 ms, when the pointer is already over the target. The small move
        // at 60 ms brings another call of Dessus that can see it.
        drag({{20, move_to(450, 150)},
              {40, [&] { plat_inject_key(c.key, c.mod, true); }},
              {60, move_to(455, 150)},
              {120, release()}},
             PLAT_DROP_COPY);
        EXPECT_EQ(target->over_keys, PLAT_DRAG_BUTTON | c.bit) << c.bit;
        // A modifier still held would add its bit to the next case.
        plat_inject_key(c.key, 0, false);
        drain();
    }
}

TEST_F(DropEventsTest, APayloadsDragIsFalseWhenNothingWasDropped) {
    struct Case {
        const char *name;
        std::vector<Step> steps;
        bool dropped;
    };
    std::vector<Case> cases = {
        {"released over the target", {{20, move_to(450, 150)}, {120, release()}}, true},
        {"released over no target", {{20, move_to(700, 500)}, {120, release()}}, false},
        {"ended by Escape", {{20, move_to(450, 150)}, {60, [] { plat_inject_key(SDLK_ESCAPE, 0, true); }}}, false},
    };
    for (Case &c : cases) {
        // The fixture's drag() cannot be used here, because the payload starts the loop itself.
        // The press, the path and the clock are therefore set up by hand in the same order.
        plat_inject_pointer(150, 150);
        plat_inject_button(true);
        drain();
        path = c.steps;
        next_step = 0;
        drag_start = plat_clock_ms();
        Quenor::CXMLDnD payload;
        payload.add_item();
        EXPECT_EQ(payload.drag(), c.dropped) << c.name;
        // The case ended by Escape leaves the button down. It is let go here so that the next case
        // can begin with a new press.
        plat_inject_button(false);
        drain();
    }
}

TEST(DropTargetWithoutDisplayTest, TheOleErrorAndNothingRegistered) {
    // A plain TEST without the shell fixture, so no display was brought up. Had another test left
    // one running, the error expected below would not come.
    ASSERT_FALSE(plat_display_up());
    try {
        // The number stands for no real window. The missing display is reported before the window
        // matters, and the last two checks show that neither a registration nor a receiver is
        // left.
        Receiver receiver(1);
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Impossible d'initialiser OLE");
    }
    EXPECT_EQ(plat_drop_target_of(1), nullptr);
    EXPECT_EQ(receivers_alive, 0);
}

// ---- Drops from the desktop --------------------------------------------------------------------------

struct OpenedLog : Quenor::CDocumentOpener {
    // Points to the test's own vector, so the test can read the paths after handing the opener
    // over.
    std::vector<std::string> *opened;
    explicit OpenedLog(std::vector<std::string> *o) : opened(o) {}
    // Gives the same answer for every path, so which file is dropped has no influence on whether
    // this opener is chosen.
    int probe(const char *, int) override { return 100; }
    int open(const char *path, const Quenor::IDocumentAction &, int) override {
        opened->push_back(path);
        return Quenor::open_result_opened;
    }
};

TEST_F(DropQueueTest, DesktopDropsReachTheTargetUnderThemElseTheOpeners) {
    receiver->accept_all = true;
    // The client point (30, 40) as a screen position. The target has to turn it back into the same
    // client point, which is checked after the drop.
    PlatPoint on_target = plat_client_to_screen(window, {30, 40});
    // Three files become three items, with the space in the second written as %20 in its address.
    plat_inject_drop({"/home/u/a.SDR", "/home/u/b b.SDR", "/home/u/tree.bb"}, on_target);
    drain();
    EXPECT_EQ(receiver->dropped, (std::vector<std::string>{"Fichier=file:///home/u/a.SDR",
                                                          "Fichier=file:///home/u/b%20b.SDR",
                                                          "Fichier=file:///home/u/tree.bb"}));
    EXPECT_EQ(receiver->point(), (PlatPoint{30, 40})) << "client coordinates";
    EXPECT_EQ(Quenor::drop_queue_count(), 3);
    // Cleared without being applied, so the pass further down can only apply what the text drop
    // brings.
    Quenor::drop_queue_clear();

    receiver->dropped.clear();
    // The dropped text is itself a payload, so the target gets the shader item in it and not a
    // Texte element with the XML as its words.
    plat_inject_drop_text(shaders({3}), on_target);
    drain();
    EXPECT_EQ(receiver->dropped, (std::vector<std::string>{"Qdl-Shader=3"})) << "text that is a payload";
    pass();
    EXPECT_EQ(applied, (std::vector<std::string>{"index 3"}));

    // Files and text of one drop in one data object: the text and the first file share an item.
    receiver->dropped.clear();
    plat_inject_drop_text("words", on_target, {"/tmp/x.SDR"});
    drain();
    EXPECT_EQ(receiver->dropped, (std::vector<std::string>{"Texte=words Fichier=file:///tmp/x.SDR"}));
    Quenor::drop_queue_clear();

    std::vector<std::string> opened;
    document_openers.add(new OpenedLog(&opened));
    receiver->dropped.clear();
    // The point (900, 700) lies outside the target's window, so this file goes to the openers and
    // not to the receiver.
    plat_inject_drop({"/tmp/room.qdl"}, {900, 700});
    plat_inject_drop_text("<XML.Items/>", {900, 700});
    drain();
    EXPECT_EQ(opened, (std::vector<std::string>{"/tmp/room.qdl"})) << "the frame's drop; its text opens nothing";
    EXPECT_TRUE(receiver->dropped.empty());
}

} // namespace
