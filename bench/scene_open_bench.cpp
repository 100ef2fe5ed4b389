// A timed tool run: the 1,000,000-triangle height field written by the document library, opened
// into an empty scene through opener_list_open_file, with the longest gap between two message
// pumps during the read (a timer that runs on every timer pass notes the clock). Then the same
// document once more, step by step, to split the time into the read, the registration, the
// smoothing edges, the bounds and the octree. Targets: under 3 s in all, no gap above 200 ms.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "app/draw.h"
#include "app/shell_services.h"
#include "app/timers.h"
#include "bench/mesh_gen.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "core/pages.h"
#include "materials/material_table.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "render/rayscene.h"
#include "scene/document_openers.h"
#include "scene/document_read.h"
#include "scene/geometry.h"
#include "scene/qdl_streams.h"
#include "scene/scene_document.h"

namespace {

// The program writes a large mesh to a temporary document, then reads it twice into an emptied
// scene: once through the openers with a timer watching for pauses, once by hand with a clock
// stamp between steps. This storage is the source for the writing: `write_mesh` hands it to the
// document manager, which takes vertices and faces straight from the generated mesh. `note_pump`
// and `main` share `last_pump` and `longest_gap`. The scene, materials and octree are globals, so
// `fresh_scene` has to run before each read.
class MeshStorage : public QnQdl::CQdlExtStorage {
  public:
    explicit MeshStorage(const BenchMesh &m) : mesh(m) {}
    bool add_vertex(const double *, int) override { return true; }
    bool add_face(QnQdl::CQdlFace *) override { return true; }
    int vertex_count() override { return mesh.vertex_count(); }
    bool get_vertex(double *p, int n) override {
        std::copy_n(&mesh.positions[(std::size_t)n * 3], 3, p);
        return true;
    }
    int face_count() override { return mesh.triangle_count(); }
    bool get_face(QnQdl::CQdlFace *face, int n) override {
        face->setMaterial(mesh.materials[(std::size_t)n]);
        for (int k = 0; k < 3; ++k)
            face->appendVertex(mesh.triangles[(std::size_t)n * 3 + (std::size_t)k]);
        return true;
    }

  private:
    // A reference, not a copy: the mesh must outlive the storage.
    const BenchMesh &mesh;
};

class QuietFeedback : public QnQdl::CQdlFeedback {
  public:
    void log(const char *) override {}
    bool progress(int, int) override { return true; }
};

// Used for the mesh, for the materials in the document and for the read by hand; the three must
// agree, since faces name materials by index.
constexpr int bench_materials = 8;

bool write_mesh(const std::string &path) {
    BenchMesh mesh = bench_mesh_height_field(bench_materials);
    QuietFeedback feedback;
    MeshStorage storage(mesh);
    QnQdl::CQdlMgr *mgr = QnQdl::CQdlMgr::newCQdlMgr(QnQdl::EVersionQDL5, &feedback, &storage);
    // Appended in index order, so that a face's material 3 is the one named "m3".
    for (int i = 0; i < bench_materials; ++i) {
        std::string name = "m";
        name += std::to_string(i);
        mgr->getMaterials()->append(-1)->setName(name);
    }
    bool ok;
    {
        CTesQdlFileStream stream(path.c_str(), 1);
        // The stream is committed only if the write returned 0. The block closes the stream before
        // the manager is destroyed.
        ok = mgr->write(&stream) == 0 && stream.commit();
    }
    mgr->destroy();
    return ok;
}

// In milliseconds; 0 means that no time has been noted yet.
std::int64_t last_pump = 0;
std::int64_t longest_gap = 0;
// Keeps the largest distance between two calls: calls at 1000, 1040 and 1210 ms give gaps of 40
// and 170, so 170 stays.
void note_pump() {
    std::int64_t now = plat_clock_ms();
    if (last_pump)
        longest_gap = std::max(longest_gap, now - last_pump);
    last_pump = now;
}

// The trees go first, while the material records that lead to them still exist.
void fresh_scene() {
    materials_free_trees();
    materials_clear();
    scene_recreate();
}

} // namespace

int main() {
    // The last argument 0 keeps a driver the user has already set; otherwise SDL runs without a
    // real window.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    char root[] = "/tmp/scene_open_bench.XXXXXX";
    if (!mkdtemp(root))
        return 1;
    // Set before the display and the other modules start, so that they find the temporary folder
    // from their first use.
    setenv("XDG_DATA_HOME", root, 1); // the error log goes here, not to the user's folder
    if (!plat_display_init())
        return 1;
    graphics_init();
    swapper_create(app_memory_alert);
    rsqrt_table_init();
    trig_tables_init();
    msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr);
    std::string path = std::string(root) + "/mesh.qdl";
    if (!write_mesh(path)) {
        std::fprintf(stderr, "scene_open_bench: cannot write %s\n", path.c_str());
        return 1;
    }
    document_openers_register();

    fresh_scene();
    timer_start(callback_plain(note_pump), 0, 0);
    std::int64_t t0 = plat_clock_ms();
    // Starting from t0 makes the wait before the first timer pass count as a gap too.
    last_pump = t0;
    bool opened = opener_list_open_file(document_openers, path.c_str(), Quenor::CDocumentAction(1, 0), -1);
    std::int64_t total = plat_clock_ms() - t0;
    // Removes `note_pump`, so the stepwise run below is measured without it.
    timer_table_clear();
    std::printf("open through the openers: %s, %d faces, %lld ms in all, longest gap between pumps %lld ms\n",
                opened ? "opened" : "FAILED", scene_root->faces.count, (long long)total,
                (long long)longest_gap);

    // The same steps one by one.
    fresh_scene();
    // This read bypasses the openers, so the materials that the faces refer to are added by hand.
    materials_add(bench_materials);
    // Six stamps enclose five steps; step i took t[i + 1] - t[i].
    std::int64_t t[6];
    t[0] = plat_clock_ms();
    {
        // Storage and stream live in this block, so their teardown, like the manager's, falls
        // within the read time.
        CTessarineStorage storage(scene_root);
        QnQdl::CQdlMgr *mgr = QnQdl::CQdlMgr::newCQdlMgr(QnQdl::EVersionQDL5, scene_root->feedback, &storage);
        CTesQdlFileStream stream(path.c_str(), 0);
        scene_root->feedback->begin(69, path.c_str());
        mgr->read(&stream);
        scene_root->feedback->end();
        mgr->destroy();
    }
    t[1] = plat_clock_ms();
    // Registers the faces in index order, as a separate pass over what the read stored, so that
    // its cost shows on its own.
    for (int f = 0; f < scene_root->faces.count; ++f)
        scene_face_register(face_ref_from_index(f));
    t[2] = plat_clock_ms();
    smoothing_build_edges();
    t[3] = plat_clock_ms();
    scene_bounds_update();
    t[4] = plat_clock_ms();
    rayscene_octree_build();
    t[5] = plat_clock_ms();
    std::printf("read %lld ms, registration %lld ms, edges %lld ms, bounds %lld ms, octree %lld ms\n",
                (long long)(t[1] - t[0]), (long long)(t[2] - t[1]), (long long)(t[3] - t[2]),
                (long long)(t[4] - t[3]), (long long)(t[5] - t[4]));

    rayscene_octree_free();
    materials_free_trees();
    materials_clear();
    // The scene is deleted while the swapper still exists, and the pointer is cleared so nothing
    // can reach the old scene during the rest of the shutdown.
    delete scene_root;
    scene_root = nullptr;
    swapper_destroy();
    graphics_end();
    plat_display_shutdown();
    std::remove(path.c_str());
    std::string log = std::string(root) + "/tessarine/-Tes-Errors.txt";
    std::remove(log.c_str());
    std::string data = std::string(root) + "/tessarine";
    // `rmdir` takes only empty folders, so files go first, then the inner folder, then the root.
    rmdir(data.c_str());
    rmdir(root);
    // The exit code tells whether the document opened; missing a time target does not change it.
    return opened ? 0 : 1;
}
