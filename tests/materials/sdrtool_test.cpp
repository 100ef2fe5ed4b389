// The sdrtool developer tool on the samples and the malformed fixtures, and the data checker on
// the shipped message catalogue with the shader texts.
#include <cstdio>
#include <string>
#include <utility>

#include "app/datacheck.h"
#include "tests/materials/shader_fixture.h"

namespace {

using SdrTool = ShaderTest;

// Runs a command; its standard output, its standard error and its exit status.
struct ToolRun {
    // The status is -1 when the tool did not exit by itself, for instance when a signal ended it.
    // A crash can thus not pass for the statuses 0, 1 and 2 that the tests expect.
    std::string out, err;
    int status;
};

// popen gives one stream, so standard error goes to a file in the test's temporary folder, which
// each run overwrites. The arguments pass through the shell as they are, so a path containing
// blanks would be split.
ToolRun run_tool(ShaderTest &t, const std::string &args) {
    std::string err_path = t.temp("sdrtool.err");
    std::string command = std::string(TESSARINE_BUILD_DIR) + "/tools/sdrtool " + args + " 2>" + err_path;
    FILE *pipe = popen(command.c_str(), "r");
    ToolRun r;
    char chunk[4096];
    // Reads until fread returns 0. The output has to be taken in full before pclose, or a tool
    // with much to print would meet a closed pipe.
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
        r.out.append(chunk, n);
    int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read after pclose has waited for the tool, so the error text is complete.
    r.err = ShaderTest::file_text(err_path);
    return r;
}

// The lines of a check that do not depend on where the file lies.
std::pair<std::string, std::string> items_and_tree(const std::string &out) {
    // Gives the text from the first occurrence of start to the end of its line, or an empty string
    // when it is absent. Without a final newline the subtraction gives a huge length, which substr
    // cuts to what is left.
    auto line = [&](const char *start) {
        std::size_t at = out.find(start);
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    };
    return {line("items="), line("tree ")};
}

TEST_F(SdrTool, EverySampleChecksAndPrintsBackTheSame) {
    for (const char *name : {"plain.SDR", "checker.SDR", "bands.SDR", "marble.SDR", "bricks.SDR", "glass.SDR",
                             "mirror.SDR"}) {
        SCOPED_TRACE(name);
        ToolRun check = run_tool(*this, "check " + sample(name));
        EXPECT_EQ(check.status, 0) << check.err;
        EXPECT_NE(check.out.find("\nbind=ok\n"), std::string::npos) << check.out;
        EXPECT_EQ(check.err, "");
        ToolRun print = run_tool(*this, "print " + sample(name));
        ASSERT_EQ(print.status, 0);
        put_file(temp("printed.SDR"), print.out);
        ToolRun again = run_tool(*this, "check " + temp("printed.SDR"));
        EXPECT_EQ(again.status, 0);
        // Only these two lines are compared between the sample and its printed copy.
        EXPECT_EQ(items_and_tree(again.out), items_and_tree(check.out));
        // print writes what shader_file_write writes
        PropNode *tree = nullptr;
        // The same sample is read and written inside the test process, and the result must match
        // the tool's output byte for byte.
        ShaderDesc *desc = shader_file_read(sample(name).c_str(), &tree, -1);
        ASSERT_EQ(shader_file_write(desc, tree, temp("written.SDR").c_str()), 1);
        EXPECT_EQ(file_text(temp("written.SDR")), print.out);
        shader_desc_free(desc);
        proptree_free(tree);
    }
}

TEST_F(SdrTool, TheCheckerBindsItsThreeSlots) {
    ToolRun check = run_tool(*this, "check " + sample("checker.SDR"));
    // Slots follow the walk over the tree, which takes a solid's second child before its first.
    // That is why slot 1 holds e#2 and slot 2 holds e#1.
    EXPECT_EQ(check.out, "items=8 links=9 unresolved=0 interface=9999\n"
                         "slot 0 item 1 kind 52 -> c#1\n"
                         "slot 1 item 2 kind 50 -> e#2\n"
                         "slot 2 item 3 kind 50 -> e#1\n"
                         "tree nodes=3 c=1 e=2 m=0 t=0 depth=2 maps=0\n"
                         "bind=ok\n");
}

// Status 0 means the file was read and nothing failed to bind, 1 that it was refused or not found,
// and 2 that it was read but its items do not fit the tree.
TEST_F(SdrTool, ExitStatusesOfRefusedUnboundAndTreeOnlyFiles) {
    for (const char *name : {"count_negative", "table_5000", "turbulence_nan", "tree_cut", "no_first_bang"}) {
        SCOPED_TRACE(name);
        std::string path = fixture(std::string("malformed/") + name + ".SDR");
        ToolRun check = run_tool(*this, "check " + path);
        EXPECT_EQ(check.status, 1);
        EXPECT_NE(check.err.find("The shader file " + path + " is damaged near line"), std::string::npos) << check.err;
        EXPECT_EQ(run_tool(*this, "print " + path).status, 1);
    }
    ToolRun missing = run_tool(*this, "check " + temp("absent.SDR"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Cannot find the file"), std::string::npos) << missing.err;
    // A file without an interface part has nothing to bind, which counts as success with its own
    // word, none.
    ToolRun tree_only = run_tool(*this, "check " + fixture("tree_only.SDR"));
    EXPECT_EQ(tree_only.status, 0);
    EXPECT_NE(tree_only.out.find("\nbind=none\n"), std::string::npos);
    // The one item asks for kind 51 in slot 0, while the tree is a single e node, which binds to
    // kind 50 in the checker sample. Reading therefore succeeds and the binding fails.
    put_file(temp("unbound.SDR"), "!# x\n\"a\" \"b\"\n0 0 10 10\n-1 -1 0 0\n0 1 0\n9999\n"
                                  "> 1 51 0 0\n -1 -1 0 0\n 0\n 0 0\n -1 -1\n 0\n!#\ne 0 0 0 0 0 0 0 0 0 0 0 0 6 1\n");
    ToolRun unbound = run_tool(*this, "check " + temp("unbound.SDR"));
    EXPECT_EQ(unbound.status, 2);
    EXPECT_NE(unbound.out.find("\nbind=failed\n"), std::string::npos);
}

TEST_F(SdrTool, TheDataCheckerPassesWithTheShaderTexts) {
    std::vector<std::string> problems;
    std::string data = std::string(TESSARINE_SOURCE_DIR) + "/data/";
    // The return value is the number of problems, and the vector holds their texts, which are
    // reported one by one below.
    EXPECT_EQ(datacheck_messages((data + "1.mes").c_str(), (data + "message_signatures.txt").c_str(), &problems), 0);
    for (const std::string &p : problems)
        ADD_FAILURE() << p;
    // A signature that the catalogue does not keep is one problem.
    put_file(temp("signatures.txt"), "3 201 d d\n3 21 s\n");
    problems.clear();
    EXPECT_EQ(datacheck_messages((data + "1.mes").c_str(), temp("signatures.txt").c_str(), &problems), 1);
    // An ASSERT, because the next line reads problems[0].
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("block 3 number 201"), std::string::npos);
}

} // namespace
