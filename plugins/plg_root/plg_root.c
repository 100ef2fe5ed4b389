/* "plg_root.qnr": the root module of the plug-in system. The engine only checks its version; it
 * is never loaded, so it carries nothing but the marker. */
#include "plugins/plug_abi.h"

PLUG_FILE_VERSION("2.0.0");
