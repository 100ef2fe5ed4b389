// The program's entry: pins the C locale, then runs the application. Anything that escapes the
// run is logged and ends the program through the quit road, never through std::terminate.
#include <exception>

#include "app/app.h"
#include "core/errors.h"
#include "core/pages.h"
#include "platform/locale.h"
#include "scene/document_openers.h"
#include "scene/import_host.h"

int main() {
    plat_pin_c_locale();
    try {
        app_modules_init();
        app_start();
        plug_engine_setup();
        document_openers_register();
        swapper_destroy();
    } catch (const std::exception &e) {
        error_log_printf("Exception : %s", e.what());
        app_quit();
    } catch (...) {
        error_log_append("Exception");
        app_quit();
    }
    return 0;
}
