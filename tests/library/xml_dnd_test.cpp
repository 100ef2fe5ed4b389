// The drag payload read back from data objects: the registered format, text that is XML, plain
// text and dropped files, and data objects that offer nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/xml/xml.h"
#include "library/xml_dnd.h"

namespace {

// Each item as "Element=text" pairs of its child elements, joined by spaces.
std::vector<std::string> describe(Quenor::CXMLDnD &payload) {
    std::vector<std::string> items;
    for (int i = 0; i < payload.item_count(); ++i) {
        std::string text;
        for (CXMLElementNode *e = xml_first_element(payload.item(i)); e; e = xml_next_element(e)) {
            CXMLDataNode *data = xml_data(e);
            text += (text.empty() ? "" : " ") + std::string(xml_element_name(e)) + "=" +
                    (data && data->text() ? data->text() : "");
        }
        items.push_back(text);
    }
    return items;
}

constexpr const char *shader_payload =
    "<XML.Items><Item><Qdl-Shader Name=\"Bricks.SDR\">3</Qdl-Shader></Item></XML.Items>";

struct Offer {
    const char *registered; // the program's own format, or null
    const char *text;       // plain text, or null
    std::vector<std::string> files;
};

struct Case {
    const char *name;
    Offer offer;
    std::vector<std::string> items; // {"throws"} when reading must fail
};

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
};

TEST(XmlDndReadTest, EachOfferIsReadInTheFirstFormatThatMatches) {
    for (const Case &c : cases) {
        PlatDataObject *data = PlatDataObject::create();
        if (c.offer.text)
            data->set(PLAT_FORMAT_TEXT, c.offer.text);
        if (!c.offer.files.empty())
            data->set(PLAT_FORMAT_FILES, plat_file_list_pack(c.offer.files));
        if (c.offer.registered)
            data->set(plat_format_register(Quenor::xml_dnd_format_name), c.offer.registered);
        std::vector<std::string> items;
        try {
            Quenor::CXMLDnD payload(data);
            items = describe(payload);
            EXPECT_EQ(payload.data_object(), data) << c.name;
            EXPECT_EQ(data->references(), 2) << c.name << ": the payload holds one reference";
        } catch (...) {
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
    EXPECT_EQ(payload.key("Item"), payload.item_key()) << "compared by their interned address";
    CXMLAttribute *name = xml_find_attribute(xml_find_element(payload.item(0), payload.key("Qdl-Shader")),
                                             payload.key("Name"));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->value(), "Bricks.SDR");
    EXPECT_EQ(payload.item(1), nullptr);
    EXPECT_EQ(payload.item(-1), nullptr);
    data->release();
}

TEST(XmlDndReadTest, MemoryStreamsAndFormatCopies) {
    EXPECT_ANY_THROW(Quenor::CXMLReadMemory stream(nullptr));
    Quenor::CXMLReadMemory stream("abcdef");
    char buffer[4];
    EXPECT_EQ(stream.read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(stream.read(buffer, 4), 2);
    EXPECT_EQ(stream.read(buffer, 4), 0);

    PlatDataObject *data = PlatDataObject::create();
    EXPECT_EQ(Quenor::read_global_format(data, PLAT_FORMAT_TEXT), nullptr);
    data->set(PLAT_FORMAT_TEXT, std::string("no\0NUL", 6));
    char *copy = Quenor::read_global_format(data, PLAT_FORMAT_TEXT);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy, 7), std::string("no\0NUL\0", 7)) << "the bytes and a NUL appended";
    std::free(copy);
    EXPECT_ANY_THROW(Quenor::CXMLDnD payload(nullptr));
    data->release();
}

} // namespace
