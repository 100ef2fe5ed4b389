// A platform file that reaches the render queue through a relative path.
#include "../../jobs/queue.h"
#include "../files.h"
