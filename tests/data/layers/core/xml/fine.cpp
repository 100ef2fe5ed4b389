// A core file in a sub-folder that includes its neighbour and the bottom layers only.
#include "fine.h"
#include "core/services.h"
#include "platform/files.h"
