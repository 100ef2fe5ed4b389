// The timer slots and the timer pass on the manual clock: the full table and freed slots, stops
// of numbers that are no live slot, one-shot slots freed before their call, periods counted from
// the pass's clock value, and the early stop of a pass; and the {object, function} pairs they run.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "app/timers.h"
#include "platform/clock.h"

namespace {

class TimersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        plat_clock_set_manual(true);
        plat_clock_set(0);
        timer_table_clear();
        runs.clear();
    }
    void TearDown() override {
        timer_table_clear();
        plat_clock_set_manual(false);
    }

  public:
    static inline std::vector<int> runs; // what ran, in order
    static void run_a() { runs.push_back(1); }
    static void run_b() { runs.push_back(2); }
    static void restart_one_shot() { runs.push_back(timer_start(callback_plain(restart_one_shot), 0, 1)); }
};

TEST_F(TimersTest, SlotsFillFreeAndIgnoreOtherNumbers) {
    for (int i = 0; i < TIMER_SLOTS; ++i)
        EXPECT_EQ(timer_start(callback_plain(run_a), 5, 0), i);
    EXPECT_EQ(timer_start(callback_plain(run_a), 5, 0), -1) << "an eleventh start";
    EXPECT_EQ(timer_live_count(), 10);

    timer_stop(4);
    EXPECT_EQ(timer_live_count(), 9);
    EXPECT_EQ(timer_start(callback_plain(run_b), 1, 0), 4) << "the freed slot comes back";

    for (int number : {-1, 10, 1000}) {
        timer_stop(number);
        EXPECT_EQ(timer_live_count(), 10) << number;
    }
    timer_stop(4);
    timer_stop(4); // a free slot
    EXPECT_EQ(timer_live_count(), 9);
    EXPECT_EQ(timer_start({}, 5, 0), -1) << "an empty pair would be a free slot counted as live";
    EXPECT_EQ(timer_live_count(), 9);
}

TEST_F(TimersTest, OneShotsAreFreedBeforeTheirCall) {
    // Started with period 0, a one-shot runs in the next pass; restarting itself it gets the
    // same slot and runs once per pass.
    ASSERT_EQ(timer_start(callback_plain(restart_one_shot), 0, 1), 0);
    timer_run_due();
    EXPECT_EQ(runs, (std::vector<int>{0}));
    timer_run_due();
    timer_run_due();
    EXPECT_EQ(runs, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(timer_live_count(), 1);

    timer_table_clear();
    runs.clear();
    ASSERT_EQ(timer_start(callback_plain(run_a), 3, 1), 0);
    plat_clock_set(299);
    timer_run_due();
    plat_clock_set(300);
    timer_run_due();
    plat_clock_set(1000);
    timer_run_due();
    EXPECT_EQ(runs, (std::vector<int>{1}));
    EXPECT_EQ(timer_live_count(), 0);
    EXPECT_TRUE(timer_slot(0).callback.empty());
}

TEST_F(TimersTest, PeriodsCountFromThePassThatRan) {
    ASSERT_EQ(timer_start(callback_plain(run_a), 5, 0), 0);
    std::vector<int> ran_at;
    for (int t : {499, 500, 999, 1000, 1499, 1500}) {
        plat_clock_set(t);
        std::size_t before = runs.size();
        timer_run_due();
        if (runs.size() > before)
            ran_at.push_back(t);
    }
    EXPECT_EQ(ran_at, (std::vector<int>{500, 1000, 1500}));
    EXPECT_EQ(timer_slot(0).last_run, 1500);
}

TEST_F(TimersTest, APassStopsOnceItHasCountedTheLiveSlots) {
    // Slot 0 is a due one-shot, slot 1 a due periodic timer: the one-shot counts twice against a
    // live count that has dropped to 1, so slot 1 waits for the next pass.
    ASSERT_EQ(timer_start(callback_plain(run_a), 0, 1), 0);
    ASSERT_EQ(timer_start(callback_plain(run_b), 0, 0), 1);
    timer_run_due();
    EXPECT_EQ(runs, (std::vector<int>{1}));
    timer_run_due();
    EXPECT_EQ(runs, (std::vector<int>{1, 2}));
}

TEST_F(TimersTest, MsUntilDue) {
    EXPECT_EQ(timer_ms_until_due(), -1);
    timer_start(callback_plain(run_a), 5, 0);
    timer_start(callback_plain(run_b), 2, 0);
    plat_clock_set(50);
    EXPECT_EQ(timer_ms_until_due(), 150);
    plat_clock_set(900);
    EXPECT_EQ(timer_ms_until_due(), 0);
}

// ---- Callback pairs -------------------------------------------------------------------------------

struct Receiver : CCallbackRecepteur {
    int total = 0;
    void add(int n) { total += n; }
    int add_twice(int n) {
        total += 2 * n;
        return total;
    }
    void fail(int) { throw std::runtime_error("receiver failed"); }
};
struct DerivedReceiver : Receiver {};

int plain_total = 0;
void plain_add(int n) { plain_total += n; }

TEST(CallbackPairTest, MethodPlainOrNothing) {
    Receiver receiver;
    DerivedReceiver derived;
    plain_total = 0;
    CallbackPair<int> method = callback_method(&receiver, &Receiver::add);
    CallbackPair<int> returning = callback_method(&receiver, &Receiver::add_twice);
    CallbackPair<int> inherited = callback_method(&derived, &Receiver::add);
    CallbackPair<int> plain = callback_plain(plain_add);
    CallbackPair<int> empty;
    CallbackPair<int> no_object = callback_method(static_cast<Receiver *>(nullptr), &Receiver::add);
    method(3);
    returning(1);
    inherited(7);
    plain(5);
    empty(100);
    no_object(100);
    EXPECT_EQ(receiver.total, 5);
    EXPECT_EQ(derived.total, 7);
    EXPECT_EQ(plain_total, 5);
    EXPECT_TRUE(empty.empty());
    EXPECT_FALSE(method.empty());
    void (*no_function)(int) = nullptr;
    EXPECT_TRUE(callback_plain(no_function).empty());

    // A throwing callback is logged and goes no further than the call.
    CallbackPair<int> failing = callback_method(&receiver, &Receiver::fail);
    EXPECT_NO_THROW(failing(1));
}

} // namespace
