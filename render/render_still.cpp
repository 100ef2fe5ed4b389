// The still render driver (see render_still.h). State: the still-render settings.
#include "render/render_still.h"

StillRenderSettings still_settings;
