// The billboard description reader over its edge cases and the checks on files from outside.
#include <gtest/gtest.h>

#include <string>

#include "core/paths.h"
#include "library/bb_reader.h"
#include "tests/library/library_fixture.h"

namespace {

using namespace libtest;

// Adds nothing to LibraryTest. The empty class gives the tests below a suite name of their own.
class BbReader : public LibraryTest {};

// The default texture has a picture but no cut-out colours, so it counts only when the root gives
// some. That is why nearly every document here also carries `colours`.
std::string textures(const std::string &inner = "<Texture><Image Name=\"t.tga\"/></Texture>") {
    return "<Textures>" + inner + "</Textures>";
}

std::string doc(const std::string &body, const std::string &root = "Quenor.Billboard") {
    return "<?xml version=\"1.0\"?>\n<" + root + ">" + body + "</" + root + ">\n";
}

const std::string colours = "<Cutout_colors color1=\"0:0:255\"/>";
const std::string metric = "<Metric_size value=\"250\"/>";

// The defaults describe a file with colours, a size of 250 and one texture. A row names only the
// leading fields that differ, in this order: {0, 100} means no textures and metric 100, with
// behaviour 1, faces 2 and names 0 kept.
struct Expect {
    int textures = 1;
    // Differs from the 100 that is reported when no size was read, so a value taken from the file
    // can be told from the fallback.
    double metric = 250;
    int behaviour = 1;
    int faces = 2;
    int names = 0;
};

TEST_F(BbReader, EdgeCasesAndFilesFromOutside) {
    struct Case {
        const char *what;
        const char *file;
        std::string text; // empty: no file
        Expect expect;
    };
    // 2 << 20 is 2,097,152 letters, so the name alone fills 2 MiB and the markup takes the file
    // beyond it. The rest matches the rows that are read, yet not even the name may be kept.
    const std::string big = doc("<Names><en Name=\"" + std::string(2 << 20, 'x') + "\"/></Names>" + colours +
                                metric + textures());
    // The refused rows show that reading stops at the bad element and keeps what came before it.
    // Without a Metric_size value the name stays (1), but the later "flat" is not reached, so
    // behaviour is still 1. A bad face count comes after the size, so 250 stays and only the
    // textures are lost.
    const Case cases[] = {
        {"BB in capitals", "a.BB", doc(colours + metric + textures()), {}},
        {".xml is refused", "a.xml", doc(colours + metric + textures()), {0, 100}},
        {"a missing file", "none.bb", "", {0, 100}},
        {"any root name", "r.bb", doc(colours + metric + textures(), "Other"), {}},
        {"Names without Name",
         "n.bb",
         doc("<Names><ab/><en Name=\"Tree\"/></Names>" + colours + metric + textures()),
         {1, 250, 1, 2, 1}},
        {"flat", "f.bb", doc(colours + metric + "<Behavior Name=\"flat\"/>" + textures()), {1, 250, 0}},
        {"Flat", "F.bb", doc(colours + metric + "<Behavior Name=\"Flat\"/>" + textures()), {1, 250, 1}},
        {"multifaces",
         "m.bb",
         doc(colours + metric + "<Behavior Name=\"multifaces\"/>" + textures()),
         {1, 250, 2}},
        {"unknown behaviour",
         "u.bb",
         doc(colours + metric + "<Behavior Name=\"spin\"/>" + textures()),
         {1, 250, 1}},
        {"any Type", "t.bb", doc(colours + metric + "<Type Name=\"other\"/>" + textures()), {}},
        {"no Metric_size value",
         "v.bb",
         doc("<Names><en Name=\"Kept\"/></Names>" + colours + "<Metric_size/>" + "<Behavior Name=\"flat\"/>" +
             textures()),
         {0, 100, 1, 2, 1}},
        {"two Textures around another",
         "two.bb",
         doc(colours + metric +
             textures("<Texture><Image Name=\"a.tga\"/></Texture><Other/><Texture><Image "
                      "Name=\"b.tga\"/></Texture>")),
         {2}},
        {"Faces not a number",
         "nan.bb",
         doc(colours + metric + "<Number_of_faces value=\"many\"/>" + textures()),
         {0, 250}},
        {"Faces 4",
         "f4.bb",
         doc(colours + metric + "<Number_of_faces value=\"4\"/>" + textures()),
         {1, 250, 1, 4}},
        // Values from outside that no billboard can use stop the reading as a bad number does.
        {"Metric_size nan", "mn.bb", doc(colours + "<Metric_size value=\"nan\"/>" + textures()), {0, 100}},
        {"Metric_size inf", "mi.bb", doc(colours + "<Metric_size value=\"inf\"/>" + textures()), {0, 100}},
        {"Metric_size -3", "m3.bb", doc(colours + "<Metric_size value=\"-3\"/>" + textures()), {0, 100}},
        {"Faces 50",
         "f50.bb",
         doc(colours + metric + "<Number_of_faces value=\"50\"/>" + textures()),
         {0, 250}},
        {"a colour 300:0:0 is none",
         "c.bb",
         doc("<Cutout_colors color1=\"300:0:0\"/>" + metric + textures()),
         {0, 250}},
        {"a short colour is none",
         "s.bb",
         doc("<Cutout_colors color1=\"1:2\"/>" + metric + textures()),
         {0, 250}},
        {"a 2 MiB file", "big.bb", big, {0, 100}},
    };
    for (const Case &c : cases) {
        std::string path = temp + "/" + c.file;
        // Only the missing-file row has empty text. Its name, none.bb, is used by no other row, so
        // the path really does not exist.
        if (!c.text.empty())
            spit(path, c.text);
        bb_reader r(path.c_str());
        EXPECT_EQ(r.number_of_textures(), c.expect.textures) << c.what;
        EXPECT_EQ(r.metric_size(), c.expect.metric) << c.what;
        EXPECT_EQ(r.behaviour(), c.expect.behaviour) << c.what;
        EXPECT_EQ(r.number_of_faces(), c.expect.faces) << c.what;
        EXPECT_EQ((int)r.names().size(), c.expect.names) << c.what;
        // Holds for the row with a Type of "other" too: the element is accepted without changing
        // the result.
        EXPECT_EQ(r.type(), 0) << c.what;
    }
}

TEST_F(BbReader, NamesColoursTexturesAndUrls) {
    // The space in the name matters because the reader gets this path as a file URL and must still
    // find the file and report the plain folder.
    std::string path = temp + "/my tree.bb";
    // The three textures cover the three sources of colours: none of its own, color2 alone, and
    // both.
    spit(path, doc("<Names><ab Name=\"AB\"/><fr Name=\"Arbre\"/></Names><Preview Name=\"p.tga\"/>" + colours +
                   metric +
                   textures("<Texture><Image Name=\"one.tga\"/></Texture>"
                            "<Texture><Cutout_colors color2=\"1:2:3\"/><Image Name=\"two.tga\"/></Texture>"
                            "<Texture><Cutout_colors color1=\"4:5:6\" color2=\"7:8:9\"/><Image "
                            "Name=\"3.tga\"/></Texture>")));
    bb_reader r(path_to_file_url(path).c_str());
    // Must stop the test on failure, since get_texture throws for a number beyond the count.
    ASSERT_EQ(r.number_of_textures(), 3);
    EXPECT_EQ(r.folder(), temp);
    EXPECT_EQ(r.preview(), "p.tga");
    std::vector<nom_bb> names = r.names();
    ASSERT_EQ(names.size(), 2u);
    // The code comes from the element name `ab`, not from the text "AB": 97 * 256 + 98 = 24930.
    EXPECT_EQ(names[0].code, 24930);
    EXPECT_EQ(names[0].text, "AB");
    EXPECT_EQ(names[1].code, bb_language_code("fr"));
    // The literal is split because "\xE9a" would be read as one longer hex escape. The first byte
    // counts as signed: -23 * 256 + 97 = -5791.
    EXPECT_EQ(bb_language_code("\xE9"
                               "a"),
              (signed char)0xE9 * 256 + 'a');
    // A missing second letter counts as 0, which gives 120 * 256 = 30720.
    EXPECT_EQ(bb_language_code("x"), 'x' * 256);
    const BillboardTexture &one = r.get_texture(1);
    EXPECT_EQ(one.image_name, "one.tga");
    EXPECT_EQ(one.folder, temp);
    EXPECT_EQ(std::vector<int>(one.cutout1, one.cutout1 + 3), (std::vector<int>{0, 0, 255})); // the root's
    EXPECT_EQ(one.cutout2[0], -1);
    const BillboardTexture &two = r.get_texture(2);
    // A lone color2 becomes the first colour and leaves the second at -1. The root's 0:0:255 is
    // not mixed in once the texture has a colour of its own.
    EXPECT_EQ(std::vector<int>(two.cutout1, two.cutout1 + 3), (std::vector<int>{1, 2, 3})); // color2 only
    EXPECT_EQ(two.cutout2[0], -1);
    const BillboardTexture &three = r.get_texture(3);
    EXPECT_EQ(three.cutout2[2], 9);
    EXPECT_EQ(r.get_texture_name(3), "3.tga");
    // Textures are numbered from 1, so with three of them 0 and 4 are the nearest numbers outside
    // the range.
    EXPECT_THROW(r.get_texture(0), std::runtime_error);
    EXPECT_THROW(r.get_texture_name(4), std::runtime_error);
    // A texture without colours of its own or of the root stops the reading there.
    spit(temp + "/nocolour.bb", doc(metric + textures()));
    EXPECT_EQ(bb_reader((temp + "/nocolour.bb").c_str()).number_of_textures(), 0);
}

} // namespace
