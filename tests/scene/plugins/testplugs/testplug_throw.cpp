// The fixture plug built as C++, so that its run can throw (see testplug.c).
#include "tests/scene/plugins/testplugs/testplug.c"
