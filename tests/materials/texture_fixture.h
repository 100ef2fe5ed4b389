// Shared fixture of the texture tests: the materials fixture plus the application's page
// provider, a scene root (whose pool "Stable" holds the tiles), the image-file library, the
// shipped message catalogue, a temporary picture folder, and every per-render input back at its
// default. Helpers write pictures with our own writers or hand-made bytes and load them.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "../imagefiles/image_test_util.h"
#include "animation/anim_run.h"
#include "app/app.h"
#include "app/progress.h"
#include "app/status.h"
#include "core/msg.h"
#include "core/rand15.h"
#include "editors/camera_table.h"
#include "materials/mipmap.h"
#include "materials_fixture.h"
#include "platform/message_box.h"
#include "preview/preview_refresh.h"
#include "render/camera.h"
#include "render/render_output.h"
#include "render/render_still.h"
#include "render/shade_context.h"
#include "scene/scene_document.h"

class TextureTest : public MaterialsTest {
  protected:
    void SetUp() override {
        MaterialsTest::SetUp();
        swapper_create(app_memory_alert);
        scene_recreate();
        imgtest::library_setup();
        msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr);
        inputs_reset();
        folder = dir.path("pics");
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        reset_all(); // frees the trees, then every texture
        texture_free_all();
        texture_preview_cache_clear();
        delete scene_root;
        scene_root = nullptr;
        swapper_destroy();
        inputs_reset();
        MaterialsTest::TearDown();
    }
    static void inputs_reset() {
        final_render_active = 0;
        anim_running = 0;
        current_camera = nullptr;
        camera = CameraState{};
        still_settings = StillRenderSettings{};
        texture_set_footprint(10000, 10000);
        texture_filter.footprint_scale_u = texture_filter.footprint_scale_v = 0;
        texture_filter.footprint_distance_scale = 30;
        texture_filter.mip_weight_base = 1.0;
        texture_filter.mipmaps_built = 0;
        texture_tile_append_limit = -1;
        progress_state_reset();
        status_line_reset();
    }

  public:
    imgtest::TempDir dir;
    std::string folder;

    std::string path(const std::string &name) const { return folder + "/" + name; }

    // Noise in every channel from our generator, so neighbouring texels differ.
    static imgtest::Picture noise(int w, int h, unsigned seed = 7) {
        rand15_seed(seed);
        imgtest::Picture p;
        p.width = w;
        p.height = h;
        p.pixels.resize((std::size_t)w * h);
        for (auto &px : p.pixels)
            px = (uint32_t)(rand15() & 0xFF) << 16 | (uint32_t)(rand15() & 0xFF) << 8 |
                 (uint32_t)(rand15() & 0xFF);
        return p;
    }
    static imgtest::Picture filled(int w, int h, uint32_t rgb) {
        imgtest::Picture p;
        p.width = w;
        p.height = h;
        p.pixels.assign((std::size_t)w * h, rgb);
        return p;
    }
    // An uncompressed 24-bit Targa by our own writer (it stores the bottom line first).
    void write_tga(const std::string &name, const imgtest::Picture &p) {
        ASSERT_TRUE(imgtest::picture_write("utga24", path(name), p)) << name;
    }
    // An uncompressed 24-bit Targa with the bottom-left origin, bottom line first, as other
    // programs and earlier builds of ours write them.
    void write_bottom_up_tga(const std::string &name, const imgtest::Picture &p) {
        imgtest::Bytes b = imgtest::tga_header(2, 24, p.width, p.height, 0);
        for (int y = p.height - 1; y >= 0; --y)
            for (int x = 0; x < p.width; ++x)
                for (int shift : {0, 8, 16})
                    b.push_back((uint8_t)(p.at(x, y) >> shift));
        imgtest::bytes_write(path(name), b);
    }
    // A colour-mapped Targa (type 1, 256 entries of 24 bits), top line first; index = (x + y) & 255.
    void write_mapped_tga(const std::string &name, int w, int h, std::vector<uint32_t> *palette) {
        imgtest::Bytes b = imgtest::tga_header(1, 8, w, h, 0x20, 1, 0, 256, 24);
        palette->resize(256);
        for (int i = 0; i < 256; ++i) {
            (*palette)[i] =
                (uint32_t)(255 - i) << 16 | (uint32_t)(i * 7 & 255) << 8 | (uint32_t)(i * 3 & 255);
            b.push_back((uint8_t)(*palette)[i]);
            b.push_back((uint8_t)((*palette)[i] >> 8));
            b.push_back((uint8_t)((*palette)[i] >> 16));
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                b.push_back((uint8_t)((x + y) & 255));
        imgtest::bytes_write(path(name), b);
    }
    // The texture of that name in the picture folder, acquired and loaded.
    int load(const std::string &name) {
        int index = texture_acquire(name.c_str(), 0, folder.c_str());
        texture_ensure_loaded(index);
        return index;
    }
    static uint32_t texel(const Texture *t, int x, int y) {
        int c[4];
        texture_texel(t, x, y, c);
        return (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | (uint32_t)c[2];
    }
    static PropMapping *keyed_map(int texture, MapFlags flags, int r = 0, int g = 0, int b = 0) {
        auto *map = static_cast<PropMapping *>(proptree_new_node('m'));
        map->texture = texture;
        map->map_flags = flags;
        map->key_colour[0] = r, map->key_colour[1] = g, map->key_colour[2] = b;
        return map;
    }
};
