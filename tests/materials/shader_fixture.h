// Shared fixture of the shading-tree and shader-file tests: the materials fixture, plus the
// message catalogue of language 1 (so that error texts read back from the error log are the
// program's own), an empty error log, empty per-read tables, and helpers that read tree text
// from memory, write and read temporary files and read the error log.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/paths.h"
#include "core/scanner.h"
#include "materials/matfile.h"
#include "materials/name_subst.h"
#include "materials/shadetree_io.h"
#include "materials/texture_search.h"
#include "platform/files.h"
#include "tests/materials/materials_fixture.h"

class ShaderTest : public MaterialsTest {
  protected:
    void SetUp() override {
        MaterialsTest::SetUp();
        plat_set_program_folder(TESSARINE_BUILD_DIR);
        dirs_init();
        msg_load_language(1);
        clear_tables();
        std::remove(error_log_path());
        temp_ = plat_user_data_folder() + "/shader-tests";
        path_mkdir(temp_);
    }
    void TearDown() override {
        clear_tables();
        MaterialsTest::TearDown();
    }
    static void clear_tables() {
        // Reads here are unattended: a missing picture asks nothing and shows nothing.
        texture_search_forget();
        texture_search_skip_questions(1);
        name_subst_clear();
        texture_ref_reset();
        matfile_block_maps_free();
        surface_summary_reset();
    }

  public:
    // A tree read from text by shadetree_read; null when refused.
    static PropNode *read_tree(const std::string &text, int material = -1) {
        scan_open_memory(text.data(), (int)text.size());
        PropNode *tree = shadetree_read(material);
        scan_set_end_allowed(0);
        scan_close();
        return tree;
    }
    // What shadetree_write writes for the tree at depth.
    static std::string write_tree(const PropNode *tree, int depth = 0) {
        char *data = nullptr;
        std::size_t size = 0;
        FILE *f = open_memstream(&data, &size);
        shadetree_write(f, depth, tree);
        std::fclose(f);
        std::string text(data, size);
        std::free(data);
        return text;
    }
    static std::string log_text() {
        std::ifstream in(error_log_path());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::string file_text(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void put_file(const std::string &path, const std::string &text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    std::string temp(const std::string &name) const { return temp_ + "/" + name; }
    static std::string fixture(const std::string &name) {
        return std::string(TESSARINE_TEST_DATA) + "/shaders/" + name;
    }
    static std::string sample(const std::string &name) {
        return std::string(TESSARINE_SOURCE_DIR) + "/data/shaders/" + name;
    }
    // Whether the log holds error text n of block 3 formatted with the arguments.
    template <typename... Args> static bool logged(int n, const Args &...args) {
        return log_text().find(msg_format_error(n, args...)) != std::string::npos;
    }

  private:
    std::string temp_;
};
