// The preview's refresh engine (see preview_refresh.h). State: the two call counters.
#include "preview/preview_refresh.h"

int preview_mark_deps_calls = 0;
int preview_rehit_calls = 0;

void preview_mark_deps_current() { preview_mark_deps_calls++; }
void preview_rehit_current() { preview_rehit_calls++; }
