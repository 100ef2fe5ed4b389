// The sample document data/samples/room.qdl: a furnished room built through the scene's own
// operations, written, opened and written again. The second file is the fixed point (opening and
// saving it once more gives the same bytes) and is the checked-in sample. With
// TESSARINE_UPDATE_SAMPLES=1 the test writes the sample into the source tree instead.
#include <array>
#include <cstring>
#include <fstream>

#include "animation/anim_table.h"
#include "animation/pano_table.h"
#include "document_fixture.h"
#include "jobs/parallel_view_set.h"
#include "jobs/rendering_parameter.h"
#include "render/render_still.h"

namespace {

using P = std::array<double, 3>;

// Two triangles over the quad a, b, c, d, wound so that its normal is (b - a) x (c - a).
void quad(int material, P a, P b, P c, P d) {
    int v[4];
    const P corners[4] = {a, b, c, d};
    for (int k = 0; k < 4; ++k)
        v[k] = DocumentFixture::vertex(corners[k][0], corners[k][1], corners[k][2]);
    scene_add_triangle(material, v[0], v[1], v[2], false);
    scene_add_triangle(material, v[0], v[2], v[3], false);
}

// The six faces of the box between lo and hi, turned outward (or inward for a room).
void box(int material, P lo, P hi, bool inward = false) {
    auto q = [&](P a, P b, P c, P d) {
        if (inward)
            quad(material, a, d, c, b);
        else
            quad(material, a, b, c, d);
    };
    double x0 = lo[0], y0 = lo[1], z0 = lo[2], x1 = hi[0], y1 = hi[1], z1 = hi[2];
    q({x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}); // x = x0, normal -x
    q({x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}); // +x
    q({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}); // floor side, -y
    q({x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}); // +y
    q({x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}); // -z
    q({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}); // +z
}

void build_room() {
    PropLeaf *walls = DocumentFixture::leaf(200, 196, 186);
    int wall = DocumentFixture::add_material("Walls", walls);
    PropLeaf *wood_leaf = DocumentFixture::leaf(150, 100, 60);
    wood_leaf->surface.specular[0] = wood_leaf->surface.specular[1] = wood_leaf->surface.specular[2] = 90;
    wood_leaf->surface.spec_exponent = 30;
    int wood = DocumentFixture::add_material("Wood", wood_leaf);

    // The room: 600 x 400, 260 high, floor at y = 0, faces turned inward. The long wall at
    // z = 0 has a window of 160 x 120 (x 220..380, y 90..210), made of four quads around it;
    // seen from inside its normal is +z.
    const double W = 600, D = 400, H = 260;
    quad(wall, {0, 0, 0}, {0, 0, D}, {W, 0, D}, {W, 0, 0});             // floor, normal +y
    quad(wall, {0, H, 0}, {W, H, 0}, {W, H, D}, {0, H, D});             // ceiling, -y
    quad(wall, {0, 0, D}, {0, H, D}, {W, H, D}, {W, 0, D});             // far long wall, -z
    quad(wall, {0, 0, 0}, {0, H, 0}, {0, H, D}, {0, 0, D});             // x = 0, +x
    quad(wall, {W, 0, 0}, {W, 0, D}, {W, H, D}, {W, H, 0});             // x = W, -x
    quad(wall, {0, 0, 0}, {220, 0, 0}, {220, H, 0}, {0, H, 0});         // left of the window
    quad(wall, {380, 0, 0}, {W, 0, 0}, {W, H, 0}, {380, H, 0});         // right of it
    quad(wall, {220, 0, 0}, {380, 0, 0}, {380, 90, 0}, {220, 90, 0});   // below
    quad(wall, {220, 210, 0}, {380, 210, 0}, {380, H, 0}, {220, H, 0}); // above

    // The table: a top of 160 x 90 x 4 whose upper side is at 75, on four legs of 6 x 71 x 6.
    const double tx = 220, tz = 160;
    box(wood, {tx, 71, tz}, {tx + 160, 75, tz + 90});
    for (double lx : {tx, tx + 154})
        for (double lz : {tz, tz + 84})
            box(wood, {lx, 0, lz}, {lx + 6, 71, lz + 6});
    // Three boxes on the floor.
    box(wood, {40, 0, 300}, {100, 50, 360});
    box(wood, {480, 0, 280}, {560, 80, 370});
    box(wood, {500, 0, 40}, {540, 30, 70});

    LightRecord &l = LightTable[0];
    std::strcpy(l.name, "Ceiling");
    l.kind = light_kind_omni;
    l.position[0] = 300, l.position[1] = 240, l.position[2] = 200;
    l.red = l.green = l.blue = 255;
    l.power = 1;
    l.shadow_mode = 1;
    l.shadow_density = 1;
    l.flags = LIGHT_ON | LIGHT_GREY;
    light_update_direction(&l);
    light_count = 1;

    CameraRecord c = camera_record_default();
    std::strcpy(c.name, "Entrance");
    c.eye[0] = 60, c.eye[1] = 160, c.eye[2] = 30;
    c.target[0] = 300, c.target[1] = 90, c.target[2] = 200;
    c.fov = 50;
    c.flags = 1;
    camera_add_record(&c);

    fog_params()->enabled = 0;
    backdrop_settings.single_colour = 0; // the default gradient
    // Every render goes to /tmp/: a folder that every system has, so that the sample holds no
    // path of the machine that wrote it.
    std::strcpy(still_settings.output_folder, "/tmp/");
    std::memset(pano_render_settings.folder, 0, sizeof pano_render_settings.folder);
    std::strcpy(pano_render_settings.folder, "/tmp/");
    std::memset(anim_render_settings.folder, 0, sizeof anim_render_settings.folder);
    std::strcpy(anim_render_settings.folder, "/tmp/");
    RenderingParameter *parameters[3] = {&view_object_parameter, &heliodon_parameter,
                                         &parallel_view_set_parameter()};
    for (RenderingParameter *p : parameters)
        p->set_output(nullptr, 0, "/tmp/");
}

} // namespace

class SampleRoomTest : public DocumentFixture {};

TEST_F(SampleRoomTest, TheSampleIsTheWritersFixedPoint) {
    build_room();
    EXPECT_EQ(scene_root->faces.count, 18 + 5 * 12 + 3 * 12);
    std::string first = test_root() + "/room1.qdl", second = test_root() + "/room2.qdl",
                third = test_root() + "/room3.qdl";
    ASSERT_NO_THROW(write(first));
    reset();
    ASSERT_TRUE(open_file(first));
    ASSERT_NO_THROW(write(second));
    reset();
    ASSERT_TRUE(open_file(second));
    EXPECT_EQ(materials_count(), 2);
    EXPECT_EQ(light_count, 2) << "the ceiling light and the sun";
    EXPECT_EQ(camera_table.count, 1);
    ASSERT_NO_THROW(write(third));
    std::string fixed = file_bytes(second);
    ASSERT_FALSE(fixed.empty());
    EXPECT_EQ(file_bytes(third), fixed) << "opening and saving the fixed point changes nothing";

    std::string sample = TESSARINE_SOURCE_DIR "/data/samples/room.qdl";
    const char *update = std::getenv("TESSARINE_UPDATE_SAMPLES");
    if (update && std::string(update) == "1") {
        std::ofstream(sample, std::ios::binary) << fixed;
        GTEST_SKIP() << "the sample was written to " << sample;
    }
    EXPECT_TRUE(file_bytes(sample) == fixed) << "data/samples/room.qdl differs from what the writer makes";
}
