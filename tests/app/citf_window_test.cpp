// Tests of the interface window class: construction on an open window, silence after the
// destructor, the base close, key results through the forwarder and events without owner.
#include <exception>

#include "app/citf_window.h"
#include "app/itf_window.h"
#include "tests/app/itf_fixture.h"

using namespace itf_test;

namespace {

// Adds 1000 to the code, so a result of 1005 for key 5 can only have come from this override and
// travelled back through the window record.
class Keyed : public CITFWindow {
  public:
    explicit Keyed(int n) : CITFWindow(n) {}
    int key(int code) override { return code + 1000; }
    WindowRecord *record() const { return record_; }
};

class CitfWindowTest : public ItfTest {
  protected:
    void SetUp() override {
        ItfTest::SetUp();
        ASSERT_EQ(load("runtime.itf"), 1);
    }
    void TearDown() override {
        // The walk reads w->next after closing w's window, so it relies on a close leaving the
        // entry itself in the list.
        for (ItfWindow *w = itf_window_first(); w; w = w->next)
            if (w->live)
                itf_window_close(w->number);
        ItfTest::TearDown();
    }
    static void drain() {
        for (int i = 0; i < 20; ++i)
            pump_message();
    }
};

TEST_F(CitfWindowTest, ConstructingOnAnOpenWindowThrowsAndLeavesIt) {
    ASSERT_EQ(
        itf_window_open(6, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        1);
    WindowRecord *r = itf_window_handle(6);
    // The draw callback is kept to show that the failed construction has not put its own in place.
    WinCallback draw = r->draw;
    EXPECT_THROW(CITFWindow w(6), std::exception);
    EXPECT_EQ(itf_window_handle(6), r);
    EXPECT_EQ(r->draw, draw);
    EXPECT_EQ(r->owner, nullptr);
    EXPECT_THROW(CITFWindow w(77), std::exception) << "undescribed";
}

TEST_F(CitfWindowTest, TheBaseCloseClosesAndTheDestructorSilences) {
    {
        CITFWindow w(6);
        EXPECT_EQ(w.window_number(), 6);
        WindowRecord *r = itf_window_handle(6);
        ASSERT_NE(r, nullptr);
        drain();
        ShellTest::click_at(ShellTest::find_part(r, PlatPart::close_box));
        EXPECT_EQ(itf_window_handle(6), nullptr) << "the close box closed it";
        EXPECT_THROW(w.window_number(), std::exception);
    }
    {
        // Made with new so that the destructor can run while the window stays open; the record
        // must then survive with its callbacks taken out.
        auto *w = new CITFWindow(6);
        WindowRecord *r = itf_window_handle(6);
        delete w;
        EXPECT_EQ(r->close, nullptr);
        EXPECT_EQ(r->key, nullptr);
        drain();
        ShellTest::click_at(ShellTest::find_part(r, PlatPart::close_box));
        EXPECT_NE(itf_window_handle(6), nullptr) << "nothing is called any more";
    }
}

TEST_F(CitfWindowTest, KeysComeBackAndOwnerlessEventsAreLogged) {
    Keyed w(6);
    WindowRecord *r = w.record();
    // Called through the record, as the window system would, and not on the object.
    EXPECT_EQ(r->key(r, 5), 1005);
    r->owner = nullptr;
    EXPECT_NO_THROW(EXPECT_EQ(r->key(r, 5), 0));
    EXPECT_EQ(log_lines(), 1);
    // The owner is put back before w leaves its scope, so that the destructor meets the record as
    // the constructor left it.
    r->owner = &w;
}

} // namespace
