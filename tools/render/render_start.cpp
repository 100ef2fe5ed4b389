// The tools' shared start-up (see render_start.h). No state.
#include "tools/render/render_start.h"

#include <cstdio>
#include <exception>

#include "app/app.h"
#include "app/app_image.h"
#include "app/itf_reader.h"
#include "app/shell_services.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "imagefiles/fmt_vuri.h"
#include "imagefiles/mif.h"
#include "platform/display.h"
#include "render/render_still.h"
#include "scene/document_openers.h"
#include "scene/import_host.h"

// Brings up the program's global modules in order and ends on a freshly made scene;
// tool_open_document then hands a path to the global opener list, so this start-up has to run
// first.
void tool_start_up(const char *data_folder) {
    plat_display_init();
    app_modules_init();
    mif_init();
    mif_set_error_handler(app_image_error);
    mif_set_warning_handler(app_image_warning);
    mif_set_memory_handler(app_image_memory);
    mif_register_format(&vuri_format);
    dirs_init();
    // Follows dirs_init so that the caller's folder is the one left in force; a path longer than
    // the buffer is cut but still terminated.
    std::snprintf(dirs_folders.app.path, sizeof dirs_folders.app.path, "%s", data_folder);
    dirs_folders.document = dirs_folders.app;
    msg_load_language(1);
    itf_load(0);
    app_start();
    plug_engine_setup(); // the program's plug-ins, from its own Plug folder: models open as in the program
    document_openers_register();
    render_settings_reset();
    scene_recreate();
}

bool tool_open_document(const std::string &path, const char *tool) {
    try {
        // An opener that returns false is passed on without a message; only exceptions derived
        // from std::exception are caught and printed.
        return opener_list_open_file(document_openers, path.c_str(), Quenor::CDocumentAction(1, 0), -1);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", tool, e.what());
        return false;
    }
}
