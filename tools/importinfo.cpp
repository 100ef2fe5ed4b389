// importinfo: imports one model file through the program's plug-in engine, headless, and prints
// what landed in the scene. For plug authors, the tests and the import benchmark.
// Usage: importinfo FILE [--dir DIR] [--quality N]
//
// The engine is built on DIR/Plug (DIR is the program's folder by default, as for the program) with the
// import host's call-back, and the file runs through script_fich_file_name on a fresh scene, without the
// document openers. Output (stdout):
//   result=R faces=F vertices=V materials=M cameras=C lights=L refused=N seconds_read=S seconds_host=H
//   bounds=xmin xmax ymin ymax zmin zmax                      (centimetres, scene axes)
//   ambient=R,G,B
//   material name="..." diffuse=R,G,B transmission=R,G,B refraction=X texture="folder" "name" [map=U,V]
//   camera name="..." eye=X,Y,Z target=X,Y,Z fov=F roll=R
//   light name="..." kind=K position=X,Y,Z target=X,Y,Z colour=R,G,B half_cone=DEGREES
// seconds_read runs from the start to the plug's first record (assimp's read), seconds_host from
// there to the end of the import (the octree included). Exit 0 when R is 0 and there are faces.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/shell_services.h"
#include "core/box.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "core/pages.h"
#include "editors/camera_table.h"
#include "editors/cameras.h"
#include "editors/light_table.h"
#include "materials/material.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "materials/texture_search.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/files.h"
#include "render/fog.h"
#include "scene/geometry.h"
#include "scene/import_host.h"
#include "scene/plugins/plug_engine.h"
#include "scene/scene_document.h"

namespace {

constexpr uint32_t code_wait = PLUG_FOURCC('w', 'a', 'i', 't');

struct {
    std::int64_t start = 0, first_record = 0, end = 0;
    plug_command_entry_fn entry = nullptr;
    plug_import_fn end_import = nullptr;
} timing;

int32_t timed_command(void *record, uint32_t code) {
    if (code != code_wait && timing.first_record == 0)
        timing.first_record = plat_clock_ms();
    return timing.entry(record, code);
}

int32_t timed_end() {
    if (timing.first_record == 0)
        timing.first_record = plat_clock_ms();
    int32_t r = timing.end_import();
    timing.end = plat_clock_ms();
    return r;
}

std::string quoted(const char *text) {
    std::string out = "\"";
    for (; *text; ++text)
        out.push_back(*text == '"' || (unsigned char)*text < 0x20 ? '?' : *text);
    return out + "\"";
}

// The texture of the first image map of a tree, as the import registered it.
const TextureRef *texture_of(const PropNode *node) {
    for (int depth = 0; node && depth < 64; ++depth) {
        if (node->kind == 'm') {
            const auto *map = static_cast<const PropMapping *>(node);
            for (int i = 0; i < texture_refs.count; ++i)
                if (texture_refs.refs[i].node == map)
                    return &texture_refs.refs[i];
            node = map->child;
        } else if (node->kind == 't') {
            node = static_cast<const PropTurbulence *>(node)->child;
        } else if (node->kind == 'c') {
            node = static_cast<const PropSolid *>(node)->child;
        } else {
            return nullptr;
        }
    }
    return nullptr;
}

const PropMapping *map_of(const PropNode *node) {
    return node && node->kind == 'm' ? static_cast<const PropMapping *>(node) : nullptr;
}

const Surface *surface_of(const PropNode *node) {
    if (!node)
        return nullptr;
    if (node->kind == 'e')
        return &static_cast<const PropLeaf *>(node)->surface;
    if (node->kind == 'm')
        return &static_cast<const PropMapping *>(node)->surface;
    return nullptr;
}

void print_report(int32_t result) {
    double read_s = (double)(timing.first_record - timing.start) / 1000.0;
    double host_s = timing.end > 0 ? (double)(timing.end - timing.first_record) / 1000.0 : 0.0;
    std::printf(
        "result=%d faces=%d vertices=%d materials=%d cameras=%d lights=%d refused=%d seconds_read=%.3f "
        "seconds_host=%.3f\n",
        result, scene_root->faces.count, scene_root->vertices.count, material_table.count, camera_table.count,
        light_count, import_state.refusals, read_s, host_s);
    const Box3d &b = scene_bounds;
    if (scene_root->faces.count > 0)
        std::printf("bounds=%.4f %.4f %.4f %.4f %.4f %.4f\n", b.xmin, b.xmax, b.ymin, b.ymax, b.zmin, b.zmax);
    else
        std::printf("bounds=none\n");
    std::printf("ambient=%d,%d,%d\n", ambient_colour[0], ambient_colour[1], ambient_colour[2]);
    for (int i = 0; i < material_table.count; ++i) {
        const Material &m = material_table.records[i];
        const Surface *s = surface_of(m.tree);
        const TextureRef *t = texture_of(m.tree);
        const PropMapping *map = map_of(m.tree);
        std::printf("material name=%s diffuse=%d,%d,%d transmission=%d,%d,%d refraction=%.4f texture=%s %s",
                    quoted(m.name).c_str(), s ? s->diffuse[0] : -1, s ? s->diffuse[1] : -1,
                    s ? s->diffuse[2] : -1, s ? s->transmission[0] : -1, s ? s->transmission[1] : -1,
                    s ? s->transmission[2] : -1, s ? s->refraction_index : 0.0,
                    quoted(t ? t->path : "").c_str(), quoted(t ? t->name : "").c_str());
        if (map)
            std::printf(" map=%.4f,%.4f", map->size_u, map->size_v);
        std::printf("\n");
    }
    for (int i = 0; i < camera_table.count; ++i) {
        const CameraRecord &c = camera_table.records[i];
        std::printf("camera name=%s eye=%.4f,%.4f,%.4f target=%.4f,%.4f,%.4f fov=%.4f roll=%.6f\n",
                    quoted(c.name).c_str(), c.eye[0], c.eye[1], c.eye[2], c.target[0], c.target[1],
                    c.target[2], c.fov, c.roll);
    }
    for (int i = 0; i < light_count; ++i) {
        const LightRecord &l = LightTable[i];
        std::printf("light name=%s kind=%d position=%.4f,%.4f,%.4f target=%.4f,%.4f,%.4f colour=%d,%d,%d "
                    "half_cone=%.4f\n",
                    quoted(l.name).c_str(), l.kind, l.position[0], l.position[1], l.position[2], l.target[0],
                    l.target[1], l.target[2], l.red, l.green, l.blue, l.half_angle);
    }
    std::fflush(stdout);
}

int usage() {
    std::fprintf(stderr, "usage: importinfo FILE [--dir DIR] [--quality N]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    std::string file, dir = plat_program_folder(); // the program beside the tools folder
    int quality = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
            dir = argv[++i];
        else if (std::strcmp(argv[i], "--quality") == 0 && i + 1 < argc)
            quality = std::atoi(argv[++i]);
        else if (file.empty() && argv[i][0] != '-')
            file = argv[i];
        else
            return usage();
    }
    if (file.empty())
        return usage();
    std::error_code ec;
    file = std::filesystem::absolute(file, ec).lexically_normal().string();
    dir = std::filesystem::absolute(dir, ec).lexically_normal().string();
    setenv("SDL_VIDEODRIVER", "dummy", 0);

    plat_display_init();
    app_modules_init();
    plat_set_program_folder(dir);
    dirs_init();
    std::snprintf(dirs_folders.app.path, sizeof dirs_folders.app.path, "%s/data", dir.c_str());
    dirs_folders.document = dirs_folders.app;
    dirs_folders.library_known = false;
    msg_load_language(1);
    materials_clear();
    light_table_reset();
    camera_table_reset();
    fog_reset(nullptr);
    scene_recreate();
    if (quality > 0)
        set_tessellation_quality(quality);
    if (!plug_engine_setup() || !plug_engine_global()) {
        std::fprintf(stderr, "importinfo: no plug-in engine on %s/Plug\n", dir.c_str());
        return 1;
    }
    quenor_callback *cb = plug_engine_global()->callback;
    timing.entry = cb->command_entry;
    timing.end_import = cb->end_import;
    cb->command_entry = timed_command;
    cb->end_import = timed_end;

    std::vector<char> path(file.begin(), file.end());
    path.push_back('\0');
    timing.start = plat_clock_ms();
    int32_t result = plug_engine_script_fich_file_name(plug_engine_global(), path.data());
    if (timing.first_record == 0)
        timing.first_record = plat_clock_ms();
    print_report(result);
    int faces = scene_root->faces.count;

    plg_delete();
    delete scene_root;
    scene_root = nullptr;
    materials_free_trees();
    materials_clear();
    light_table_reset();
    camera_table_reset();
    swapper_destroy();
    plat_display_shutdown();
    return result == 0 && faces > 0 ? 0 : 1;
}
