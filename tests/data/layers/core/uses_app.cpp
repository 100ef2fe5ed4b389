// A core file that names a window of the application shell and the progress window.
#include "core/uses_app.h"

#include <vector>

#include "app/app.h"
#include "core/services.h"
#include "platform/files.h"
#include <app/progress.h>
