// The shader downloader against the loopback server: a list of 50 files of 64 KiB from addList
// to the list's completion (target: under 0.5 s), and one file of 32 MiB (target: 200 MB/s at
// least), each into a fresh download folder so that nothing is present beforehand.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "library/download.h"
#include "library/url_reader.h"
#include "platform/display.h"
#include "tests/library/loopback_http.h"

namespace {

namespace fs = std::filesystem;

class Target : public Quenor::CRecepteurTexture {
  public:
    explicit Target(PlatWindow window) : CRecepteurTexture(window) {}
    void apply_file(const char *) override {}
    void apply_index(int) override {}
};

struct Setting {
    Setting() {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        loopback::clear_proxy_environment();
        plat_display_init();
        window = plat_window_create(PLAT_KIND_BORDERLESS, {0, 0, 64, 64}, "", false, false);
        target = new Target(window);
    }
    PlatWindow window{};
    Target *target = nullptr;
};

Setting &setting() {
    static Setting s;
    return s;
}

// Runs one addList in a fresh folder and waits for the list to leave the records.
double fetch_once(loopback::Server &server, const std::string &path) {
    char pattern[] = "/tmp/tessarine-dlbench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 0;
    double seconds = 0;
    {
        CShaderDownloader d(setting().target, pattern);
        auto start = std::chrono::steady_clock::now();
        d.addList(server.url(path).c_str(), setting().target);
        while (!d.lists().empty())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        d.drain();
    }
    std::error_code ec;
    fs::remove_all(pattern, ec);
    return seconds;
}

void BM_ListOf50Files(benchmark::State &state) {
    loopback::Server server;
    std::string list = "#langue \"Mac name\" \"Windows name\"\n 1 \"B\" \"B\"\n\n#shader files\n";
    loopback::Reply file;
    file.body = std::string(64 * 1024, 'x');
    for (int i = 0; i < 50; ++i) {
        std::string name = "F" + std::to_string(i) + ".SDR";
        list += "\"" + name + "\"\n";
        server.set("/" + name, file);
    }
    loopback::Reply r;
    r.body = list;
    server.set("/BENCH.TXT", r);
    for (auto _ : state)
        state.SetIterationTime(fetch_once(server, "/BENCH.TXT"));
}
BENCHMARK(BM_ListOf50Files)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OneFileOf32MiB(benchmark::State &state) {
    loopback::Server server;
    loopback::Reply r;
    r.body = std::string(32 * 1024 * 1024, 'y');
    server.set("/BIG.SDR", r);
    for (auto _ : state)
        state.SetIterationTime(fetch_once(server, "/BIG.SDR"));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)r.body.size());
}
BENCHMARK(BM_OneFileOf32MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
