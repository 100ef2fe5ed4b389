// The current panel and tool (see tools_panels.h). State: the current panel's id.
#include "app/tools_panels.h"

int current_panel_id = 0;
