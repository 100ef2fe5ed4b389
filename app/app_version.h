// The program's version text: the product name followed by the version that the build gives.
// Least real until the application-run module is complete; it then takes this function over.
// No state. Called by the status window and by the shader writers' first line.
#pragma once

// "Tessarine" followed by a blank and the project's version, for example "Tessarine 0.1".
const char *version_text();
