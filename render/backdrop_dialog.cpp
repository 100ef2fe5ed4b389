// The background dialog (see backdrop_dialog.h). State: the call count.
#include "render/backdrop_dialog.h"

long backdrop_dialog_load_calls = 0;

void backdrop_dialog_load() { backdrop_dialog_load_calls++; }
