// The drag payload read back from data objects (the registered format, text that is XML, plain
// text and dropped files, data objects that offer nothing, and the bounds on what is read), and
// published into them for a drag (its three formats, its text, twice) and onto the clipboard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/xml/xml.h"
#include "library/xml_dnd.h"

namespace {

// Each item as "Element=text" pairs of its child elements, joined by spaces.
std::vector<std::string> describe(Quenor::CXMLDnD &payload) {
    // Attributes do not appear in the result, so tests that care about them look them up
    // separately. An item without children gives an empty string, which still counts as an item.
    std::vector<std::string> items;
    for (int i = 0; i < payload.item_count(); ++i) {
        std::string text;
        for (CXMLElementNode *e = xml_first_element(payload.item(i)); e; e = xml_next_element(e)) {
            // An element may have no data node, or one without text. Both give "Name=" with
            // nothing after it, and building a string from null is avoided.
            CXMLDataNode *data = xml_data(e);
            text += (text.empty() ? "" : " ") + std::string(xml_element_name(e)) + "=" +
                    (data && data->text() ? data->text() : "");
        }
        items.push_back(text);
    }
    return items;
}

// Starts directly with the root element, without an XML declaration or a blank, which is what
// makes plain text count as a payload.
constexpr const char *shader_payload =
    "<XML.Items><Item><Qdl-Shader Name=\"Bricks.SDR\">3</Qdl-Shader></Item></XML.Items>";

// A null pointer or an empty list means that the format is not set on the data object at all,
// which is different from offering an empty value.
struct Offer {
    const char *registered; // the program's own format, or null
    const char *text;       // plain text, or null
    std::vector<std::string> files;
};

// An item list of {""} means one item without children, which is what a data object with no known
// format gives; it does not mean an empty payload.
struct Case {
    const char *name;
    Offer offer;
    std::vector<std::string> items; // {"throws"} when reading must fail
};

// The table below keeps only the c_str() pointer of this string, so the string must live as long
// as the table and be defined before it. 2u << 20 is 2,097,152 bytes.
const std::string two_mib(2u << 20, 'a');
// The slash and 4999 letters make 5000 bytes, more than the 4096 that Linux allows for a path.
const std::string long_path = "/" + std::string(4999, 'p');

// The registered format wins, then text that is XML, then plain text and files together. File
// paths become URLs with a blank as %20 and a percent sign as %25. Text recognised as XML but
// lacking the root element is an error and does not fall back to plain text.
const std::vector<Case> cases = {
    {"the registered format as it stands (the text beside it is not read)",
     {"<XML.Items><Item><Qdl-Shader Name=\"a.SDR\">3</Qdl-Shader></Item><Item><Qdl-Billboard>4</Qdl-Billboard>"
      "</Item></XML.Items>",
      "plain words",
      {"/tmp/ignored.SDR"}},
     {"Qdl-Shader=3", "Qdl-Billboard=4"}},
    {"text beginning with the root element", {nullptr, shader_payload, {}}, {"Qdl-Shader=3"}},
    {"the same text after a blank is plain text",
     {nullptr, " <XML.Items><Item><Qdl-Shader>3</Qdl-Shader></Item></XML.Items>", {}},
     {"Texte= <XML.Items><Item><Qdl-Shader>3</Qdl-Shader></Item></XML.Items>"}},
    {"an XML text without the root element", {nullptr, "<?xml version=\"1.0\"?><Other/>", {}}, {"throws"}},
    {"three desktop files",
     {nullptr, nullptr, {"/home/u/a b.SDR", "/home/u/tree.bb", "/home/u/c%.SDR"}},
     {"Fichier=file:///home/u/a%20b.SDR", "Fichier=file:///home/u/tree.bb", "Fichier=file:///home/u/c%25.SDR"}},
    {"text and two files share the first item",
     {nullptr, "some words", {"/a.SDR", "/b.SDR"}},
     {"Texte=some words Fichier=file:///a.SDR", "Fichier=file:///b.SDR"}},
    {"none of the formats", {nullptr, nullptr, {}}, {""}},
    // Bounds: payloads are a few hundred bytes, every text of the program is UTF-8, and a name
    // longer than any path is no file here.
    {"2 MiB of text", {nullptr, two_mib.c_str(), {}}, {"throws"}},
    {"2 MiB in the registered format", {two_mib.c_str(), nullptr, {}}, {"throws"}},
    {"text that is not UTF-8 is left out", {nullptr, "caf\xE9 au lait", {"/a.SDR"}}, {"Fichier=file:///a.SDR"}},
    {"a path of 5000 bytes is left out, never cut",
     {nullptr, nullptr, {"/a.SDR", long_path, "/b.SDR"}},
     {"Fichier=file:///a.SDR", "Fichier=file:///b.SDR"}},
};

TEST(XmlDndReadTest, EachOfferIsReadInTheFirstFormatThatMatches) {
    for (const Case &c : cases) {
        // A new data object starts with one reference, the test's own, and the counts of 2 and 1
        // below build on that.
        PlatDataObject *data = PlatDataObject::create();
        if (c.offer.text)
            data->set(PLAT_FORMAT_TEXT, c.offer.text);
        if (!c.offer.files.empty())
            data->set(PLAT_FORMAT_FILES, plat_file_list_pack(c.offer.files));
        // Set last although it is preferred, so the choice cannot come from the order in which the
        // formats were offered.
        if (c.offer.registered)
            data->set(plat_format_register(Quenor::xml_dnd_format_name), c.offer.registered);
        std::vector<std::string> items;
        try {
            // The payload lives only inside the try block, so its reference must be gone by the
            // count after it. If the constructor throws, no destructor runs for the payload, and
            // the constructor itself has to give the reference back.
            Quenor::CXMLDnD payload(data);
            items = describe(payload);
            EXPECT_EQ(payload.data_object(), data) << c.name;
            EXPECT_EQ(data->references(), 2) << c.name << ": the payload holds one reference";
        } catch (...) {
            // Turns a failure into a value, so one comparison serves both outcomes and an
            // unexpected exception fails under the name of its case.
            items = {"throws"};
        }
        EXPECT_EQ(items, c.items) << c.name;
        EXPECT_EQ(data->references(), 1) << c.name << ": given back, also after a failure";
        data->release();
    }
}

TEST(XmlDndReadTest, TheFourNamesAreInternedAndAttributesRead) {
    PlatDataObject *data = PlatDataObject::create();
    data->set(PLAT_FORMAT_TEXT, shader_payload);
    Quenor::CXMLDnD payload(data);
    EXPECT_STREQ(payload.item_key(), "Item");
    EXPECT_STREQ(payload.file_key(), "Fichier");
    EXPECT_STREQ(payload.promise_key(), "Promise.HFS");
    EXPECT_STREQ(payload.text_key(), "Texte");
    // EXPECT_EQ compares the two pointers, where EXPECT_STREQ would compare the text. Equal names
    // must share one address, because element and attribute lookups are given such keys.
    EXPECT_EQ(payload.key("Item"), payload.item_key()) << "compared by their interned address";
    CXMLAttribute *name = xml_find_attribute(xml_find_element(payload.item(0), payload.key("Qdl-Shader")),
                                             payload.key("Name"));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->value(), "Bricks.SDR");
    // The payload has one item, so 1 is just past the end. Indices outside the range on either
    // side give null rather than an error.
    EXPECT_EQ(payload.item(1), nullptr);
    EXPECT_EQ(payload.item(-1), nullptr);
    // The payload is still alive here and keeps the object through its own reference, so the test
    // may release first.
    data->release();
}

TEST(XmlDndReadTest, MemoryStreamsAndFormatCopies) {
    EXPECT_ANY_THROW(Quenor::CXMLReadMemory stream(nullptr));
    // Six bytes read four at a time give 4, then 2, then 0: a short read is not an error, and 0
    // marks the end. The buffer gets no NUL, hence the explicit length in the comparison.
    Quenor::CXMLReadMemory stream("abcdef");
    char buffer[4];
    EXPECT_EQ(stream.read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(stream.read(buffer, 4), 2);
    EXPECT_EQ(stream.read(buffer, 4), 0);

    PlatDataObject *data = PlatDataObject::create();
    EXPECT_EQ(Quenor::read_global_format(data, PLAT_FORMAT_TEXT), nullptr);
    // The length of 6 is needed because the string would otherwise end at the NUL inside it, after
    // "no".
    data->set(PLAT_FORMAT_TEXT, std::string("no\0NUL", 6));
    char *copy = Quenor::read_global_format(data, PLAT_FORMAT_TEXT);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy, 7), std::string("no\0NUL\0", 7)) << "the bytes and a NUL appended";
    // The copy belongs to the caller and is released with free, not with delete.
    std::free(copy);
    EXPECT_ANY_THROW(Quenor::CXMLDnD payload(nullptr));
    data->release();
}

// ---- Publishing ----------------------------------------------------------------------------------

PlatFormat registered() { return plat_format_register(Quenor::xml_dnd_format_name); }

// A payload for dragging with one item per element given (raw XML children built here).
void add_element(Quenor::CXMLDnD &payload, const char *name, const char *text) {
    // Each call opens a new item, so elements added one after another never share one. A null text
    // leaves the element without a data node, the case describe() shows as "Name=".
    CXMLElementNode *item = payload.add_item();
    CXMLElementNode *e = xml_add_element(item, payload.key(name));
    if (text)
        xml_add_text(e, text);
}

TEST(XmlDndPublishTest, TheThreeFormatsFromTheItems) {
    struct Element {
        const char *name, *text;
    };
    // Hides the Case of the reading tests inside this test. A null text and an empty file list
    // stand for formats that must not be offered.
    struct Case {
        const char *name;
        std::vector<Element> elements;
        const char *text; // the text format, or null when not offered
        std::vector<std::string> files;
    };
    // The second case has four Fichier elements but yields two paths: the web address and the
    // element without text are passed over, and a%20b is decoded to "a b". A library shader is
    // offered in the program's own format alone.
    const std::vector<Case> cases = {
        {"two texts: only the first", {{"Texte", "first words"}, {"Texte", "second words"}}, "first words", {}},
        {"a web address is left out of the files",
         {{"Fichier", "file:///home/u/a%20b.SDR"}, {"Fichier", "http://example.com/c.SDR"},
          {"Fichier", "file:///home/u/d.bb"}, {"Fichier", nullptr}},
         nullptr,
         {"/home/u/a b.SDR", "/home/u/d.bb"}},
        {"a library shader", {{"Qdl-Shader", "3"}}, nullptr, {}},
        {"text beside a file", {{"Fichier", "file:///x.SDR"}, {"Texte", "w"}}, "w", {"/x.SDR"}},
    };
    for (const Case &c : cases) {
        Quenor::CXMLDnD payload;
        for (const Element &e : c.elements)
            add_element(payload, e.name, e.text);
        payload.publish();
        PlatDataObject *data = payload.data_object();
        const std::string *xml = data->get(registered());
        ASSERT_NE(xml, nullptr) << c.name;
        EXPECT_EQ(xml->find('\0'), std::string::npos) << c.name << ": no NUL";
        EXPECT_EQ(*xml, payload.document_text()) << c.name;
        const std::string *text = data->get(PLAT_FORMAT_TEXT);
        EXPECT_EQ(text != nullptr, c.text != nullptr) << c.name;
        // A failed EXPECT does not end the test, so both pointers are checked before either is
        // used.
        if (text && c.text) {
            EXPECT_EQ(*text, c.text) << c.name << ": without a NUL";
        }
        const std::string *files = data->get(PLAT_FORMAT_FILES);
        // A missing list is compared as an empty one here, which would let an offered but empty
        // list pass; the next check tells the two apart.
        EXPECT_EQ(files ? plat_file_list_unpack(*files) : std::vector<std::string>{}, c.files) << c.name;
        EXPECT_EQ(files != nullptr, !c.files.empty()) << c.name << ": no empty file list";
    }
}

// Published here, read back through the reading side: the same tree, attributes included.
TEST(XmlDndPublishTest, APublishedPayloadReadsBackToTheSameTree) {
    Quenor::CXMLDnD payload;
    CXMLElementNode *shader = xml_add_element(payload.add_item(), payload.key("Qdl-Shader"));
    // The ampersand and angle brackets must be escaped in the written text and restored on
    // reading, or the markup would break or the name come back changed.
    xml_add_attribute(shader, payload.key("Name"), "Bricks & <tiles>.SDR");
    xml_add_text(shader, "7");
    add_element(payload, "Fichier", "file:///home/u/a%20b.SDR");
    add_element(payload, "Texte", "caf\xC3\xA9 & \"quotes\"");
    ASSERT_EQ(payload.item_count(), 3);
    // Detaching ends the payload's ownership but not its knowledge of the object: data_object()
    // still returns the same pointer.
    PlatDataObject *data = payload.publish_and_detach();
    EXPECT_FALSE(payload.owns_data_object());
    EXPECT_EQ(data, payload.data_object());
    // Paired with the release at the end of the test; the second payload takes and gives back a
    // reference of its own.
    data->add_ref(); // kept past the payload

    Quenor::CXMLDnD back(data);
    // describe() leaves out attributes, so the Name is looked up separately below, and the full
    // texts are compared last.
    EXPECT_EQ(describe(back), describe(payload));
    CXMLAttribute *name = xml_find_attribute(xml_find_element(back.item(0), back.key("Qdl-Shader")), back.key("Name"));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->value(), "Bricks & <tiles>.SDR");
    EXPECT_EQ(back.document_text(), payload.document_text());
    data->release();
}

TEST(XmlDndPublishTest, TextWritesTwicePublishingAndTheCallersValues) {
    Quenor::CXMLDnD payload;
    EXPECT_TRUE(payload.owns_data_object());
    EXPECT_EQ(payload.item_count(), 0);
    add_element(payload, "Qdl-Shader", "1");
    std::string whole = payload.document_text();
    // rfind with position 0 can match only at the very start, so this tests for a prefix without
    // searching the whole text.
    EXPECT_EQ(whole.rfind("<XML.Items>", 0), 0u) << "no declaration: " << whole;
    EXPECT_EQ(whole.back(), '\n');
    EXPECT_EQ(payload.write_text(nullptr, 0), (int)whole.size()) << "a null buffer asks for the length";
    char buffer[10];
    // Filled with a visible character, so the NUL after the ninth byte must come from write_text
    // and not from memory that happened to be zero.
    std::memset(buffer, 'x', sizeof buffer);
    // The full length is returned even when the text was cut, so a result not below the buffer's
    // size tells the caller that it did not fit.
    EXPECT_EQ(payload.write_text(buffer, 10), (int)whole.size());
    EXPECT_EQ(std::string(buffer), whole.substr(0, 9)) << "9 bytes and a NUL";

    payload.publish();
    // Changes the document between the two publications, so the check below can tell the newer
    // text from the older one.
    add_element(payload, "Qdl-Shader", "2");
    payload.publish();
    PlatDataObject *data = payload.data_object();
    EXPECT_EQ(*data->get(registered()), payload.document_text()) << "the newest answers";
    EXPECT_NE(*data->get(registered()), whole);
    // The second publication adds an entry instead of replacing the first, so the format is listed
    // twice while get() answers with the later text.
    EXPECT_EQ(plat_data_formats(data), (std::vector<PlatFormat>{registered(), registered()}));
    EXPECT_EQ(data->references(), 1) << "the payload's own";

    EXPECT_EQ(payload.user_value(), 0);
    payload.set_user_value(42);
    EXPECT_EQ(payload.user_value(), 42);
    EXPECT_EQ(payload.user_pair_first(), 0);
    payload.set_user_pair(5, -6);
    EXPECT_EQ(payload.user_pair_first(), 5);
    EXPECT_EQ(payload.user_pair_second(), -6);
}

// The text goes to the clipboard without a call to publish() first.
TEST(XmlDndPublishTest, TheClipboardHoldsTheXmlTextUnderTheProgramsFormat) {
    Quenor::CXMLDnD payload;
    add_element(payload, "Qdl-Shader", "4");
    payload.copy_to_clipboard();
    const std::string *held = plat_clipboard_data(registered());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(*held, payload.document_text());
    // Guards against two texts that are equal only because both lack the item.
    EXPECT_NE(held->find("Qdl-Shader"), std::string::npos) << *held;
    EXPECT_EQ(plat_clipboard_data(PLAT_FORMAT_TEXT), nullptr) << "only the program's format";
}

} // namespace
