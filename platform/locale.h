// C-locale pinning: numbers are always read and written in the C locale, whatever the user's
// locale is and whatever a library later passes to setlocale. Called first by main and by every
// thread the program starts.
#pragma once

void plat_pin_c_locale();
