// Shared fixture of the import host tests: a fresh scene root, the message catalogue of language
// 1, empty light, camera and material tables, a new fog record, an empty error log, and helpers
// that run an import and send records through plug_command.
#pragma once

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/dirs.h"
#include "core/errors.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "editors/cameras.h"
#include "editors/light_table.h"
#include "materials/material_table.h"
#include "materials/texture_search.h"
#include "platform/files.h"
#include "plugins/plug_abi.h"
#include "render/fog.h"
#include "scene/import_host.h"
#include "tests/scene/scene_fixture.h"

class ImportTest : public SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        plat_set_program_folder(TESSARINE_BUILD_DIR);
        dirs_init();
        dirs_folders.library_known = false;
        trig_tables_init();
        msg_load_language(1);
        light_table_reset();
        camera_table_reset();
        fog_reset(nullptr);
        texture_ref_reset();
        std::remove(error_log_path());
        msg_buffer[0] = '\0';
        set_tessellation_quality(512);
    }
    void TearDown() override {
        if (import_state.running)
            plug_import_end();
        materials_free_trees();
        light_table_reset();
        camera_table_reset();
        SceneTest::TearDown();
    }

  public:
    static int32_t send(uint32_t code, const void *record) {
        return plug_command(const_cast<void *>(record), code);
    }
    static std::string log_text() {
        std::ifstream in(error_log_path());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static int log_lines() {
        std::string t = log_text();
        int n = 0;
        for (char c : t)
            n += c == '\n';
        return n;
    }
};
