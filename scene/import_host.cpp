// The import host (see import_host.h), least real: the engine set-up with the default country
// table, and a command entry and import functions that answer 0.
#include "scene/import_host.h"

#include "core/msg.h"
#include "platform/modules.h"
#include "plugins/plug_abi.h"
#include "scene/plugins/plug_host_callback.h"

namespace {

// The engine's country for each interface language; 0 selects its English texts, 1 French.
constexpr int32_t plug_country_defaults[20] = {1, 0,  3,  10, 2,  4,  6,  9,  8,  7,
                                               5, 11, 12, 13, 14, 15, 16, 17, 18, 19};

constexpr int32_t setup_verbosity = 0; // the engine's reports stay out of the error window

plug_engine *host_engine = nullptr; // built by plug_engine_setup

} // namespace

int tessellation_quality = 512;
long plug_set_language_calls = 0;

void set_tessellation_quality(int n) { tessellation_quality = n; }
int get_tessellation_quality() { return tessellation_quality; }

void plug_set_language(int language) {
    plug_set_language_calls++;
    if (host_engine)
        plg_set_country(plug_country_of_language(language));
}

int32_t plug_country_of_language(int language) {
    if (language < 0 || language >= 20)
        return PLUG_COUNTRY_ENGLISH;
    return plug_country_defaults[language];
}

int32_t plug_command(void *, uint32_t) { return 0; }
int32_t plug_import_begin() { return 0; }
int32_t plug_import_end() { return 0; }

int plug_engine_setup() {
    PlugCallbackInit init = {plug_command, plug_import_begin, plug_import_end, nullptr, nullptr};
    PlugHostCallback *callback = plug_host_callback_create(init);
    if (!callback)
        return 0;
    eng_init_struct s = {plat_module_self(), callback, setup_verbosity,
                         plug_country_of_language(msg_language)};
    host_engine = plg_build(&s);
    return host_engine ? 1 : 0;
}
