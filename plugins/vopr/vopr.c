/* "Vopr.qnr": the module of the plug-in system that the engine requires beside the plugs. The
 * engine checks its version and loads it; its entry is found but never called. */
#include "plugins/plug_abi.h"

PLUG_FILE_VERSION("2.0.0");

PLUG_EXPORT quenor_plug *main_entry(void *module, quenor_callback *callback) {
    (void)module;
    (void)callback;
    return NULL;
}
