// Application folders and file lookup. Least real so far: the application folder and the search
// for a file that the text scanner opens.
#pragma once

#include <string>

// The application folder: the program's shipped data, "<program folder>/data".
std::string dirs_app_folder();

// Looks for a file named name without regard to letter case: a name with a folder part as it
// stands, otherwise in the current folder and then in the application folder. The folder where it
// was found becomes current. Non-zero when found, with its real path in *real_name when given.
int dirs_find_file(const char *name, std::string *real_name = nullptr);
