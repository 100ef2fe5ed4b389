// Malformed shader files: each fixture is refused with error text 201 and nothing kept; every
// prefix of every sample is read or refused; a deterministic mutation run never ends the
// program (run under ASan and UBSan). TESSARINE_SHADER_MUTATIONS sets a longer run.
#include <cstdlib>
#include <vector>

#include "core/rand15.h"
#include "tests/materials/shader_fixture.h"

namespace {

using ShaderMalformed = ShaderTest;

// Matched together with the file's path in front where the path is known. The line number that
// follows in the message is not compared, so a reader change that shifts it goes unnoticed here.
const char *const damaged_text = "is damaged near line";

// The order matters to the mutation run, which picks texts by index: adding or moving a name
// changes which mutations the fixed seed produces.
std::vector<std::string> sample_paths() {
    std::vector<std::string> paths;
    for (const char *name : {"plain.SDR", "checker.SDR", "bands.SDR", "marble.SDR", "bricks.SDR", "glass.SDR",
                             "mirror.SDR"})
        paths.push_back(ShaderTest::sample(name));
    return paths;
}

// Reads path with a tree; true when something was read. Everything read is freed.
bool read_and_free(const std::string &path) {
    // A description alone, a tree alone or both count as read. The answer is taken before the
    // frees, which also run with null pointers when the file was refused.
    PropNode *tree = nullptr;
    ShaderDesc *desc = shader_file_read(path.c_str(), &tree, -1);
    bool read = desc || tree;
    shader_desc_free(desc);
    proptree_free(tree);
    return read;
}

// Each "t" line adds one level and the closing "e" leaf is the last one, so depth 3 gives two "t"
// lines over a leaf and depth 1 the leaf alone. Nothing stands between the two marker lines.
std::string deep_tree(int depth) {
    std::string text = "!# deep\n!#\n";
    for (int i = 0; i < depth - 1; ++i)
        text += "t 0 0 0 1 1 1 1 1 1 0\n";
    return text + "e 0 0 0 0 0 0 0 0 0 0 0 0 6 1\n";
}

// One item with its name and picture path around an otherwise readable file, so that a refusal can
// come from the length of a string alone. Both strings go between the quotes as they are and must
// hold no quote themselves.
std::string with_picture(const std::string &picture, const std::string &name) {
    return "!# x\n\"a\" \"b\"\n0 0 10 10\n-1 -1 0 0\n0 1 0\n9999\n> 1 14 0 1 \"" + name +
           "\"\n 0 0 10 10\n 0\n 0 0\n \"" + picture + "\" -1\n 0\n!#\ne 0 0 0 0 0 0 0 0 0 0 0 0 6 1\n";
}

std::string with_map_name(const std::string &name) {
    return "!# x\n!#\nm \"" + name + "\" 0 0 0 0 0 1 1 0 0 0 1 0 0 1 1 0 N N N N N P N 0 0 0 0 0 0 0 0 0 0 0 0 6\n"
           "e 0 0 0 0 0 0 0 0 0 0 0 0 6 1\n";
}

TEST_F(ShaderMalformed, EachMalformedFileIsRefusedWithItsLine) {
    struct Case {
        std::string name;
        std::string path;
    };
    std::vector<Case> cases;
    for (const char *name : {"count_negative", "count_huge", "table_5000", "table_minus2", "turbulence_1e30",
                             "turbulence_nan", "turbulence_7e4", "angle_1e20", "missing_bang", "tree_cut", "solid_cut",
                             "no_first_bang"})
        cases.push_back({name, fixture(std::string("malformed/") + name + ".SDR")});
    // The numbers are chosen to fail at one step each: 1e300 fits a double but no int, 1e39 fits a
    // double but is above the largest float (about 3.4e38), and 1e999 is above the largest double
    // (about 1.8e308).
    const std::pair<const char *, std::string> generated[] = {
        {"a 70-deep tree", deep_tree(70)},
        {"a 300-byte picture path", with_picture(std::string(300, 'p') + ".tga", "x")},
        {"a 300-byte map name", with_map_name(std::string(300, 'm') + ".tga")},
        {"a 300-byte map folder", "!# x\n!#\nm \"a.tga\" \"" + std::string(300, 'f') + "\" 0 0 0 0 0 0 1 1 0 0 0 1 0 0 "
                                   "1 1 0 N N N N N P N 0 0 0 0 0 0 0 0 0 0 0 0 6\ne 0 0 0 0 0 0 0 0 0 0 0 0 6 1\n"},
        {"a map colour blend beyond the int range", "!# x\n!#\nm \"a.tga\" 0 0 0 0 0 1 1 0 0 0 1 0 0 1 1 0 N N N N N "
                                                    "P N 9 9 9 V 1e300 0 0 0 0 0 0 0 0 0 6\ne 0 0 0 0 0 0 0 0 0 0 0 0 6 1\n"},
        {"an exponent beyond the double range", "!# x\n!#\ne 0 0 0 0 0 0 0 0 0 0 0 0 1e999 1\n"},
        {"an angle beyond the float range", "!# x\n!#\nm \"a.tga\" 0 0 0 0 0 1 1 0 0 0 1 0 1e39 1 1 0 N N N N N P N "
                                            "0 0 0 0 0 0 0 0 0 0 0 0 6\ne 0 0 0 0 0 0 0 0 0 0 0 0 6 1\n"},
        {"2001 items", [] {
             std::string text = "!# x\n\"a\" \"b\"\n0 0 10 10\n-1 -1 0 0\n0 1 0\n9999\n";
             for (int i = 0; i < 2001; ++i)
                 text += "> " + std::to_string(i % 1000) + " 8 0 0 0 0 0 0 0 0 0 -1 -1 0\n";
             return text + "!#\ne 0 0 0 0 0 0 0 0 0 0 0 0 6 1\n";
         }()},
    };
    for (const auto &[name, text] : generated) {
        // The number of cases so far makes the file name unique: twelve fixtures come first, so
        // the generated files run from generated_12.SDR to generated_19.SDR.
        std::string path = temp(std::string("generated_") + std::to_string(cases.size()) + ".SDR");
        put_file(path, text);
        cases.push_back({name, path});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(error_log_path());
        // The pass with a tree comes first, straight after the log is removed, so the message it
        // looks for cannot stem from the pass without one.
        for (bool with_tree : {true, false}) {
            // Starts as a pointer that is not null and is never followed here, so the null
            // expected below proves that the reader itself clears the result on refusal.
            PropNode *tree = reinterpret_cast<PropNode *>(this);
            ShaderDesc *desc = shader_file_read(c.path.c_str(), with_tree ? &tree : nullptr, -1);
            if (with_tree) {
                EXPECT_EQ(desc, nullptr);
                EXPECT_EQ(tree, nullptr);
                EXPECT_NE(log_text().find(c.path + " " + damaged_text), std::string::npos) << log_text();
            }
            shader_desc_free(desc); // without the tree, a fault inside the tree goes unseen
        }
        // A refusal may come after pictures were already taken up by the read; these counts show
        // that they were given back.
        EXPECT_EQ(texture_table.live, 0);
        EXPECT_EQ(texture_refs.count, 0);
    }
}

TEST_F(ShaderMalformed, ALongItemNameIsCutAndTheFileReads) {
    std::string path = temp("long_name.SDR");
    put_file(path, with_picture("p.tga", std::string(300, 'n')));
    PropNode *tree = nullptr;
    ShaderDesc *desc = shader_file_read(path.c_str(), &tree, -1);
    ASSERT_NE(desc, nullptr);
    // Unlike a picture path of the same length, which is refused, the name is cut to 31
    // characters, and the empty log below shows that this is not reported.
    EXPECT_EQ(std::string(desc->items->name), std::string(31, 'n'));
    EXPECT_STREQ(desc->items->picture1, "p.tga");
    shader_desc_free(desc);
    proptree_free(tree);
    EXPECT_EQ(log_text(), "");
}

TEST_F(ShaderMalformed, ADeepTreeWithinTheBoundReads) {
    std::string path = temp("deep.SDR");
    // The bound itself still reads and one level more is refused, which pins the comparison in the
    // reader to the exact depth.
    put_file(path, deep_tree(PROPTREE_MAX_DEPTH));
    EXPECT_TRUE(read_and_free(path));
    put_file(path, deep_tree(PROPTREE_MAX_DEPTH + 1));
    EXPECT_FALSE(read_and_free(path));
}

// Every cut at a line end, and at a few places inside each line, is either read or refused.
TEST_F(ShaderMalformed, EveryPrefixOfEverySampleIsReadOrRefused) {
    std::string path = temp("prefix.SDR");
    for (const std::string &sample_path : sample_paths()) {
        std::string text = file_text(sample_path);
        std::vector<std::size_t> cuts;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') {
                // Cuts just before and just after the line end, so the last line is once without
                // and once with its newline.
                cuts.push_back(i);
                cuts.push_back(i + 1);
            }
        for (std::size_t i = 3; i < text.size(); i += 41)
            cuts.push_back(i);
        for (std::size_t cut : cuts) {
            SCOPED_TRACE(sample_path + " cut at " + std::to_string(cut));
            put_file(path, text.substr(0, cut));
            std::remove(error_log_path());
            if (!read_and_free(path)) {
                EXPECT_NE(log_text().find(damaged_text), std::string::npos) << log_text();
                EXPECT_EQ(texture_table.live, 0);
            }
            // A readable cut may leave textures loaded after its tree is freed; they must not
            // count in the live check of a later refused cut.
            texture_free_all();
        }
    }
}

// Byte flips, insertions and deletions over the samples with a fixed seed.
TEST_F(ShaderMalformed, MutatedSamplesNeverEndTheProgram) {
    int runs = 3000;
    // Text that is no number gives 0 runs, and then the final check fails because nothing was
    // read.
    if (const char *more = std::getenv("TESSARINE_SHADER_MUTATIONS"))
        runs = std::atoi(more);
    std::vector<std::string> texts;
    for (const std::string &p : sample_paths())
        texts.push_back(file_text(p));
    rand15_seed(31);
    // Joins two 15-bit draws into 30 bits and reduces them to 0..n-1; high part 1 and low part 2
    // give 32770, and with n = 7 the pick is 3. An n of 0 gives 0 instead of a division by zero.
    auto pick = [](std::size_t n) { return n ? ((std::size_t)rand15() << 15 | (std::size_t)rand15()) % n : 0; };
    const char alphabet[] = "0123456789-.eE\"!#>cemtSBKXYNTCVPI \n\r\t\\";
    std::string path = temp("mutated.SDR");
    int read = 0;
    for (int run = 0; run < runs; ++run) {
        std::string text = texts[pick(texts.size())];
        int edits = 1 + (int)pick(4);
        // Deletions can use up the whole text, and an overwrite needs at least one byte, so the
        // edits stop once it is empty.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            std::size_t at = pick(text.size());
            switch (pick(3)) {
            case 0:
                // Half of the overwrites use a character of the format and half any byte, zero
                // included. The -1 on the size keeps the string's terminator out of the alphabet.
                text[at] = (char)(pick(2) ? alphabet[pick(sizeof alphabet - 1)] : (char)pick(256));
                break;
            case 1:
                text.insert(at, 1, alphabet[pick(sizeof alphabet - 1)]);
                break;
            default:
                text.erase(at, 1 + pick(8));
                break;
            }
        }
        put_file(path, text);
        // Either outcome is accepted for a single run; only a crash or a sanitizer report would
        // fail it.
        read += read_and_free(path);
        texture_free_all();
        if (run % 200 == 0)
            std::remove(error_log_path());
    }
    EXPECT_GT(read, 0); // some mutations leave a readable file
}

} // namespace
