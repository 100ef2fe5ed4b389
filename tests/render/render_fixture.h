// Shared set-up of the renderer tests: the scene fixture (page provider, inverse square root
// table, empty material table, fresh scene root) plus materials with leaf surfaces, faces made
// through the store's own document road, and a clean ray-casting state afterwards.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "materials/material.h"
#include "materials/proptree.h"
#include "materials/tex_eval.h"
#include "render/raycast.h"
#include "render/rayscene.h"
#include "render/render_output.h"
#include "render/shade_context.h"
#include "editors/light_table.h"
#include "render/backdrop.h"
#include "render/fog.h"
#include "render/shade.h"
#include "tests/scene/scene_fixture.h"

class RenderTest : public SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        smooth_normal_cache_clear();
        shadow_filter = ShadowFilter{};
        // No lights and an ambient of 256: a diffuse surface shows its diffuse colour exactly.
        light_table_reset();
        for (int &c : ambient_colour) c = 256;
        fog_reset(nullptr);
        // One background colour unless a test asks for the gradient.
        backdrop_settings = BackdropSettings{};
        backdrop_settings.exponent = 1.0;
        backdrop_settings.single_colour = 1;
        render_switch_ray_tracing = render_switch_transparency = render_switch_shadows = 0;
        render_set_ray_depths(1, 6);
    }
    void TearDown() override {
        backdrop_reset(); // the picture's pool goes before the page provider
        rayscene_octree_free();
        smooth_normal_cache_clear();
        tex_eval_fail_for_tests(0);
        final_render_active = 0;
        light_table_reset();
        render_switch_ray_tracing = render_switch_transparency = render_switch_shadows = 0;
        for (int i = 0; i < material_table.count; ++i) {
            proptree_free(material_table.records[i].tree);
            material_table.records[i].tree = nullptr;
        }
        SceneTest::TearDown();
    }

  public:
    // A material with the flags and a leaf whose diffuse and transmission are given; the
    // transmission channel is set when a transmission channel is above 1.
    static int material(std::uint32_t flags, std::array<int, 3> diffuse = {200, 100, 50},
                        std::array<int, 3> transmission = {0, 0, 0}, double smooth_cos = 0.5) {
        int m = material_table.count;
        materials_add(1);
        material_set_flags(m, flags);
        material_set_smooth_cos(m, smooth_cos);
        PropNode *leaf = proptree_new_node('e');
        Surface *s = proptree_leaf_surface(leaf);
        for (int k = 0; k < 3; ++k) s->diffuse[k] = diffuse[k], s->transmission[k] = transmission[k];
        s->channels = surface_channel_diffuse;
        if (transmission[0] > 1 || transmission[1] > 1 || transmission[2] > 1)
            s->channels |= surface_channel_transmission;
        material_table.records[m].tree = leaf;
        return m;
    }
    // A face through the document road: created, then registered.
    static PagedRef face(int material, PagedRef a, PagedRef b, PagedRef c, bool smooth = false) {
        PagedRef refs[3] = {a, b, c};
        PagedRef ref = scene_face_create(refs, (std::uint16_t)material, smooth);
        EXPECT_NE(ref, paged_ref_none_value);
        scene_face_register(ref);
        return ref;
    }
    // A horizontal square [-1, 1]² at height y as two triangles facing +Y; the first face covers
    // z ≤ x.
    static PagedRef quad(int material, double y) {
        PagedRef a = vertex(-1, y, -1), b = vertex(1, y, -1), c = vertex(1, y, 1), d = vertex(-1, y, 1);
        PagedRef first = face(material, a, b, c);
        face(material, a, c, d);
        return first;
    }
    // A context for a ray, everything else zero and the face none.
    static ShadeContext ray(std::array<double, 3> origin, std::array<double, 3> direction) {
        ShadeContext c{};
        c.face = paged_ref_none_value;
        for (int k = 0; k < 3; ++k) c.origin[k] = origin[k], c.direction[k] = direction[k];
        return c;
    }
    static SceneFace *face_record(PagedRef ref) { return face_at(ref); }
};
