// The reader process's watch (model_child.h) with limits small enough to reach in a test: the
// wall-clock bound, the processor-time limit, the address-space limit and the stop, on the
// stand-in reader, which limits itself as the reader does, and the address-space limit on the
// reader itself; and the limits a model's size gives.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "plugins/modelimport/model_child.h"

namespace {

namespace fs = std::filesystem;

class ModelChildTest : public ::testing::Test {
  protected:
    fs::path folder;
    void SetUp() override {
        folder =
            fs::temp_directory_path() / ("tessarine-model-child-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string model(const std::string &word) {
        std::string path = (folder / (word + ".obj")).string();
        std::ofstream(path) << word << "\n";
        return path;
    }
};

TEST_F(ModelChildTest, EachLimitEndsTheReaderWithItsCause) {
    struct Case {
        const char *word;
        ChildLimits limits;
        const char *cause;
    };
    const Case cases[] = {
        {"sleep", {0, 0, 300}, "ran past its time limit"},
        {"spin", {0, 1, 20000}, "ran past its processor time"},
        {"allocate", {256ull << 20, 0, 20000}, "out of memory"},
        {"crash", {0, 0, 20000}, "crashed (signal 11)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        ChildOutcome out = model_child_run(TESSARINE_TEST_READER, "obj", model(c.word), c.limits, nullptr);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.cause, c.cause);
        EXPECT_TRUE(out.bytes.empty());
        errno = 0;
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child process is left";
        EXPECT_EQ(errno, ECHILD);
    }
}

// The model reader itself under a small address space, on a PLY that claims four thousand
// million vertices.
TEST_F(ModelChildTest, TheReaderRunsOutOfMemoryWithinItsAddressSpace) {
    std::string path = (folder / "huge.ply").string();
    std::ofstream(path) << "ply\nformat ascii 1.0\nelement vertex 4000000000\nproperty float x\n"
                           "property float y\nproperty float z\nend_header\n0 0 0\n";
    std::string reader = std::string(TESSARINE_BUILD_DIR) + "/Plug/modelread";
    ChildOutcome out = model_child_run(reader, "ply", path, {512ull << 20, 10, 20000}, nullptr);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.cause, "out of memory");
}

TEST_F(ModelChildTest, AFalseKeepAliveStopsTheReader) {
    int calls = 0;
    ChildOutcome out = model_child_run(TESSARINE_TEST_READER, "obj", model("sleep"), {0, 0, 20000},
                                       [&] { return ++calls < 3; });
    EXPECT_EQ(out.cause, "stopped");
    EXPECT_EQ(calls, 3);
}

TEST_F(ModelChildTest, AReaderThatIsNotThereDoesNotStart) {
    ChildOutcome out =
        model_child_run((folder / "modelread").string(), "obj", model("sleep"), {0, 0, 1000}, nullptr);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.cause, "the model reader does not start");
}

TEST_F(ModelChildTest, LimitsGrowWithTheFileAndStayWithinSixteenGiB) {
    ChildLimits small = model_child_limits(0), large = model_child_limits(1ull << 30);
    EXPECT_LE(small.address_space, 16ull << 30);
    EXPECT_GT(small.address_space, 0u);
    EXPECT_EQ(small.address_space, large.address_space);
    EXPECT_EQ(small.cpu_seconds, 60u);
    EXPECT_GT(large.cpu_seconds, small.cpu_seconds);
    EXPECT_EQ(large.wall_ms, (std::int64_t)large.cpu_seconds * 1000);
}

} // namespace
