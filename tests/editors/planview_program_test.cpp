// The light plan view in the running program: a scripted run on the sample room opens the lights
// tool (command 32) and its plan view (command 73), takes a screenshot and quits. The picture is
// read with ImageMagick: the plan window's ground and the room's wireframe in the colours of
// data/0.itf appear only after command 73.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string program = TESSARINE_BUILD_DIR "/tessarine";

int run(const std::string &command) {
    int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// How many pixels of the screenshot have each of the colours (0xRRGGBB).
std::map<unsigned, long> colour_counts(const std::string &shot, const std::vector<unsigned> &colours) {
    std::string raw = shot + ".rgb";
    EXPECT_EQ(run("convert " + shot + " -auto-orient -depth 8 rgb:" + raw), 0);
    std::ifstream in(raw, std::ios::binary);
    std::vector<unsigned char> px((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<unsigned, long> counts;
    for (unsigned c : colours)
        counts[c] = 0;
    for (std::size_t i = 0; i + 2 < px.size(); i += 3) {
        unsigned c = (unsigned)px[i] << 16 | (unsigned)px[i + 1] << 8 | px[i + 2];
        auto found = counts.find(c);
        if (found != counts.end())
            found->second++;
    }
    return counts;
}

TEST(PlanViewProgram, CommandSeventyThreeShowsTheRoomsPlan) {
    fs::path root = fs::path(std::getenv("HOME")) / "planrun";
    fs::remove_all(root);
    fs::create_directories(root);
    std::string before = (root / "before.tga").string(), after = (root / "planview.tga").string();
    std::ofstream(root / "steps.txt") << "wait 3000\ncommand 32\nwait 300\nshot " << before
                                      << "\ncommand 73\nwait 800\nshot " << after << "\nwait 100\nquit\n";
    std::string r = root.string();
    int status = run("cd " + r + " && XDG_CONFIG_HOME=" + r + "/cfg XDG_DATA_HOME=" + r + "/data TESSARINE_SCRIPT=" +
                     r + "/steps.txt " + program + " " + TESSARINE_BUILD_DIR + "/data/samples/room.qdl > " + r +
                     "/out.txt 2>&1");
    EXPECT_EQ(status, 0);
    ASSERT_EQ(run("identify " + after + " > /dev/null"), 0);
    constexpr unsigned ground = 0x101428, wire = 0xBEBEBE; // plan_ground and plan_wire of data/0.itf
    std::map<unsigned, long> a = colour_counts(before, {ground, wire});
    std::map<unsigned, long> b = colour_counts(after, {ground, wire});
    EXPECT_EQ(a[ground], 0);
    // Window 4's drawing is about 400 x 320 pixels of ground, crossed by the room's edges.
    EXPECT_GT(b[ground], 200L * 200);
    EXPECT_GT(b[wire], a[wire] + 200);
    fs::remove_all(root);
}

} // namespace
