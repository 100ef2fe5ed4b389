// The texture drop target and the dropped-item queue: which payloads the base accepts, the records
// a drop queues, their application one a timer pass in drop order, failures that end a walk or an
// application, and records whose receiver's window went.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/timers.h"
#include "library/drop_target.h"
#include "tests/app/shell_fixture.h"

namespace {

std::vector<std::string> applied; // "file PATH" or "index N", in order
int receivers_alive = 0;

class Receiver : public Quenor::CRecepteurTexture {
  public:
    explicit Receiver(PlatWindow window) : CRecepteurTexture(window) { receivers_alive++; }
    ~Receiver() override { receivers_alive--; }
    void apply_file(const char *path) override { applied.push_back(std::string("file ") + path); }
    void apply_index(int index) override {
        if (index == throwing_index)
            throw std::runtime_error("this item fails");
        applied.push_back("index " + std::to_string(index));
    }
    // As the preview's target does: files and shader lists beside library items.
    bool accepts_payload() override { return accept_all || CRecepteurTexture::accepts_payload(); }
    int throwing_index = -100;
    bool accept_all = false;
};

std::string items_of(const std::vector<std::string> &elements) {
    std::string xml = "<XML.Items>";
    for (const std::string &e : elements)
        xml += "<Item>" + e + "</Item>";
    return xml + "</XML.Items>";
}

std::string shaders(const std::vector<int> &indexes) {
    std::vector<std::string> elements;
    for (int i : indexes)
        elements.push_back("<Qdl-Shader Name=\"s" + std::to_string(i) + ".SDR\">" + std::to_string(i) + "</Qdl-Shader>");
    return items_of(elements);
}

class DropQueueTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        timer_table_clear();
        applied.clear();
        window = plat_window_create(PLAT_KIND_BORDERLESS, {200, 200, 100, 100}, "", false, false);
        receiver = new Receiver(window);
    }
    void TearDown() override {
        Quenor::drop_queue_clear();
        if (receiver)
            receiver->release(); // the creator's reference
        plat_window_destroy(window);
        timer_table_clear();
        ShellTest::TearDown();
        EXPECT_EQ(receivers_alive, 0);
    }
    // The payload dropped on the receiver through the platform's target entries.
    static unsigned drop(Quenor::CDropRecepteur *target, const std::string &xml) {
        PlatDataObject *data = PlatDataObject::create();
        data->set(plat_format_register("Quenor-XML"), xml);
        PlatPoint at = plat_client_to_screen(target->window(), {10, 10});
        target->drag_enter(data, PLAT_DRAG_BUTTON, at, PLAT_DROP_COPY);
        unsigned effect = target->drag_over(PLAT_DRAG_BUTTON, at, PLAT_DROP_COPY);
        target->drag_drop(data, 0, at, effect);
        data->release();
        return effect;
    }
    static void pass() { timer_run_due(); }

    PlatWindow window = PLAT_NO_WINDOW;
    Receiver *receiver = nullptr;
};

TEST_F(DropQueueTest, TheBaseAcceptsLibraryItemsOnly) {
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
        Quenor::drop_queue_clear();
    }
    EXPECT_FALSE(receiver->accepting()) << "no drag is in progress";
    EXPECT_EQ(receiver->data_object(), nullptr);
}

TEST_F(DropQueueTest, RecordsAreAppliedInPayloadOrderOneATimerPass) {
    drop(receiver, shaders({7, 8, 9}));
    EXPECT_EQ(Quenor::drop_queue_count(), 3);
    EXPECT_TRUE(applied.empty()) << "nothing is applied inside the drop";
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
    pass();
    receiver->accept_all = true;
    drop(receiver, items_of({"<Fichier>file:///tmp/a%20b.SDR</Fichier>",
                             "<Shader>file:///lib/list.TXT</Shader>",
                             "<Shader><URL complete=\"file:///lib/other.TXT\"/></Shader>",
                             "<Shader><URL complete=\"http://example.com/list.TXT\"/></Shader>",
                             "<Qdl-Billboard URL=\"file:///t.bb\">5</Qdl-Billboard>"}));
    for (int i = 0; i < 8; ++i)
        pass();
    EXPECT_EQ(applied, (std::vector<std::string>{"index 1", "index 2", "file /tmp/a b.SDR", "file /lib/list.TXT",
                                                 "file /lib/other.TXT", "index 5"}))
        << "a web address waits for the downloader and is skipped here";
}

TEST_F(DropQueueTest, AnIndexThatIsNoNumberEndsTheWalkAndKeepsWhatWasQueued) {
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
    receiver = nullptr;
    plat_window_destroy(window);
    EXPECT_EQ(receivers_alive, 1) << "the queue holds it";
    pass();
    EXPECT_EQ(receivers_alive, 1);
    pass();
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(receivers_alive, 0);
}

TEST_F(DropQueueTest, ARegistrationThatIsRefusedThrows) {
    try {
        Receiver second(window); // the window has its target already
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Impossible d'enregistrer pour glisser/déposer");
    }
}

} // namespace
