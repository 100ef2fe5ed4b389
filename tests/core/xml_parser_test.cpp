// The XML event parser: malformed documents against their exact messages, well-formed ones
// through a recording parser, and the stream and reuse rules.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "core/xml/parser.h"
#include "core/xml/streams.h"

using namespace QuenorXML;

namespace {

// Writes every event as one line, so a test compares the whole sequence at once.
class Recorder : public CXMLParser {
  public:
    // Collects one line per event until a test clears it, so a second parse on the same object
    // appends to the first.
    std::string log;
    void comment(const char *text) override { log += "comment[" + std::string(text) + "]\n"; }
    void processing_instruction(const char *target, const char *data) override {
        log += "pi[" + std::string(target) + "|" + data + "]\n";
    }
    void doctype(const char *name, const char *pub, const char *sys, const char *subset) override {
        // A missing identifier is logged as null, which keeps it apart from an empty literal. The
        // subset is appended unchecked, so it has to arrive as a string even when the document has
        // none.
        log += "doctype[" + std::string(name) + "|" + (pub ? pub : "null") + "|" + (sys ? sys : "null") +
               "|" + subset + "]\n";
    }
    void *start_element(const char *name) override {
        log += "start[" + std::string(name) + "]\n";
        // The returned handle is just the nesting depth disguised as a pointer. The parser hands
        // it back to end_element, so the log shows whether each end was paired with its own start.
        return reinterpret_cast<void *>(++depth);
    }
    void attribute(const char *name, const char *value) override {
        log += "attr[" + std::string(name) + "=" + value + "]\n";
    }
    void text(const char *text) override { log += "text[" + std::string(text) + "]\n"; }
    void end_element(void *element) override {
        // Prints the handle received, not the current depth: a child of the root ends as end[2],
        // then the root as end[1].
        log += "end[" + std::to_string(reinterpret_cast<long>(element)) + "]\n";
        --depth;
    }
    // Starts at 0 so that the root gets handle 1, which is not null. An aborted parse can leave it
    // above 0.
    long depth = 0;
};

// Catches nothing, so a document that fails to parse ends the calling test with the exception.
std::string parse_log(const std::string &document) {
    Recorder r;
    CXMLMemoryReadStream in(document);
    r.parse(&in);
    return r.log;
}

// The message of the exception, "plain" for a std::exception without text, "" when none.
std::string parse_error(const std::string &document) {
    Recorder r;
    CXMLMemoryReadStream in(document);
    try {
        r.parse(&in);
    } catch (const std::runtime_error &e) {
        // The handler for runtime_error has to come first, because the std::exception handler
        // below would catch those errors too and lose their text.
        return e.what();
    } catch (const std::exception &) {
        return "plain";
    }
    return "";
}

// Only opens the elements; the caller adds the end tags if the document is to be complete.
std::string nested(int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i)
        s += "<e>";
    return s;
}

// The rows also fix the dialect. Inside an element, comments and processing instructions are
// refused, and a CDATA section opens with <[CDATA[ without an exclamation mark. Hexadecimal
// references take a small x and small letters only. Data that ends within markup gives a message,
// while data that ends between tags with an element still open throws an exception without one.
// The reference 2147483648, 2 to the power 31, is the first one too big.
TEST(XmlParser, MalformedDocuments) {
    const struct {
        std::string document;
        const char *message;
    } cases[] = {
        {"", "XML file must begin with <"},
        {"  text", "XML file must begin with <"},
        {"<a/><b/>", "Only comments and processing instructions accepted here"},
        {"<a/>text", "Only comments and processing instructions accepted here"},
        {"<a/><!DOCTYPE a>", "Only comments and processing instructions accepted here"},
        {"<?pi x?>x<a/>", "XML root must begin with '<'"},
        {"<a><!--c--></a>", "Must be a name here"},
        {"<a><?pi?></a>", "Must be a name here"},
        {"<a><![CDATA[x]]></a>", "Must be a name here"},
        {"<a><[CDATX[x]]></a>", "Must be CDATA here"},
        {"<!DOC root>", "Only !DOCTYPE is recognized."},
        {"<!DOCTYPE r OTHER 'x'>", "Only PUBLIC and SYSTEM can be specified here"},
        {"<!DOCTYPE r SYSTEM x>", "Literal must start with ' or \"."},
        {"<!DOCTYPE r SYSTEM 'x' y>", "Declaration must end with '>'."},
        {"<!-x-><a/>", "Comment must begin with '<!--'"},
        {"<a b=\"1\"/x>", "Bad empty node closing."},
        {"<a b \"1\"/>", "Attribute name must be followed by '='."},
        {"<a b=1/>", "Attribute value must begin with ''' or '\"'."},
        {"<a>&#xE9;</a>", "Bad unicode value"},
        {"<a>&#X41;</a>", "Bad unicode value"},
        {"<a>&#12a;</a>", "Bad unicode value"},
        {"<a>&#2147483648;</a>", "Unicode value too big"},
        {"<a>&" + std::string(256, 'e') + ";</a>", "Entity too big"},
        {"<a>&unknown;</a>", "Unrecognized entity"},
        {"<a><[CDATA[abc]]</a>", "Error while reading <[CDATA[...]]>"},
        {"<a><[CDATA[abc", "Error while reading <[CDATA[...]]>"},
        {"<a b=\"1", "End of Data unexpected"},
        {"<a b='1'", "End of Data unexpected"},
        {"<abc", "End of Data unexpected"},
        {"<!-- never closed", "End of Data unexpected"},
        {"<?pi never closed", "End of Data unexpected"},
        {"<!DOCTYPE r [subset", "End of Data unexpected"},
        {"<!DOCTYPE r SYSTEM 'lit", "End of Data unexpected"},
        {"<a>&amp", "End of Data unexpected"},
        {nested(300), "Element nesting too deep"},
        {"<a>text", "plain"},
        {"<a>", "plain"},
        {"<a></a", "End of Data unexpected"},
        {"<a></a x>", "plain"},
    };
    // Only the first 40 characters are printed, as some rows are hundreds of characters long.
    for (const auto &c : cases)
        EXPECT_EQ(parse_error(c.document), c.message) << c.document.substr(0, 40);
}

// Several rows fix less obvious rules. Leading blanks of a text are dropped but trailing ones
// stay. A reference without digits adds nothing, yet the text event still comes. An end tag closes
// the innermost open element whatever name it carries, so </c> ends b. In a CDATA section only the
// full ]]> closes, so x]]]> yields x].
TEST(XmlParser, WellFormedEvents) {
    const struct {
        const char *document;
        const char *log;
    } cases[] = {
        {"  \r\n\t<a/>", "start[a]\nend[1]\n"},
        {"<a>&#x41;&#65;</a>", "start[a]\ntext[AA]\nend[1]\n"},
        {"<a>&lt;b&gt;</a>", "start[a]\ntext[<b>]\nend[1]\n"},
        {"<a> &apos;&quot;&amp; x  </a>", "start[a]\ntext['\"& x  ]\nend[1]\n"},
        {"<a>&#;&#x;</a>", "start[a]\ntext[]\nend[1]\n"},
        {"<a><[CDATA[a]]b]]></a>", "start[a]\ntext[a]]b]\nend[1]\n"},
        {"<a><[CDATA[x]]]></a>", "start[a]\ntext[x]]\nend[1]\n"},
        {"<a><[CDATA[]]></a>", "start[a]\ntext[]\nend[1]\n"},
        {"<a><b></c></a>", "start[a]\nstart[b]\nend[2]\nend[1]\n"},
        {"<!DOCTYPE root><root/>", "doctype[root|null|null|]\nstart[root]\nend[1]\n"},
        {"<!DOCTYPE r PUBLIC \"p\" 's'[x y]><r/>", "doctype[r|p|s|x y]\nstart[r]\nend[1]\n"},
        {"<!DOCTYPE r SYSTEM 's' [ <!ENTITY> ] ><r/>", "doctype[r|null|s| <!ENTITY> ]\nstart[r]\nend[1]\n"},
        {"<?xml version=\"1.0\"?><a/><!--after--> <?p d?? ?>",
         "pi[xml|version=\"1.0\"]\nstart[a]\nend[1]\ncomment[after]\npi[p|d?? ]\n"},
        {"<!--- a --- b ---><a/>", "comment[- a --- b -]\nstart[a]\nend[1]\n"},
        {"<a x='1'y=\"2\"\n z = '&lt;\r\nv'/>", "start[a]\nattr[x=1]\nattr[y=2]\nattr[z=<\r\nv]\nend[1]\n"},
        {"<a:b.c-d [x]='1'/>", "start[a:b.c-d]\nattr[[x]=1]\nend[1]\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse_log(c.document), c.log) << c.document;
}

TEST(XmlParser, CharacterReferencesInOldUtf8Form) {
    std::string log = parse_log("<a>&#233;&#x20ac;&#x10ffff;&#2147483647;</a>");
    // 233 is 0xE9 and becomes the two bytes C3 A9. The largest accepted value, 2147483647, takes
    // six bytes starting with FD, beyond the four that present-day UTF-8 allows.
    EXPECT_EQ(log, "start[a]\ntext[\xC3\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF\xFD\xBF\xBF\xBF\xBF\xBF]\nend[1]\n");
}

// Delivers the document a few bytes at a time, then answers with a count it was given.
class TrickleStream : public CXMLReadStream {
  public:
    TrickleStream(std::string text, int step, int final_answer)
        : text_(std::move(text)), step_(step), final_(final_answer) {}
    // Copies the smallest of the step, the requested count and what is left. Once the text is used
    // up, every further call returns the preset answer and leaves the buffer alone.
    int read(void *buffer, int count) override {
        // Counts the call that returns the final answer as well, so a test can tell whether the
        // parser asked again.
        ++calls;
        if (pos_ >= text_.size())
            return final_;
        int n = std::min<int>(std::min(step_, count), (int)(text_.size() - pos_));
        std::memcpy(buffer, text_.data() + pos_, (std::size_t)n);
        pos_ += (std::size_t)n;
        return n;
    }
    int calls = 0;

  private:
    std::string text_;
    std::size_t pos_ = 0;
    int step_;
    int final_;
};

TEST(XmlParser, StreamCountsAndBlocks) {
    // A short read marks the end: the stream is not asked again.
    Recorder r;
    // The first read delivers just <a>, fewer bytes than requested, so the parser sees an element
    // that is never closed and throws.
    TrickleStream short_reads("<a>x</a>", 3, 0);
    EXPECT_THROW(r.parse(&short_reads), std::exception);
    EXPECT_EQ(short_reads.calls, 1);

    // A negative count, or one above what was asked, is the end of the data, never a count.
    for (int bad : {-1, -1000, 5000}) {
        // The blanks arrive as one full read, which makes the parser come back and meet the bad
        // count.
        TrickleStream s(std::string(1024, ' '), 1024, bad);
        Recorder rr;
        try {
            rr.parse(&s);
            ADD_FAILURE() << "parsed";
        } catch (const std::runtime_error &e) {
            // The message is the one for a document of blanks only, which shows that the bad count
            // added no characters.
            EXPECT_STREQ(e.what(), "XML file must begin with <");
        }
    }

    // Whole blocks: a document longer than one block is read across block boundaries.
    std::string big = "<a>" + std::string(5000, 'x') + "</a>";
    // The 5000 characters must come out as a single text event, not one per block read.
    EXPECT_EQ(parse_log(big), "start[a]\ntext[" + std::string(5000, 'x') + "]\nend[1]\n");
}

TEST(XmlParser, NullStreamNestedParseAndReuse) {
    Recorder r;
    EXPECT_THROW(r.parse(nullptr), std::exception);

    class Nested : public Recorder {
      public:
        void *start_element(const char *name) override {
            CXMLMemoryReadStream inner("<b/>");
            try {
                // Starts a second parse on the object whose first parse is still running this
                // handler.
                parse(&inner);
            } catch (const std::runtime_error &) {
                // Syntax errors are runtime_errors with a message and pass through; the refusal is
                // another std::exception, so only that one sets the flag.
                throw;
            } catch (const std::exception &) {
                refused = true;
            }
            // Runs after the refusal, so the outer parse still gets its handle and finishes
            // normally.
            return Recorder::start_element(name);
        }
        bool refused = false;
    } nested;
    CXMLMemoryReadStream in("<a/>");
    nested.parse(&in);
    EXPECT_TRUE(nested.refused);

    // Breaks off inside an end tag with elements still open, so the next parse on r proves that no
    // parser state is carried over.
    CXMLMemoryReadStream bad("<a><b></a");
    EXPECT_THROW(r.parse(&bad), std::runtime_error);
    r.log.clear();
    // The log and the depth belong to the recorder, not the parser, so the test resets them
    // itself; a leftover depth would change the expected end[1].
    r.depth = 0;
    CXMLMemoryReadStream good("<x>ok</x>");
    r.parse(&good);
    EXPECT_EQ(r.log, "start[x]\ntext[ok]\nend[1]\n");
}

TEST(XmlParser, EntityHookAndNesting) {
    class Hook : public Recorder {
        // The buffer carries the entity name in and the replacement out. Returning false leaves
        // the name unresolved; true means that the buffer now holds the text to insert.
        bool resolve_entity(char *name, int size) override {
            if (std::strcmp(name, "co"))
                return false;
            // The size bounds the write, terminator included, so a longer replacement would be cut
            // instead of overrunning the buffer.
            std::snprintf(name, (std::size_t)size, "Company");
            return true;
        }
    } hook;
    CXMLMemoryReadStream in("<a v='&co;!'>&co;</a>");
    hook.parse(&in);
    // The hook serves attribute values and element text alike, and its result joins the characters
    // around it.
    EXPECT_EQ(hook.log, "start[a]\nattr[v=Company!]\ntext[Company]\nend[1]\n");

    std::string deep = nested(256);
    for (int i = 0; i < 256; ++i)
        deep += "</e>";
    // An empty result means that nothing was thrown: 256 levels are accepted, whereas the 300 in
    // the malformed table are too deep.
    EXPECT_EQ(parse_error(deep), "");
}

} // namespace
