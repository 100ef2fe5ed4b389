// Application shell services. Least real so far: the names of the language's message files.
#pragma once

#include <string>

// The application folder joined with the language number and ".mes" or ".ovm". The folder is
// never part of a format: a "%" in a folder name must stay a character.
std::string path_mes(int language);
std::string path_ovm(int language);
