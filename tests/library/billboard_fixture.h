// Shared set-up of the billboard tests: pictures and descriptions written into the test's own
// folder, and a scene of one floor face under a camera, on the preview fixture's shell.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/itf_reader.h"
#include "app/respack.h"
#include "platform/files.h"
#include "editors/camera_table.h"
#include "imagefiles/mif.h"
#include "library/billboard.h"
#include "library/billboard_manager.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "preview/samples.h"
#include "render/rayscene.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"
#include "tests/preview/preview_fixture.h"

namespace bbtest {

namespace fs = std::filesystem;
constexpr std::uint32_t key = 0xFF00FF;

// A w x h 24-bit Targa whose pixel (x, y), top row first, is colour (x, y).
inline bool write_picture(const std::string &path, int w, int h,
                          const std::function<std::uint32_t(int, int)> &colour) {
    ::unlink(path.c_str());
    MifImage *image = mif_create("utga24", path.c_str(), -1, w, h, 0, nullptr);
    if (!image)
        return false;
    std::vector<std::uint32_t> row((std::size_t)w);
    bool ok = true;
    for (int k = 0; k < h && ok; ++k) {
        int y = image->bottom_up ? h - 1 - k : k;
        for (int x = 0; x < w; ++x)
            row[(std::size_t)x] = colour(x, y);
        ok = mif_write_line(image, row.data(), w) != 0;
    }
    return mif_close(image) && ok;
}

struct Description {
    std::string image = "pic.tga";
    std::string metric = "300";
    std::string behaviour = "uniface";
    std::string faces = "";  // no element when empty
    std::string colours = "color1=\"255:0:255\"";
    std::string name = "Oak";
};

inline std::string description_text(const Description &d) {
    std::string t = "<?xml version=\"1.0\"?>\n<Quenor.Billboard>\n  <Names><en Name=\"" + d.name +
                    "\"/><fr Name=\"Chene\"/></Names>\n  <Cutout_colors " + d.colours + "/>\n  <Metric_size value=\"" +
                    d.metric + "\"/>\n  <Behavior Name=\"" + d.behaviour + "\"/>\n";
    if (!d.faces.empty())
        t += "  <Number_of_faces value=\"" + d.faces + "\"/>\n";
    return t + "  <Textures><Texture><Image Name=\"" + d.image + "\"/></Texture></Textures>\n</Quenor.Billboard>\n";
}

inline void write_text(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A picture of the key colour with a green square in the middle, so the cut-out shows.
inline std::uint32_t leafy(int x, int y, int w, int h) {
    return (x > w / 4 && x < 3 * w / 4 && y > h / 4 && y < 3 * h / 4) ? 0x20A030u : key;
}

class BillboardTest : public PreviewTest {
  protected:
    void SetUp() override {
        PreviewTest::SetUp();
        char pattern[] = "/tmp/tessarine-billboard-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        preview_at(64, 48);
        floor_scene();
        tes_bb_mgr_clear_for_test();
        // The billboard dialog's window comes from the shipped interface file.
        plat_set_program_folder(TESSARINE_SOURCE_DIR);
        respack_load();
        ASSERT_EQ(itf_load(0), 1);
    }
    void TearDown() override {
        tes_bb_mgr_clear_for_test();
        PreviewTest::TearDown();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // One floor face of material 0 and a camera looking at it from the front.
    static void floor_scene() {
        materials_add(1);
        PropNode *leaf = proptree_new_node('e');
        material_set_tree(0, leaf);
        const double p[3][3] = {{-1000, 0, -1000}, {0, 0, 1000}, {1000, 0, -1000}};
        for (const auto &v : p)
            scene_vertex_append(v);
        scene_add_triangle(0, 0, 1, 2, false);
        rayscene_octree_build();
        CameraRecord record = camera_record_default();
        const double eye[3] = {0, 150, -600}, target[3] = {0, 100, 0};
        for (int k = 0; k < 3; ++k)
            record.eye[k] = eye[k], record.target[k] = target[k];
        record.flags = 1 | 2;
        camera_add_record(&record);
        camera_select_current();
    }
    // Writes a w x h picture and its description; answers the description's path.
    std::string billboard_file(const Description &d, int w = 100, int h = 200, const std::string &base = "oak") {
        EXPECT_TRUE(write_picture(folder + "/" + d.image, w, h, [&](int x, int y) { return leafy(x, y, w, h); }));
        std::string path = folder + "/" + base + ".bb";
        write_text(path, description_text(d));
        return path;
    }
    // A pick on the floor face at (x, 0, z), facing up.
    static PreviewSample floor_pick(float x, float z) {
        PreviewSample s{};
        s.material = 0;
        s.face = face_ref_from_index(0);
        s.transmission = s.reflection = paged_ref_none_value;
        s.point[0] = x, s.point[1] = 0, s.point[2] = z;
        s.normal[1] = 1;
        return s;
    }
    // Places a billboard from a description at (x, 0, z); answers it (null on failure).
    billboard *place(const Description &d, float x = 0, float z = 0, int w = 100, int h = 200,
                     const std::string &base = "oak") {
        PreviewSample s = floor_pick(x, z);
        int before = tes_bb_mgr_count();
        tes_bb_mgr_add_from_file(&s, billboard_file(d, w, h, base).c_str());
        return tes_bb_mgr_count() > before ? tes_bb_mgr_get_item_safe(tes_bb_mgr_count() - 1) : nullptr;
    }
    static tes_bb_mgr *mgr() { return scene_root->billboards; }
    static SceneVertex *vertex(int v) { return (SceneVertex *)scene_vertex_at(v).address; }
    static SceneFace *face(int f) {
        return (SceneFace *)paged_array_resolve(&scene_root->faces, face_ref_from_index(f)).address;
    }
    static vec3f position_of(int v) {
        const double *p = vertex(v)->position;
        return {(float)p[0], (float)p[1], (float)p[2]};
    }
    std::string folder;
};

} // namespace bbtest
