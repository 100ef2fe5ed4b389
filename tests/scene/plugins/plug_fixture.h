// Shared fixture of the plug-in tests: a temporary program folder whose Plug/ holds the chosen
// fixture plugs (linked, or copied where a test changes a file's mode or needs a second module
// of the same file), a recording host call-back, the engine built on that folder, and readers
// for the error log and each fixture's record.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/errors.h"
#include "core/msg.h"
#include "platform/files.h"
#include "platform/heap.h"
#include "platform/modules.h"
#include "scene/plugins/plug_engine.h"
#include "scene/plugins/plug_host_callback.h"
#include "tests/scene/plugins/testplugs/testplug.h"

namespace plugtest {

namespace fs = std::filesystem;

// What the recording host's begin function answers, and where it writes (the running plug's log).
inline int32_t begin_result = 0;
inline testplug_state *host_log = nullptr;

inline void host_note(const char *what) {
    if (host_log)
        std::snprintf(host_log->log + std::strlen(host_log->log),
                      sizeof host_log->log - std::strlen(host_log->log), "%s;", what);
}
inline int32_t host_command(void *, uint32_t) { return 0; }
inline int32_t host_begin() { return host_note("begin"), begin_result; }
inline int32_t host_end() { return host_note("end"), 0; }

inline std::string fixture_path(const std::string &built) {
    return std::string(TESSARINE_TESTPLUG_DIR) + "/" + built;
}
inline std::string shipped_path(const std::string &name) {
    return std::string(TESSARINE_BUILD_DIR) + "/Plug/" + name;
}

inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PlugTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static int serial = 0;
        program = fs::path(std::getenv("HOME")) / ("program-" + std::to_string(++serial));
        fs::create_directories(program / "Plug");
        plat_set_program_folder(program.string());
        std::remove(error_log_path());
        msg_buffer[0] = '\0';
        begin_result = 0;
        host_log = nullptr;
    }
    void TearDown() override {
        plg_delete();
        if (PlugHostCallback *cb = plug_host_callback())
            cb->ops->destroy(cb);
        ::chmod((program / "Plug").c_str(), 0755);
        std::error_code ec;
        fs::remove_all(program, ec);
    }

    // Plug/<as> becomes a link to a built fixture (or any absolute path).
    void link(const std::string &source, const std::string &as) {
        fs::create_symlink(source[0] == '/' ? source : fixture_path(source), program / "Plug" / as);
    }
    void copy(const std::string &source, const std::string &as) {
        fs::copy_file(source[0] == '/' ? source : fixture_path(source), program / "Plug" / as);
    }
    // The engine's own modules as the build ships them.
    void ship_engine_modules() {
        link(shipped_path("Vopr.qnr"), "Vopr.qnr");
        link(shipped_path("plg_root.qnr"), "plg_root.qnr");
    }

    plug_engine *build(int32_t verbose = 0, int32_t country = PLUG_COUNTRY_ENGLISH) {
        callback = plug_host_callback_create({host_command, host_begin, host_end, nullptr, nullptr});
        EXPECT_NE(callback, nullptr);
        eng_init_struct s = {plat_module_self(), callback, verbose, country};
        return plg_build(&s);
    }

    // The record of the fixture loaded as Plug/<as>, found through the module it came from.
    testplug_state *state_of(quenor_plug *plug) {
        void *module = plug->ops->get_module(plug);
        auto fn = reinterpret_cast<testplug_state_fn>(plat_module_symbol(module, "testplug_get_state"));
        return fn ? fn() : nullptr;
    }
    quenor_plug *plug_at(uint32_t index) {
        plug_engine *e = plug_engine_global();
        quenor_plug *plug = nullptr;
        if (e && e->plugs)
            tableau_dyn_get_info(e->plugs, index, &plug);
        return plug;
    }
    const PlugOutcome *outcome_of(const std::string &as) {
        for (const PlugOutcome &o : plug_engine_outcomes())
            if (fs::path(o.path).filename() == as)
                return &o;
        return nullptr;
    }
    static std::string error_log() { return read_file(error_log_path()); }
    static int log_lines() {
        std::string log = error_log();
        return (int)std::count(log.begin(), log.end(), '\n');
    }

    fs::path program;
    PlugHostCallback *callback = nullptr;
};

} // namespace plugtest
