// Billboards on the 1,000,000-triangle height field: placing the shipped tree (three quads, the
// smoothing edges rebuilt after each) and deleting it, turning 500 uniface billboards toward a
// moved camera, and the material slot before 500 billboard materials with a 320 x 240 sample
// store; and the document roads: saving 500 billboards into a billboard collection and loading
// them back onto their faces and materials, over the height field.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/app.h"
#include "app/shell_services.h"
#include "core/fastmath.h"
#include "imagefiles/mif.h"
#include "library/billboard.h"
#include "library/billboard_manager.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "mesh_gen.h"
#include "platform/qdl/qdl.h"
#include "preview/samples.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

namespace {

// The macro must expand to a string literal, because it is joined to the path that follows it at
// compile time.
const std::string tree = TESSARINE_SOURCE_DIR "/data/library/Billboards/billboard_tree.bb";
const std::string person = TESSARINE_SOURCE_DIR "/data/library/Billboards/billboard_person.bb";

// Resets the material table and the scene, so a benchmark does not inherit what an earlier one
// left in them. Called with false, it leaves 16 materials and an empty scene. The mesh is static:
// it is generated on the first call and only copied into the scene afterwards.
void height_field_scene(bool with_mesh) {
    static const BenchMesh mesh = bench_mesh_height_field(16);
    // The swapper outlives a single benchmark, so only the first call in the process creates it.
    if (!app_swapper)
        swapper_create(app_memory_alert);
    rsqrt_table_init();
    mif_init();
    materials_free_trees();
    materials_clear();
    materials_add(16);
    for (int m = 0; m < 16; ++m)
        material_set_tree(m, proptree_new_node('e'));
    scene_recreate();
    if (with_mesh) {
        for (int v = 0; v < mesh.vertex_count(); ++v)
            scene_vertex_append(&mesh.positions[3 * (std::size_t)v]);
        // The mesh's corner numbers can be used unchanged because the scene was just recreated and
        // its vertices were appended first, in order. Each triangle takes three ints, so triangle
        // 2 starts at element 6.
        for (int t = 0; t < mesh.triangle_count(); ++t) {
            const int *tri = &mesh.triangles[3 * (std::size_t)t];
            scene_add_triangle(mesh.materials[(std::size_t)t], tri[0], tri[1], tri[2], true);
        }
    }
    smoothing_build_edges();
}

// Loads a billboard from its description, enters it in the scene's manager and stands it upright
// at height 0. Returns null when the file gives no billboard, and in that case the manager and the
// scene get no entry from here.
billboard *stand(const std::string &path, float x, float z) {
    tes_bb_mgr *mgr = scene_root->billboards;
    billboard *bb = billboard_create_from_file(path.c_str(), mgr);
    if (!bb)
        return nullptr;
    mgr->add_entry(bb);
    bb->place({x, 0, z}, {0, 1, 0}, {0, 0, 1}, false, false);
    return bb;
}

void BM_PlaceTree(benchmark::State &state) {
    height_field_scene(true);
    for (auto _ : state) {
        billboard *bb = stand(tree, 1e6f, 1e6f);
        if (!bb) {
            state.SkipWithError("no tree");
            break;
        }
        // The tree is removed with the clock stopped, so each iteration places it into the same
        // scene and the scene does not grow from one iteration to the next.
        state.PauseTiming();
        scene_root->billboards->delete_billboard(bb, false);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlaceTree)->Unit(benchmark::kMillisecond);

void BM_DeleteTree(benchmark::State &state) {
    height_field_scene(true);
    for (auto _ : state) {
        // The reverse of BM_PlaceTree: placing is the untimed preparation and only the deletion is
        // measured.
        state.PauseTiming();
        billboard *bb = stand(tree, 1e6f, 1e6f);
        state.ResumeTiming();
        // SkipWithError does not leave the loop by itself; without the break the null pointer
        // would go on to delete_billboard.
        if (!bb) {
            state.SkipWithError("no tree");
            break;
        }
        scene_root->billboards->delete_billboard(bb, false);
    }
}
BENCHMARK(BM_DeleteTree)->Unit(benchmark::kMillisecond);

void BM_CameraMoved500(benchmark::State &state) {
    height_field_scene(false);
    // The billboards stand in a grid of 25 columns and 20 rows, 300 units apart. For example, i =
    // 27 gives column 2 and row 1, so x = 600 and z = 300; the last, i = 499, stands at 7200,
    // 5700.
    for (int i = 0; i < 500; ++i) {
        // static_cast makes no check at run time, so the person description has to produce a
        // bb_unitexture. A null result stays null through the cast and is caught by the test
        // below.
        auto *bb = static_cast<bb_unitexture *>(stand(person, (float)(i % 25) * 300, (float)(i / 25) * 300));
        if (bb)
            bb->set_turns_to_camera(true);
    }
    // The count alone would not show that the billboards turn to the camera, so both are tested.
    // An error set before the loop makes it run zero times.
    if (tes_bb_mgr_count() != 500 || !tes_bb_mgr_any_uniface())
        state.SkipWithError("the billboards were not placed");
    double eye[3] = {-500, 170, -500}, target[3] = {3000, 100, 3000};
    for (auto _ : state) {
        // The eye moves one unit per iteration, so no call gets the same camera position as the
        // one before.
        eye[0] += 1;
        tes_bb_mgr_camera_moved(eye, target, nullptr);
    }
}
BENCHMARK(BM_CameraMoved500)->Unit(benchmark::kMillisecond);

void BM_InsertMaterialSlot(benchmark::State &state) {
    height_field_scene(false);
    for (int i = 0; i < 500; ++i)
        stand(person, (float)(i % 25) * 300, (float)(i / 25) * 300);
    if (tes_bb_mgr_count() != 500)
        state.SkipWithError("the billboards were not placed");
    scene_hits_pool_create();
    // Gives the 76,800 samples the material numbers in rotation, from 0 to the last and then from
    // 0 again, so that references to the materials are spread through the whole store.
    for (int n = 0; n < 320 * 240; ++n) {
        PagedRef handle;
        PreviewSample *s = preview_sample_new(&handle);
        if (s)
            s->material = (std::uint16_t)(n % materials_count());
    }
    // Both calls are timed, and nothing is undone between iterations: the material table is one
    // entry longer each time.
    for (auto _ : state) {
        materials_add(1);
        tes_bb_mgr_insert_material_slot();
    }
}
BENCHMARK(BM_InsertMaterialSlot)->Unit(benchmark::kMillisecond);

// 500 standing persons, then the height field after them (placing them first spares 500
// rebuilds of the field's smoothing edges; the roads' cost does not depend on the order).
bool crowd_scene() {
    height_field_scene(false);
    for (int i = 0; i < 500; ++i)
        stand(person, (float)(i % 25) * 300, (float)(i / 25) * 300);
    static const BenchMesh mesh = bench_mesh_height_field(16);
    // The billboards may already have vertices in the scene, so the field's corner numbers are
    // shifted by the count before it is added. With a base of 2000, corner 5 of the mesh becomes
    // scene vertex 2005.
    int base = scene_root->vertices.count;
    for (int v = 0; v < mesh.vertex_count(); ++v)
        scene_vertex_append(&mesh.positions[3 * (std::size_t)v]);
    for (int t = 0; t < mesh.triangle_count(); ++t) {
        const int *tri = &mesh.triangles[3 * (std::size_t)t];
        scene_add_triangle(mesh.materials[(std::size_t)t], base + tri[0], base + tri[1], base + tri[2], true);
    }
    smoothing_build_edges();
    // The face total takes in the billboards' own faces besides the field's, hence a lower bound
    // and not an exact number.
    return tes_bb_mgr_count() == 500 && scene_root->faces.count >= 1000000;
}

void BM_SaveAll500(benchmark::State &state) {
    if (!crowd_scene())
        state.SkipWithError("the billboards were not placed");
    for (auto _ : state) {
        state.PauseTiming();
        // A new collection for each iteration lets the count below speak for this save alone. It
        // is created off the clock, but it is released at the end of the loop body, when the clock
        // is running again.
        auto collection = std::make_unique<QnQdl::CQdlCollection<QnQdl::CQdlBillboard>>();
        state.ResumeTiming();
        tes_bb_mgr_save_all(collection.get());
        if (collection->count() != 500)
            state.SkipWithError("not every billboard was saved");
    }
}
BENCHMARK(BM_SaveAll500)->Unit(benchmark::kMillisecond);

// The billboards' objects go, their faces and materials stay: what a document read leaves.
void BM_LoadAll500(benchmark::State &state) {
    if (!crowd_scene())
        state.SkipWithError("the billboards were not placed");
    QnQdl::CQdlCollection<QnQdl::CQdlBillboard> collection;
    // Saved once, before the entries are first cleared; every iteration then loads from this same
    // collection.
    tes_bb_mgr_save_all(&collection);
    for (auto _ : state) {
        state.PauseTiming();
        scene_root->billboards->entries.clear();
        state.ResumeTiming();
        tes_bb_mgr_load_all(&collection, 0, 0);
        if (tes_bb_mgr_count() != 500)
            state.SkipWithError("not every billboard was loaded");
    }
}
BENCHMARK(BM_LoadAll500)->Unit(benchmark::kMillisecond);

} // namespace
