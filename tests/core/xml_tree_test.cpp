// The XML tree, its writer and the tree reader: golden files, the one-data-node rule, navigation,
// the key table's growth and stable keys, copies across trees, failed allocations, the file
// streams and the xmlcheck tool.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/xml/reader.h"
#include "core/xml/streams.h"
#include "core/xml/xml.h"
#include "platform/heap.h"

using namespace QuenorXML;

namespace {

// Checks the XML tree from both ends: text parsed by the reader and trees built node by node are
// written to a string and compared byte for byte. Most tests pass through three helpers: one
// parses text into an owned tree, one writes a tree out, and one chains the two. Names are keys
// interned in a tree's own table and compared by address, so a key belongs to the tree that issued
// it. The allocation tests change a heap setting that outlives the call, so each of them lifts it
// again before going on.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string write_tree(CXMLTree &tree) {
    CXMLStringWriteStream out;
    tree.write(&out);
    return out.text;
}

// The reader hands back a raw pointer that the caller must delete, so it goes straight into a
// unique_ptr. Reader and stream die on return, which means the tree has to stand without them.
std::unique_ptr<CXMLTree> read_tree(const std::string &text) {
    CXMLTreeReader reader;
    CXMLMemoryReadStream in(text);
    return std::unique_ptr<CXMLTree>(reader.read_tree(&in));
}

// The temporary tree lives until the whole expression ends, so it outlasts the write. A parse
// error leaves as the reader's exception.
std::string round_trip(const std::string &text) { return write_tree(*read_tree(text)); }

const std::string items_golden = std::string(TESSARINE_TEST_DATA) + "/xml/items.xml";

TEST(XmlTree, ItemsExampleMatchesGoldenFile) {
    CXMLTree tree;
    CXMLElementNode *items = xml_add_element(&tree, xml_intern(&tree, "XML.Items"));
    const char *names[] = {"first", "second"}, *texts[] = {"Alpha", "Beta"};
    for (int i = 0; i < 2; ++i) {
        // Interning through an attached element reaches the same key table as interning through
        // the tree.
        CXMLElementNode *item = xml_add_element(items, xml_intern(items, "Item"));
        xml_add_attribute(item, xml_intern(item, "name"), names[i]);
        xml_add_text(item, texts[i]);
    }
    // Both ways of making a tree must give the same bytes. The file is read in binary, so line
    // ends and the final newline count too. A missing file reads as an empty string and fails
    // here.
    EXPECT_EQ(write_tree(tree), read_file(items_golden));
    EXPECT_EQ(round_trip(read_file(items_golden)), read_file(items_golden));
}

TEST(XmlTree, WriterForms) {
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        // A document type without a subset is written back with an empty one.
        {"<!DOCTYPE root><root/>", "<!DOCTYPE root []>\n<root/>\n"},
        {"<!DOCTYPE r PUBLIC 'p' \"s\"><r/>", "<!DOCTYPE r PUBLIC \"p\" \"s\" []>\n<r/>\n"},
        // Two attributes: each on its own line at depth + 1, no blank before the name.
        {"<a><b x='1' y='2'/></a>", "<a>\n\t<b\n\t\tx=\"1\"\n\t\ty=\"2\"/>\n</a>\n"},
        {"<a x='1'><b/></a>", "<a x=\"1\">\n\t<b/>\n</a>\n"},
        // Values escape only the double quote and "&"; text escapes & < >.
        {"<a v='&lt;&quot;&amp;&apos;'>&lt;&gt;&amp;\"'</a>",
         "<a v=\"<&quot;&amp;'\">&lt;&gt;&amp;\"'</a>\n"},
        // A text keeps the end tag on its line; the next element starts on a new line.
        {"<a><b>t</b><c/></a>", "<a>\n\t<b>t</b>\n\t<c/>\n</a>\n"},
        {"<a>t<b/></a>", "<a>t<b/>\n</a>\n"},
        {"<?pi?><!--c--><a/><!--d-->", "<?pi ?>\n<!--c-->\n<a/>\n<!--d-->\n"},
        {"<a><[CDATA[x<y]]></a>", "<a>x&lt;y</a>\n"},
    };
    // Output is listed apart from input because writing normalises: single quotes become double,
    // CDATA becomes escaped text and layout is added. A second pass over the input alone would not
    // show which form was chosen.
    for (const auto &c : cases)
        EXPECT_EQ(round_trip(c.in), c.out) << c.in;
}

TEST(XmlTree, OneDataNodePerElement) {
    try {
        // "text" becomes the data node of a. The element b in between does not end that node's
        // claim, so "more" counts as a second one.
        read_tree("<a>text<b/>more</a>");
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Only one data node for an element");
    }
    CXMLTree tree;
    CXMLElementNode *a = tree.new_element(tree.intern("a"));
    a->new_data("x");
    // The limit holds for trees built by hand as well, and the refused call must leave the first
    // text in place.
    EXPECT_THROW(a->new_data("y"), std::runtime_error);
    EXPECT_EQ(a->data_node()->text_or_throw(), std::string("x"));
}

TEST(XmlTree, Navigation) {
    // Children of r by index: a(1) 0, b 1, text 2, a(2) 3, a(3) 4. Counting elements only, a(2) is
    // 2 and a(3) is 3.
    auto tree = read_tree("<r><a n='1'/><b/>text<a n='2'/><a n='3'/></r>");
    CXMLElementNode *r = xml_first_element(tree.get());
    CXMLKey a = xml_intern(r, "a"), n = xml_intern(r, "n");
    CXMLElementNode *first = xml_find_element(r, a);
    // Searches on from the first "a" for the same name, passing over b and the text. It lands on
    // the second "a", which is the third element.
    CXMLElementNode *third = xml_next_element_named(first);
    ASSERT_NE(third, nullptr);
    EXPECT_STREQ(xml_find_attribute(third, n)->value(), "2");
    EXPECT_EQ(third, xml_element_at(r, 2));
    EXPECT_EQ(r->element_count(), 4);
    EXPECT_STREQ(xml_element_name(xml_next_element(first)), "b");
    EXPECT_EQ(third->index(), 3); // the text node counts among the children
    // Four elements take indexes 0 to 3, so 4 is the first one past the end and gives null rather
    // than an exception.
    EXPECT_EQ(xml_element_at(r, 4), nullptr);
    EXPECT_EQ(xml_first_element(nullptr), nullptr);
    EXPECT_TRUE(first->attribute_is(n, "1"));
    EXPECT_FALSE(first->attribute_is(n, "2"));

    // The second argument is the child to insert before.
    r->move_child(r->element_at(3), r->first_child()); // the last "a" to the front
    EXPECT_STREQ(xml_find_attribute(r->first_element(), n)->value(), "3");
    // Null as the second argument moves the child to the end, so n=3 is back at element index 3.
    r->move_child(r->first_child(), nullptr);
    EXPECT_STREQ(xml_find_attribute(r->element_at(3), n)->value(), "3");
}

TEST(XmlTree, AttributesTwiceAndScanFormat) {
    CXMLTree tree;
    CXMLElementNode *e = tree.new_element(tree.intern("e"));
    CXMLKey k = tree.intern("k");
    xml_add_attribute(e, k, "first");
    // Adding a name again does not replace the earlier value: both attributes stay, and a search
    // returns the one added first.
    xml_add_attribute(e, k, "second");
    EXPECT_EQ(e->attribute_count(), 2);
    EXPECT_STREQ(xml_find_attribute(e, k)->value(), "first");

    CXMLAttribute *size = xml_add_attribute(e, tree.intern("size"), "");
    xml_attribute_format(size, "%d", 42);
    int value = 0;
    xml_attribute_scan(size, "%d", &value);
    EXPECT_EQ(value, 42);
    // "first" holds no number, so nothing is converted for %d and the scan must throw instead of
    // leaving value silently unchanged.
    EXPECT_THROW(xml_attribute_scan(xml_find_attribute(e, k), "%d", &value), std::exception);
    EXPECT_THROW(xml_attribute_scan(size, "%d", nullptr), std::exception);
    EXPECT_THROW(xml_attribute_format(size, "%s", std::string(3000, 'x').c_str()), std::exception);
    EXPECT_STREQ(size->value(), "42"); // a failed format leaves the value

    CXMLDataNode *data = xml_add_text(e, "");
    // Writes "1.50". The value 1.5 has an exact binary form, so it survives the trip through text.
    xml_data_format(data, "%.2f", 1.5);
    double d = 0;
    xml_data_scan(data, "%lf", &d);
    EXPECT_DOUBLE_EQ(d, 1.5);
}

TEST(XmlTree, InterningOutsideATreeThrows) {
    CXMLTree tree;
    CXMLElementNode *e = tree.new_element(tree.intern("e"));
    // Removing only detaches the node. The test owns it from here and deletes it below.
    tree.remove_child(e);
    try {
        // A key table is found by climbing to the root, which a detached element no longer has.
        e->intern("x");
        ADD_FAILURE() << "interned";
    } catch (const std::runtime_error &ex) {
        EXPECT_STREQ(ex.what(), "Can't reach root node");
    }
    delete e;
    EXPECT_THROW(tree.intern(nullptr), std::exception);
}

TEST(XmlTree, KeyTableGrowsAndKeysStay) {
    CXMLTree tree;
    CXMLKey names = tree.intern("Names");
    // Together with "Names" this makes two keys besides the 1000 of the loop, hence the 1002
    // expected below.
    tree.intern("Preview");
    std::set<const void *> keys;
    for (int i = 0; i < 1000; ++i)
        keys.insert(tree.intern(("name" + std::to_string(i)).c_str()));
    EXPECT_EQ(keys.size(), 1000u);
    EXPECT_EQ(tree.key_table().keys, 1002);
    EXPECT_GE(tree.key_table().count, 1024u);
    int growths = 0;
    // Counts the doublings from 64 slots. With 1024 slots the loop halves to 512, 256, 128 and 64,
    // giving 4 growths and an expected probe limit of 14.
    for (unsigned c = tree.key_table().count; c > 64; c /= 2)
        ++growths;
    EXPECT_EQ(tree.key_table().probe_limit, 10 + growths);
    for (int i = 0; i < 1000; ++i) {
        std::string name = "name" + std::to_string(i);
        // Interning known text again after the growths must return the address stored in the first
        // pass, not a fresh copy.
        CXMLKey k = tree.intern(name.c_str());
        EXPECT_TRUE(keys.count(k)) << name;
        EXPECT_STREQ(k, name.c_str());
    }
    // A key taken before the growths still reads its text (ASan checks the read) and stays equal.
    EXPECT_STREQ(names, "Names");
    EXPECT_EQ(tree.intern("Names"), names);
    // A key taken before the growths still works as an element name and is found through a newly
    // interned one.
    CXMLElementNode *e = tree.new_element(names);
    EXPECT_EQ(tree.element_named(tree.intern("Names")), e);
}

TEST(XmlTree, CopyIntoAnotherTreeReinternsNames) {
    auto source = read_tree("<!DOCTYPE r SYSTEM 's'><r a='1'><c>t</c><c/></r>");
    CXMLTree target;
    CXMLElementNode *holder = target.new_element(target.intern("holder"));
    // Copies each top-level node, so the document type ends up inside holder next to r. The source
    // list is not changed, which keeps next_sibling valid.
    for (CXMLNode *n = source->first_child(); n; n = n->next_sibling())
        n->copy_into(holder);
    source.reset(); // the copy must not point at the source's names
    CXMLElementNode *r = holder->element_named(target.intern("r"));
    ASSERT_NE(r, nullptr);
    // Keys are compared as pointers, so equality shows that the name came from the target's table
    // and not merely that the text matches.
    EXPECT_EQ(r->name(), target.intern("r"));
    EXPECT_EQ(r->first_attribute()->name(), target.intern("a"));
    EXPECT_EQ(holder->first_child()->as_doctype()->root_name(), target.intern("r"));
    EXPECT_EQ(write_tree(target), "<holder>\n\t<!DOCTYPE r SYSTEM \"s\" []>\n\t<r "
                                  "a=\"1\">\n\t\t<c>t</c>\n\t\t<c/>\n\t</r>\n</holder>\n");
}

TEST(XmlTree, FailedAllocationsLeaveTheTreeAsItWas) {
    CXMLTree tree;
    // Element and key are made before any refusal starts, so only the factory's own allocations
    // are counted.
    CXMLElementNode *e = tree.new_element(tree.intern("e"));
    CXMLKey k = tree.intern("k");
    const struct {
        const char *message;
        void (*make)(CXMLElementNode *, CXMLKey);
    } factories[] = {
        {"Can't allocate element node.", [](CXMLElementNode *p, CXMLKey key) { p->new_element(key); }},
        {"Can't allocate PI node.", [](CXMLElementNode *p, CXMLKey) { p->new_pi("t", "d"); }},
        {"Can't allocate Comment node.", [](CXMLElementNode *p, CXMLKey) { p->new_comment("c"); }},
        {"Can't allocate DocType node.",
         [](CXMLElementNode *p, CXMLKey key) { p->new_doctype(key, 0, 0, 0); }},
        {"Can't allocate data node.", [](CXMLElementNode *p, CXMLKey) { p->new_data("x"); }},
        {"Can't allocate attribute node.",
         [](CXMLElementNode *p, CXMLKey key) { p->add_attribute(key, "v"); }},
    };
    for (const auto &f : factories) {
        // Zero lets no allocation through, so the node itself is refused and the message must name
        // its kind.
        plat_heap_refuse_after(0);
        try {
            f.make(e, k);
            ADD_FAILURE() << f.message;
        } catch (const std::runtime_error &ex) {
            EXPECT_STREQ(ex.what(), f.message);
        }
        plat_heap_reset();
        // The node itself is made, its text copy is refused: a plain exception, nothing attached.
        plat_heap_refuse_after(1);
        // The element and the document type without ids make no text copy. With one allocation
        // allowed they would succeed and attach a child, breaking the emptiness checks below.
        if (f.make != factories[0].make && f.make != factories[3].make) {
            EXPECT_THROW(f.make(e, k), std::exception);
        }
        plat_heap_reset();
        EXPECT_EQ(e->first_child(), nullptr) << f.message;
        EXPECT_EQ(e->first_attribute(), nullptr) << f.message;
    }
    plat_heap_refuse_after(0);
    EXPECT_THROW(CXMLTree(), std::runtime_error);
    plat_heap_reset();
}

TEST(XmlTree, ReaderDeletesThePartialTree) {
    CXMLTreeReader reader;
    // Blocks still held are allocations minus frees. The count is taken after the reader is made,
    // so what the reader holds is part of the baseline.
    long before = plat_heap_alloc_count() - plat_heap_free_count();
    // The input ends with c and a still open, after an attribute, a closed child and a text have
    // been built.
    CXMLMemoryReadStream bad("<a x='1'><b>t</b><c>");
    EXPECT_THROW(reader.read_tree(&bad), std::exception);
    EXPECT_EQ(plat_heap_alloc_count() - plat_heap_free_count(), before);
    CXMLMemoryReadStream good("<a/>");
    // The same reader must work again after a failed parse.
    std::unique_ptr<CXMLTree> tree(reader.read_tree(&good));
    EXPECT_STREQ(tree->first_element()->name(), "a");
}

TEST(XmlTree, ShortWriteThrows) {
    class Full : public CXMLWriteStream {
      public:
        // Reports at most two bytes as written, so a longer write comes back short without an
        // error code.
        int write(const void *, int count) override { return count > 2 ? 2 : count; }
    } full;
    auto tree = read_tree("<abc/>");
    try {
        tree->write(&full);
        ADD_FAILURE() << "written";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Can't write character");
    }
}

TEST(XmlTree, FileStreamsKeepTheOldFileOnFailure) {
    // HOME must be set in the environment, since its value goes straight into a string.
    std::string path = std::string(std::getenv("HOME")) + "/payload.xml";
    {
        auto tree = read_tree("<a/>");
        CXMLFileWriteStream out(path.c_str());
        ASSERT_TRUE(out.is_open());
        tree->write(&out);
        ASSERT_TRUE(out.commit());
    }
    {
        CXMLFileWriteStream abandoned(path.c_str()); // destroyed without commit
        // Never committed, so these four bytes must not reach the file that the first block put in
        // place.
        abandoned.write("junk", 4);
    }
    CXMLFileReadStream in(path.c_str());
    CXMLTreeReader reader;
    std::unique_ptr<CXMLTree> back(reader.read_tree(&in));
    EXPECT_STREQ(back->first_element()->name(), "a");
    std::remove(path.c_str());
}

TEST(XmlTree, XmlcheckGivesBackTheGoldenFile) {
    std::string tool = std::string(TESSARINE_BUILD_DIR) + "/tools/xmlcheck";
    std::string out = std::string(std::getenv("HOME")) + "/xmlcheck.out";
    for (const char *name : {"items.xml", "billboard.xml"}) {
        std::string golden = std::string(TESSARINE_TEST_DATA) + "/xml/" + name;
        // Zero means that the shell ran and the tool reported success. The output is compared only
        // after that.
        ASSERT_EQ(std::system((tool + " " + golden + " > " + out).c_str()), 0) << name;
        EXPECT_EQ(read_file(out), read_file(golden)) << name;
    }
    std::string bad = std::string(std::getenv("HOME")) + "/bad.xml";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tool opens it.
    std::ofstream(bad) << "<a b=\"1\"/x>";
    // Errors are sent to the same file as the output so that the message can be searched for
    // below.
    int status = std::system((tool + " " + bad + " > " + out + " 2>&1").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(read_file(out).find("Bad empty node closing."), std::string::npos);
}

} // namespace
