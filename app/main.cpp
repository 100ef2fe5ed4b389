// The program's entry: pins the C locale, then runs the application.
#include "app/app.h"
#include "core/pages.h"
#include "platform/locale.h"

int main() {
    plat_pin_c_locale();
    app_modules_init();
    app_start();
    swapper_destroy();
    return 0;
}
