// tools/animtool: prints the cameras of the animations of a document or a built-in scene, frame by
// frame, as the frame driver evaluates them. Reviewers and tests check the camera path through it.
//
//   animtool cameras DOCUMENT|scene:NAME [--fps N]
//
// For the animations marked for rendering, or one made from the cameras when the document has none, one
// line per frame: the whole-run frame number, the path parameter u, eye, target, roll and field of
// view in scene axes ("%.6f"). Exit status: 0 done, 2 for a usage error or a document that does
// not open. State: the options of main.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "animation/anim_create.h"
#include "animation/anim_path.h"
#include "animation/anim_table.h"
#include "animation/anim_time.h"
#include "app/app.h"
#include "app/itf_reader.h"
#include "app/shell_services.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "platform/display.h"
#include "platform/locale.h"
#include "render/render_still.h"
#include "scene/document_openers.h"
#include "tools/render/render_scenes.h"

#ifndef TESSARINE_DATA_DIR
#define TESSARINE_DATA_DIR "data"
#endif

namespace {

constexpr int exit_done = 0;
constexpr int exit_usage = 2;

int usage() {
    std::fprintf(stderr, "usage: animtool cameras DOCUMENT|scene:NAME [--fps N]\n");
    return exit_usage;
}

void start_up() {
    plat_display_init();
    app_modules_init();
    dirs_init();
    std::snprintf(dirs_folders.app.path, sizeof dirs_folders.app.path, "%s", TESSARINE_DATA_DIR);
    dirs_folders.document = dirs_folders.app;
    msg_load_language(1);
    itf_load(0);
    app_start();
    document_openers_register();
    render_settings_reset();
    scene_recreate();
}

bool open_document(const std::string &path) {
    try {
        return opener_list_open_file(document_openers, path.c_str(), Quenor::CDocumentAction(1, 0), -1);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "animtool: %s\n", e.what());
        return false;
    }
}

// Prints the frames of one animation, numbered on from first (1-based); the next first number.
int print_frames(const Animation &a, double fps, int first) {
    int frames = anim_frame_count(&a, fps);
    if (frames <= 0)
        return first;
    double span = anim_time_span(frames, fps);
    AnimTimeTable table{};
    anim_time_table_build(&a, &span, &table, 0);
    AnimFrameCursor cursor;
    anim_frame_cursor_begin(&cursor, &a, &table, frames, span);
    double eye[3], target[3], roll, fov, u;
    while (anim_frame_cursor_next(&cursor, eye, target, &roll, &fov, &u))
        std::printf("%d %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f\n", first++, u, eye[0], eye[1], eye[2],
                    target[0], target[1], target[2], roll, fov);
    anim_time_table_free(&table);
    return first;
}

} // namespace

int main(int argc, char **argv) {
    plat_pin_c_locale();
    if (argc < 3 || std::strcmp(argv[1], "cameras") != 0)
        return usage();
    std::string source = argv[2];
    double fps = -1;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fps") == 0 && i + 1 < argc)
            fps = std::atof(argv[++i]);
        else
            return usage();
    }
    char cwd[4096];
    std::string start_folder = getcwd(cwd, sizeof cwd) ? cwd : ".";
    start_up();
    if (source.rfind("scene:", 0) == 0) {
        if (!render_scene_known(source.substr(6))) {
            std::fprintf(stderr, "animtool: unknown scene '%s'\n", source.c_str() + 6);
            app_shutdown();
            return exit_usage;
        }
        render_scene_build(source.substr(6), start_folder);
    } else if (!open_document(source[0] == '/' ? source : start_folder + "/" + source)) {
        std::fprintf(stderr, "animtool: cannot open the document '%s'\n", source.c_str());
        app_shutdown();
        return exit_usage;
    }
    if (fps < 0)
        fps = anim_render_settings.fps;
    if (anim_count == 0) // as the frame driver does with an empty table
        anim_new_from_cameras(0);
    int number = 1;
    for (int i = 0; i < anim_count; ++i)
        if (anim_table[i].flags & 2u)
            number = print_frames(anim_table[i], fps, number);
    std::fflush(stdout);
    app_shutdown();
    return exit_done;
}
