// A timed tool run of the save road: the 1,000,000-triangle height field of mesh_gen.h put into
// the scene store and written through QdlSceneBinder::write (target under 1 s), then a document
// of 1,000 materials, each a mapping over a turbulence over a leaf, opened through the openers
// and saved again.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "app/draw.h"
#include "app/shell_services.h"
#include "bench/mesh_gen.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "core/pages.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "materials/texture.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "scene/document_openers.h"
#include "scene/document_read.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

namespace {

// The program fills the global scene and material table, saves them through `save` and times the
// calls with the millisecond clock. The first part saves one big mesh; the second saves many small
// material trees, empties everything, opens that file and saves it again. `fresh_scene` runs
// before each filling and before the opening, because all parts work on the same globals. A failed
// save is reported and remembered rather than ending the run, so the cleanup is still reached.
void fresh_scene() {
    materials_free_trees();
    materials_clear();
    scene_recreate();
}

// Builds the tree from the leaf up and returns its root. Each call makes new nodes, so no two
// materials share a tree and each can be freed by itself.
PropNode *map_over_turbulence() {
    // The cast is unchecked: the letter passed has to match the node type named in the cast.
    auto *leaf = static_cast<PropLeaf *>(proptree_new_node('e'));
    leaf->surface.diffuse[0] = 120;
    auto *turbulence = static_cast<PropTurbulence *>(proptree_new_node('t'));
    turbulence->child = leaf;
    auto *map = static_cast<PropMapping *>(proptree_new_node('m'));
    map->child = turbulence;
    map->projection = 4;
    // The two base directions are x (1, 0, 0) and z (0, 0, 1); just the 1s are written, the rest
    // is left as the new node has it.
    map->base_u[0] = 1;
    map->base_v[2] = 1;
    // Called last, once the projection and both base directions have their final values.
    mapping_update_axes(map);
    return map;
}

// Turns any exception from the writer into false, so that a failure shows as "FAILED" in the
// output and the program goes on.
bool save(const std::string &path) {
    try {
        QdlSceneBinder(scene_root, nullptr).write(path.c_str());
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

int main() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    char root[] = "/tmp/scene_save_bench.XXXXXX";
    if (!mkdtemp(root))
        return 1;
    setenv("XDG_DATA_HOME", root, 1); // the error log goes here, not to the user's folder
    if (!plat_display_init())
        return 1;
    graphics_init();
    swapper_create(app_memory_alert);
    rsqrt_table_init();
    trig_tables_init();
    msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr);
    document_openers_register();

    // 1. The million triangles.
    fresh_scene();
    {
        BenchMesh mesh = bench_mesh_height_field(8);
        materials_add(8);
        // Vertices come first and in mesh order, because the triangles below refer to them by
        // index.
        for (int v = 0; v < mesh.vertex_count(); ++v)
            scene_vertex_append(&mesh.positions[(std::size_t)v * 3]);
        for (int f = 0; f < mesh.triangle_count(); ++f) {
            const int *t = &mesh.triangles[(std::size_t)f * 3];
            scene_add_triangle(mesh.materials[(std::size_t)f], t[0], t[1], t[2], false);
        }
    }
    std::string mesh_path = std::string(root) + "/mesh.qdl";
    std::int64_t t0 = plat_clock_ms();
    bool ok = save(mesh_path);
    std::int64_t t1 = plat_clock_ms();
    std::printf("save of %d faces: %s, %lld ms (target under 1000 ms)\n", scene_root->faces.count,
                ok ? "written" : "FAILED", (long long)(t1 - t0));

    // 2. 1,000 materials with three-node trees, opened and saved.
    fresh_scene();
    for (int m = 0; m < 1000; ++m) {
        // One record is added per turn to an emptied table, so the new material has index m.
        materials_add(1);
        material_set_name(m, ("Material " + std::to_string(m)).c_str());
        material_set_tree(m, map_over_turbulence());
    }
    // One triangle with corners (0, 0, 0), (1, 0, 0) and (1, 0, 1), using material 0; `p` keeps
    // its earlier changes from corner to corner.
    double p[3] = {0, 0, 0};
    scene_vertex_append(p);
    p[0] = 1;
    scene_vertex_append(p);
    p[2] = 1;
    scene_vertex_append(p);
    scene_add_triangle(0, 0, 1, 2, false);
    std::string materials_path = std::string(root) + "/materials.qdl";
    // `save` stands on the left so that it runs even if the first save failed; the other way round
    // `&&` would skip it.
    ok = save(materials_path) && ok;
    // Emptied again, so the material count printed below comes from the opened file and not from
    // the loop above.
    fresh_scene();
    t0 = plat_clock_ms();
    bool opened =
        opener_list_open_file(document_openers, materials_path.c_str(), Quenor::CDocumentAction(1, 0), -1);
    t1 = plat_clock_ms();
    // Writes over the file just opened, so both saves of the materials use one path and one
    // removal is enough.
    bool saved = save(materials_path);
    std::int64_t t2 = plat_clock_ms();
    std::printf("1000 materials: open %s %lld ms (%d materials), save %s %lld ms\n", opened ? "ok" : "FAILED",
                (long long)(t1 - t0), materials_count(), saved ? "ok" : "FAILED", (long long)(t2 - t1));

    materials_free_trees();
    materials_clear();
    texture_free_all();
    // Deleted before the swapper is destroyed, with the trees and textures already gone.
    delete scene_root;
    scene_root = nullptr;
    swapper_destroy();
    graphics_end();
    plat_display_shutdown();
    std::remove(mesh_path.c_str());
    std::remove(materials_path.c_str());
    std::string log = std::string(root) + "/tessarine/-Tes-Errors.txt";
    std::remove(log.c_str());
    std::string data = std::string(root) + "/tessarine";
    rmdir(data.c_str());
    rmdir(root);
    // Succeeds only if both first saves, the opening and the second save all worked; the times are
    // printed but not judged.
    return ok && opened && saved ? 0 : 1;
}
