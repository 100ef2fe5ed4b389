// C-locale pinning for the process and for the calling thread (see locale.h).
#include "platform/locale.h"

#include <clocale>
#include <locale>
#include <locale.h>

void plat_pin_c_locale() {
    setlocale(LC_ALL, "C");
    // A per-thread C locale outlives any later process-wide setlocale call by a library.
    static thread_local locale_t thread_c_locale = nullptr;
    if (!thread_c_locale) thread_c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    if (thread_c_locale) uselocale(thread_c_locale);
    std::locale::global(std::locale::classic());
}
