// dirs_find_file of a name that lies in the library folder while the current folder holds 5,000
// other files: with the name in its own letter case (one stat per folder tried) and in another
// letter case (the folders are listed).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/dirs.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

struct FindFixture {
    std::string root, current;
    FindFixture() {
        std::string tmpl = (fs::temp_directory_path() / "tessarine-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            std::abort();
        root = tmpl;
        current = root + "/current";
        fs::create_directories(root + "/prog/data");
        fs::create_directories(root + "/library");
        fs::create_directories(current);
        for (int i = 0; i < 5000; ++i)
            std::ofstream(current + "/file" + std::to_string(i) + ".txt") << "x";
        std::ofstream(root + "/library/Brick.txt") << "shader";
        setenv("XDG_DATA_HOME", (root + "/userdata").c_str(), 1);
        plat_set_program_folder(root + "/prog");
        dirs_init();
        dirs_set_fallback_library(0, (root + "/library").c_str());
        dirs_chdir_library();
    }
    ~FindFixture() {
        if (::chdir("/") != 0)
            return;
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

FindFixture &fixture() {
    static FindFixture f;
    return f;
}

void find_in_library(benchmark::State &state, const char *name) {
    FindFixture &f = fixture();
    for (auto _ : state) {
        if (::chdir(f.current.c_str()) != 0)
            state.SkipWithError("chdir");
        if (!dirs_find_file(name))
            state.SkipWithError("not found");
    }
}

void BM_FindFileExactCase(benchmark::State &state) { find_in_library(state, "Brick.txt"); }
void BM_FindFileOtherCase(benchmark::State &state) { find_in_library(state, "BRICK.TXT"); }

BENCHMARK(BM_FindFileExactCase);
BENCHMARK(BM_FindFileOtherCase);

} // namespace
