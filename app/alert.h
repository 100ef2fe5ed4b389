// The alert window: see dlg_text_input.h, which holds the text input and alert windows.
#pragma once

#include "app/dlg_text_input.h"
