// Shared set-up of the scene tests: the application's page provider, the inverse square root
// table, an empty material table and a fresh scene root in scene_root.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "preview/preview_store.h"
#include "app/app.h"
#include "app/shell_services.h"
#include "core/fastmath.h"
#include "materials/material.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

class SceneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        swapper_create(app_memory_alert);
        rsqrt_table_init();
        materials_clear();
        scene_recreate();
    }
    void TearDown() override {
        delete scene_root;
        scene_root = nullptr;
        materials_clear();
        preview_store_free(); // the line store's pages live on the provider
        swapper_destroy();
    }

  public:
    static PagedRef vertex(double x, double y, double z) {
        double p[3] = {x, y, z};
        return scene_vertex_append(p);
    }
    static SceneFace *face_at(PagedRef ref) {
        return (SceneFace *)paged_array_resolve(&scene_root->faces, ref).address;
    }
    static SceneVertex *vertex_at(PagedRef ref) {
        return (SceneVertex *)paged_array_resolve(&scene_root->vertices, ref).address;
    }
    // A face record written directly, for passes that read only its material and vertices.
    static void raw_face(int material, int a, int b, int c) {
        auto *face = (SceneFace *)paged_array_append(&scene_root->faces, scene_face_bytes).address;
        *face = SceneFace{};
        face->material = (std::uint16_t)material;
        face->vertices[0] = scene_vertex_ref_of(a);
        face->vertices[1] = scene_vertex_ref_of(b);
        face->vertices[2] = scene_vertex_ref_of(c);
    }
    static std::vector<SceneEdge> edges() {
        std::vector<SceneEdge> out;
        PagedIter iter;
        scene_edge_iter_init(&iter, scene_edge_at(0));
        for (int i = 0; i < scene_root->edges.count && !iter.empty(); ++i, scene_edge_iter_next(&iter))
            out.push_back(*scene_edge_iter_get(&iter));
        return out;
    }
};
