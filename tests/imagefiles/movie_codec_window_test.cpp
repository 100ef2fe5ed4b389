// The movie codec window on the shipped interface, driven by injected keys and by a timer pass
// inside its modal loop (which moves the slider or types into a field), and the scripted codec
// answers that keep the window from showing.
#include <functional>
#include <string>
#include <vector>

#include "app/timers.h"
#include "imagefiles/avi.h"
#include "imagefiles/movie_codec_window.h"
#include "imagefiles/qt_movie.h"
#include "platform/answers.h"
#include "platform/qtfile.h"
#include "tests/app/standard_windows_fixture.h"

namespace {

// Checks the codec window by what its controls show while it is open and by what the caller's
// settings or AVI options hold once it has returned. The fixture's run parks a step in the static
// inside, arms a timer with pass and enters the window, which blocks until it closes. pass waits
// for the window, then runs the step once and queues the keys that end the loop. Scripted answers
// live outside the fixture, so they are cleared before and after each test.
constexpr int window = 63;

class CodecWindowTest : public std_windows::StandardWindows {
  protected:
    void SetUp() override {
        StandardWindows::SetUp();
        plat_codec_answer_clear();
        inside = nullptr;
        seen_open = false;
        // Eight rows are room for the fill; the second resize cuts the vector to the count the
        // call returns, so that entries.size() can serve as the row count of a request.
        entries.resize(8);
        entries.resize((std::size_t)movie_codec_qt_entries(entries.data(), 8));
    }
    void TearDown() override {
        plat_codec_answer_clear();
        StandardWindows::TearDown();
    }

    // Runs the window; the step runs once the window is up (from a timer pass of its loop), and
    // then the keys are queued.
    int run(const MovieCodecRequest &r, std::function<void()> step, std::vector<int> keys) {
        // The step and keys are copied because pass calls this later, from inside the modal loop.
        // The keys come after the step, so a closing Return or Escape cannot be handled before the
        // step has done its work.
        inside = [step, keys]() {
            seen_open = true;
            if (step)
                step();
            for (int k : keys)
                queue_key(k);
        };
        // Armed before the window opens, since the next call does not return until the window has
        // closed.
        timer_start(callback_plain(pass), 0, 1);
        return movie_codec_window_run(r);
    }
    // The timer takes a plain function without an object, so this is static and finds its work in
    // inside. It arms itself again for as long as the window is not open yet.
    static void pass() {
        if (!movie_codec_window_is_open()) {
            timer_start(callback_plain(pass), 0, 1);
            return;
        }
        if (inside) {
            // The function is moved out of the shared slot before the call: a further pass during
            // the step finds null and does not run it twice, and the running function is not the
            // one being cleared.
            auto f = inside;
            inside = nullptr;
            f();
        }
    }
    // The request points into entries and at the caller's settings, so both must stay in place
    // until the window returns. The null picture with zero sizes means no test picture.
    MovieCodecRequest qt_request(MovieCodecMode mode, MovieCodecSettings *s) {
        return MovieCodecRequest{mode, entries.data(), (int)entries.size(), qt_codec_default_row, nullptr, 0, 0, s,
                                 nullptr};
    }
    static Control *slider(int item) { return item_control(window, item); }
    // The assertion leaves only this helper when the control is missing; the calling test goes on
    // and fails at its own checks.
    static void slide(int item, double fraction) {
        Control *c = slider(item);
        ASSERT_NE(c, nullptr);
        ctl_set_x(c, 0, 1, fraction, CTL_ALWAYS);
    }
    // A missing control counts as hidden.
    static bool shown(int item) {
        Control *c = item_control(window, item);
        return c && ctl_is_shown(c);
    }
    static inline std::function<void()> inside;
    static inline bool seen_open = false;
    std::vector<MovieCodecEntry> entries;
};

TEST_F(CodecWindowTest, ImageModeListsTheWritersCodecsAndHidesRateAndInterval) {
    MovieCodecSettings s{qtf_code("jpeg"), 512, 24, 0, 25, 0};
    // Both start as true, the opposite of what is expected, so a step that never ran fails the
    // test.
    bool rate = true, interval = true;
    std::vector<std::string> rows;
    int result = run(
        qt_request(movie_codec_image, &s),
        [&]() {
            rate = shown(40);
            interval = shown(42);
            Control *list = item_control(window, 10);
            // The texts are copied while the window is up, so the checks after the run need no
            // control.
            for (int i = 0; list && i < ctl_item_count(list); ++i)
                rows.push_back(ctl_item_by_index(list, i)->text);
        },
        {SDLK_ESCAPE});
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(rate);
    EXPECT_FALSE(interval);
    ASSERT_EQ(rows.size(), (std::size_t)qt_codec_rows);
    for (int i = 0; i < qt_codec_rows; ++i)
        EXPECT_EQ(rows[(std::size_t)i], msg_text(qt_codec_table[i].name_message)) << i;
}

TEST_F(CodecWindowTest, SequenceRateBelowOneIsRaisedAndAnUnmovedQualityIsKeptExactly) {
    MovieCodecSettings s{qtf_code("jpeg"), 512, 24, 300, 25, 10};
    int result = run(qt_request(movie_codec_sequence, &s),
                     [&]() { ctl_set_item_text(item_control(window, 40), 0, "0.5", CTL_ALWAYS); }, {SDLK_RETURN});
    EXPECT_EQ(result, 1);
    EXPECT_DOUBLE_EQ(s.fps, 1.0);
    EXPECT_EQ(s.quality, 512) << "a slider never moved keeps the value";
    EXPECT_EQ(s.key_frame_interval, 10);
    EXPECT_EQ(s.code, qtf_code("jpeg"));
}

TEST_F(CodecWindowTest, AnUnknownCodeShowsTheDefaultEntryAndACancelKeepsIt) {
    // Three ways to cancel: the Escape key, the window's own close function, and a click on item
    // 140. The last two queue no keys, so the step itself has to end the loop.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        MovieCodecSettings s{qtf_code("cvid"), 512, 0, 0, 25, 0};
        int selected = -1;
        std::function<void()> end;
        std::vector<int> keys;
        if (way == 0)
            keys = {SDLK_ESCAPE};
        else if (way == 1)
            end = []() { itf_window_handle(window)->close(itf_window_handle(window)); };
        else
            end = []() { click_control(item_control(window, 140)); };
        int result = run(
            qt_request(movie_codec_image, &s),
            [&]() {
                selected = movie_codec_window_selected();
                if (end)
                    end();
            },
            keys);
        EXPECT_TRUE(seen_open);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(selected, qt_codec_default_row);
        EXPECT_EQ(s.code, qtf_code("cvid")) << "the record keeps its code";
        EXPECT_EQ(s.quality, 512);
    }
}

TEST_F(CodecWindowTest, TheSliderGivesItsShareOfEachWritersRange) {
    // Starting at 100 shows that the slider made the change: 0.75 of 1023 is 767.25, kept as 767.
    // The AVI run below has a range up to 10000, so the same position gives 7500.
    MovieCodecSettings s{qtf_code("jpeg"), 100, 24, 0, 25, 0};
    ASSERT_EQ(run(qt_request(movie_codec_image, &s), [] { slide(20, 0.75); }, {SDLK_RETURN}), 1);
    EXPECT_EQ(s.quality, 767);

    AviCompressOptions o = avi_options_default;
    o.handler = avi_code("MJPG");
    o.bytes_per_second = 1234;
    std::vector<MovieCodecEntry> avi(8);
    avi.resize((std::size_t)movie_codec_avi_entries(avi.data(), 8));
    // An AVI request leaves the settings pointer null and passes the compress options instead.
    MovieCodecRequest r{movie_codec_avi, avi.data(), (int)avi.size(), avi_codec_default_row, nullptr, 0, 0, nullptr,
                        &o};
    bool interval = false, rate = true;
    ASSERT_EQ(run(r, [&] {
        slide(20, 0.75);
        interval = shown(42);
        rate = shown(40);
    }, {SDLK_RETURN}), 1);
    EXPECT_EQ(o.quality, 7500u);
    EXPECT_TRUE(interval) << "AVI shows the key-frame interval";
    EXPECT_FALSE(rate);
    EXPECT_EQ(o.bytes_per_second, 1234u) << "other members are kept";
}

TEST_F(CodecWindowTest, DownDownReturnStoresTheThirdCodec) {
    // 'raw ' is row 0, so two Downs pass row 1 and stop on row 2. The depth goes from 32 to 24 on
    // the way and does not return to 32, which shows that passing a row already has an effect.
    MovieCodecSettings s{qtf_code("raw "), 512, 32, 0, 25, 0};
    EXPECT_EQ(run(qt_request(movie_codec_image, &s), nullptr, {SDLK_DOWN, SDLK_DOWN, SDLK_RETURN}), 1);
    EXPECT_EQ(s.code, qt_codec_table[2].code);
    EXPECT_EQ(s.depth, 24) << "passing 'jpeg' (24 only) changed the depth, which 'rle ' also takes";
}

TEST_F(CodecWindowTest, WithoutATestPictureThePreviewIsGrey) {
    MovieCodecSettings s{qtf_code("jpeg"), 512, 24, 0, 25, 0};
    std::uint32_t without = 0, with = 0;
    run(qt_request(movie_codec_image, &s), [&] { without = item_pixel(window, 60, 0, 60); }, {SDLK_ESCAPE});
    // The picture is one plain colour, so the sampled spot is red wherever the fitting puts each
    // pixel. The request only points at these pixels, so the vector has to outlive the run.
    std::vector<std::uint32_t> red(32 * 24, 0xFF0000);
    MovieCodecRequest r = qt_request(movie_codec_image, &s);
    r.pixels = red.data(), r.width = 32, r.height = 24;
    run(r, [&] { with = item_pixel(window, 60, 0, 60); }, {SDLK_ESCAPE});
    EXPECT_EQ(without, 0x808080u);
    EXPECT_EQ(with, 0xFF0000u) << "the test picture is fitted into the box";
}

TEST_F(CodecWindowTest, ScriptedAnswersAreTakenWithoutTheWindowAndRefusedOnesPassedOver) {
    struct Case {
        std::vector<PlatCodecAnswer> queued;
        int result;
        std::uint32_t code;
        int quality;
    };
    const std::uint32_t jpeg = qtf_code("jpeg"), rle = qtf_code("rle ");
    // The second case skips 'zzzz', a code not in the list, and takes the 'jpeg' answer behind it.
    // In the third, quality 5000 is out of range, so the cancel that follows decides and the
    // settings stay at 'raw ' and 512.
    const Case cases[] = {
        {{{true, rle, 300, 24, 0, 12, 5}}, 1, rle, 300},
        {{{true, qtf_code("zzzz"), 300, 0, 0, 12, 5}, {true, jpeg, 900, 24, 0, 12, 5}}, 1, jpeg, 900},
        {{{true, jpeg, 5000, 24, 0, 12, 5}, {false, 0, 0, 0, 0, 0, 0}}, 0, qtf_code("raw "), 512},
    };
    for (const Case &c : cases) {
        plat_codec_answer_clear();
        for (const PlatCodecAnswer &a : c.queued)
            plat_codec_answer_push(a);
        MovieCodecSettings s{qtf_code("raw "), 512, 32, 0, 25, 0};
        MovieCodecRequest r = qt_request(movie_codec_image, &s);
        // Called directly, without the timer and keys of run, because no window should open here.
        EXPECT_EQ(movie_codec_window_run(r), c.result);
        EXPECT_FALSE(movie_codec_window_is_open());
        EXPECT_EQ(s.code, c.code);
        EXPECT_EQ(s.quality, c.quality);
    }
}

TEST_F(CodecWindowTest, AnAviCancelLeavesTheOptionsAndAnAcceptedAnswerSetsTheHandler) {
    AviCompressOptions o = avi_options_default;
    o.handler = avi_code("mrle");
    o.quality = 100;
    plat_codec_answer_push_cancel();
    EXPECT_EQ(movie_codec_window_run_avi(&o), 0);
    EXPECT_EQ(o.handler, avi_code("mrle"));
    EXPECT_EQ(o.quality, 100u);
    // Quality 4000 is accepted because the AVI range applies; it would be too high for the
    // QuickTime settings.
    plat_codec_answer_push({true, avi_code("DIB "), 4000, 0, 0, 0, 3});
    EXPECT_EQ(movie_codec_window_run_avi(&o), 1);
    EXPECT_EQ(o.handler, avi_code("DIB "));
    EXPECT_EQ(o.quality, 4000u);
    EXPECT_EQ(o.key_frame_interval, 3u);
    EXPECT_EQ(o.stream_type, avi_code("vids")) << "the other members are kept";
}

} // namespace
