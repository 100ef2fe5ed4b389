// The UTF-8 transcoder, its bounded array and the URL transcoder on Linux paths.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "core/paths.h"
#include "scene/qdl_transcoder.h"

namespace {

// What a call gives: its result, or the type and text of what it threw.
std::string outcome(const std::function<std::string()> &call) {
    // The "= " prefix keeps a returned text apart from a thrown one, even when the result is
    // empty. The std::exception handler has to come last: it is the base of the other two and
    // would otherwise catch them first and lose their type.
    try {
        return "= " + call();
    } catch (const std::invalid_argument &e) {
        return std::string("invalid_argument: ") + e.what();
    } catch (const std::runtime_error &e) {
        return std::string("runtime_error: ") + e.what();
    } catch (const std::exception &e) {
        return std::string("exception: ") + e.what();
    }
}

TEST(QdlTranscoder, ConvertsOrThrowsWithTheLibrarysTexts) {
    const CQdlUtf8Transcoder t(0);
    std::string long_text;
    for (int i = 0; i < 1000; ++i)
        long_text += "é"; // 2000 bytes, beyond the inline 512
    // The expected text has the form that outcome gives, so one comparison checks the result or
    // both the exception's type and its message.
    struct Case {
        const char *name;
        std::function<std::string()> call;
        std::string expected;
    } cases[] = {
        {"empty to UTF-8", [&] { return t.toUtf8(""); }, "= "},
        {"empty from UTF-8", [&] { return t.fromUtf8(""); }, "= "},
        {"null to UTF-8", [&] { return t.toUtf8(nullptr); },
         "invalid_argument: CQdlUtf8Transcoder: inOS is NULL"},
        {"null from UTF-8", [&] { return t.fromUtf8(nullptr); },
         "invalid_argument: CQdlUtf8Transcoder: inUtf8 is NULL"},
        {"invalid to UTF-8",
         [&] {
             // The b stands in its own literal, or it would be read as part of the hex escape. The
             // same bytes fail in both directions, but toUtf8 reports "to unicode" and fromUtf8
             // "to OS", so the message tells which call failed.
             return t.toUtf8("a\xFF"
                             "b");
         },
         "runtime_error: CQdlUtf8Transcoder: Can't translate to unicode"},
        {"invalid from UTF-8",
         [&] {
             return t.fromUtf8("a\xFF"
                               "b");
         },
         "runtime_error: CQdlUtf8Transcoder: Can't translate to OS"},
        {"cut sequence", [&] { return t.fromUtf8("a\xC3"); },
         "runtime_error: CQdlUtf8Transcoder: Can't translate to OS"},
        {"plain text", [&] { return t.toUtf8("Mur é"); }, "= Mur é"},
        {"long text to UTF-8", [&] { return t.toUtf8(long_text.c_str()); }, "= " + long_text},
        {"long text from UTF-8", [&] { return t.fromUtf8(long_text.c_str()); }, "= " + long_text},
    };
    for (const Case &c : cases)
        EXPECT_EQ(outcome(c.call), c.expected) << c.name;
    EXPECT_EQ(t.codePage, 0);
}

TEST(QdlTranscoder, StackArrayChecksEveryIndex) {
    // Three elements give the valid indices 0 to 2; index 3, equal to the size, is the first one
    // refused.
    TQdlStackArray<char> small(3);
    small[2] = 'x';
    EXPECT_EQ(small[2], 'x');
    EXPECT_FALSE(small.on_heap());
    // A try block instead of EXPECT_THROW, because the message is checked too; ADD_FAILURE reports
    // the case where nothing is thrown.
    try {
        small[3] = 'y';
        ADD_FAILURE() << "index 3 of 3 was accepted";
    } catch (const std::out_of_range &e) {
        EXPECT_STREQ(e.what(), "TQdlStackArray: Index out of bound");
    }
    // 512 chars is the largest size tried that still stays off the heap.
    EXPECT_FALSE(TQdlStackArray<char>(512).on_heap());
    TQdlStackArray<std::uint16_t> wide(2000);
    EXPECT_TRUE(wide.on_heap());
    wide[1999] = 7;
    EXPECT_EQ(wide[1999], 7);
    // The index check holds for heap storage as well: 1999 is the last valid index and 2000
    // throws.
    EXPECT_THROW(wide[2000], std::out_of_range);
}

TEST(QdlUrlTranscoder, LinuxUrlsReadBackOrThrow) {
    const CQdlUrlTranscoder u(0);
    struct Case {
        const char *url;
        std::string expected;
    } cases[] = {
        {"file://", "invalid_argument: URL invalid"},
        {"File:///x", "invalid_argument: URL invalid"},
        {"http://h/d/x.tga", "invalid_argument: URL invalid"},
        {"file:///", "= /"},
        {"file:///a%2", "invalid_argument: URL invalid"},
        {"file:///a%zz", "invalid_argument: URL invalid"},
        {"file:///a%41b", "= /aAb"},
        {"file:///home/u/a%20b.tga", "= /home/u/a b.tga"},
        {"file:///C|/a", "= /C:/a"},
        {"file:///a\xFF", "runtime_error: CQdlUtf8Transcoder: Can't translate to OS"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(outcome([&] { return u.urlToPath(c.url); }), c.expected) << c.url;
}

TEST(QdlUrlTranscoder, PathsGoThereAndBack) {
    const CQdlUrlTranscoder u(0);
    EXPECT_EQ(u.pathToUrl("/home/u/a b.tga"), "file:///home/u/a%20b.tga");
    // An empty path gives the root; it isn't taken from the current folder as the relative "x.tga"
    // below is.
    EXPECT_EQ(u.pathToUrl(""), "file:///");
    // These paths hold characters that a URL could change. A "%" in a path has to be escaped
    // itself: left as it is, "/x/%41/y" would read back as "/x/A/y" and "/100%" would be refused
    // as a cut escape.
    for (const char *path : {"/home/u/été/a b%.qdl", "/", "/a:b/c", "/x/%41/y", "/tab\tname", "/100%"}) {
        std::string url = u.pathToUrl(path);
        // With a start position of 0, rfind can match only at the beginning, so this is a prefix
        // test.
        EXPECT_EQ(url.rfind("file:///", 0), 0u) << url;
        EXPECT_EQ(u.urlToPath(url.c_str()), path) << url;
    }
    // A relative path is taken from the current folder: the URL holds the absolute path.
    EXPECT_EQ(u.urlToPath(u.pathToUrl("x.tga").c_str()), path_join(path_current_folder(), "x.tga"));
    EXPECT_EQ(outcome([&] { return u.pathToUrl("/a\xFF"); }),
              "runtime_error: CQdlUtf8Transcoder: Can't translate to unicode");
    EXPECT_THROW(u.pathToUrl(nullptr), std::invalid_argument);
}

} // namespace
