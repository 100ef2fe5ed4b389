// The about box (see about.h). No interface window can open yet.
#include "app/about.h"

int about_open() { return 0; }
