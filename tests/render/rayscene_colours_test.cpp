// Tests of the quick view's lit face and vertex colours: a missing surface,
// the lift of dark materials, the renormalised vertex sums and the samples per face.
#include "render_fixture.h"

#include <vector>

#include "core/rand15.h"
#include "editors/light_table.h"
#include "materials/material_table.h"

namespace {

// The tables, sized for the scene, and a call of the face colours over them.
struct Tables {
    std::vector<std::uint32_t> faces, materials;
    std::vector<std::uint8_t> vertices;
    std::vector<float> factors;
    RaySceneColourTables view(int mode) {
        faces.assign((std::size_t)scene_root->faces.count, 0);
        vertices.assign(12 * (std::size_t)scene_root->vertices.count, 0);
        materials.assign((std::size_t)material_table.count, 0);
        factors.assign(3 * (std::size_t)material_table.count, 0);
        return {faces.data(), (int)faces.size(), vertices.data(), (int)scene_root->vertices.count,
                materials.data(), factors.data(), material_table.count, mode};
    }
    std::uint32_t count(int v) const {
        const std::uint8_t *p = &vertices[12 * (std::size_t)v + 9];
        return (std::uint32_t)p[0] << 16 | (std::uint32_t)p[1] << 8 | p[2];
    }
};

class RaysceneColours : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        for (int &c : ambient_colour)
            c = 37;
    }
    static void lights_on(int n) {
        light_table_reset();
        for (int i = 0; i < n; ++i) {
            LightRecord &l = LightTable[light_count++];
            l.kind = light_kind_omni;
            l.position[1] = 100;
            l.red = l.green = l.blue = 200;
            l.flags = LIGHT_ON;
            l.power = 1;
        }
    }
};

TEST_F(RaysceneColours, AMissingSurfaceGivesBlackAndLeavesTheMaterialAlone) {
    int m = material(0);
    quad(m, 0);
    proptree_free(material_table.records[m].tree);
    material_table.records[m].tree = proptree_new_node('c'); // no leaf reached
    material_set_flags(m, material_flag_transparent);
    Tables t;
    RaySceneColourTables view = t.view(0);
    t.factors[0] = 7;
    rayscene_face_colours(view);
    EXPECT_EQ(t.faces[0], 0u);
    EXPECT_EQ(t.faces[1], 0u);
    EXPECT_TRUE(material_flags(m) & material_flag_transparent) << "flags unchanged";
    EXPECT_EQ(t.factors[0], 7) << "factors unchanged";
}

TEST_F(RaysceneColours, ABlackBaseGetsFactorsOf255AndTheSameLiftEveryTime) {
    int m = material(0, {0, 0, 0});
    quad(m, 0);
    light_table_reset();
    for (int &c : ambient_colour)
        c = 0;
    LightRecord &l = LightTable[light_count++];
    l.kind = light_kind_omni, l.position[1] = 1;
    l.red = l.green = l.blue = 1, l.flags = LIGHT_ON, l.power = 1;
    Tables t;
    rayscene_face_colours(t.view(0));
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(t.factors[(std::size_t)c], 255.0f);
    std::uint32_t first = t.faces[0];
    rand15_seed(99); // whatever the generator held before, the material's own seed decides
    rand15();
    rayscene_face_colours(t.view(0));
    EXPECT_EQ(t.faces[0], first);
    // The expected lift: t + 2 per channel, or 2 (t + 2) + 25 when 3 (t + 2) is below 70.
    rand15_seed((unsigned)m);
    int lift = rand15() * 20 / 32767 + 15;
    int base = 3 * (lift + 2) < 70 ? 2 * (lift + 2) + 25 : lift + 2;
    // The first vertex (-1, 0, -1) under the light at (0, 1, 0): cosine 1 / sqrt 3, fade 100 / sqrt 3.
    EXPECT_NEAR((int)(first >> 16), base * 100.0 / (3 * 255), 1);
    EXPECT_EQ(first >> 16, first & 0xFF) << "the lift is grey";
}

TEST_F(RaysceneColours, VertexSumsKeepTheirAverageAboveTheCount) {
    int m = material(0);
    quad(m, 0);
    Tables t;
    RaySceneColourTables view = t.view(0);
    PagedRef v = scene_vertex_ref_of(0);
    const std::uint8_t bgr[3] = {10, 20, 30};
    for (int k = 0; k < 65536; ++k)
        rayscene_vertex_colour_add(view, v, bgr);
    EXPECT_EQ(t.count(0), 1u) << "renormalised at 65536";
    const std::uint8_t *p = &t.vertices[0];
    EXPECT_EQ(p[2], 30) << "red sum became its mean";
    EXPECT_EQ(p[5], 20);
    EXPECT_EQ(p[8], 10);
    rayscene_vertex_colour_add(view, v, bgr);
    EXPECT_EQ(t.count(0), 2u);
    EXPECT_EQ(p[2], 60);
}

TEST_F(RaysceneColours, ModesBelowThreeTakeOneSampleAndModeThreeThree) {
    int m = material(0);
    quad(m, 0);
    lights_on(1);
    LightTable[0].position[0] = 3, LightTable[0].position[1] = 2, LightTable[0].position[2] = -3;
    LightTable[0].red = LightTable[0].green = LightTable[0].blue = 4;
    for (int mode : {2, 3}) {
        Tables t;
        rayscene_face_colours(t.view(mode));
        // Two faces over four vertices: a and c are in both faces, b and d in one.
        for (int v = 0; v < 4; ++v)
            EXPECT_EQ(t.count(v), v == 0 || v == 2 ? 2u : 1u) << mode << " vertex " << v;
        // One sample gives every vertex of a face the face colour; three give the corners their own.
        const std::uint8_t *b = &t.vertices[12 * 1];
        std::uint32_t bc = (std::uint32_t)b[2] << 16 | (std::uint32_t)b[5] << 8 | b[8];
        if (mode == 2)
            EXPECT_EQ(bc, t.faces[0]) << "the one sample is the face colour";
        else
            EXPECT_NE(bc, t.faces[0]) << "the second vertex has a colour of its own";
    }
}

} // namespace
