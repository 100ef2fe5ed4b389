// Application shell services: the operations of the shell that other subsystems call. So far the
// names of the language's message files and the scene root's reset.
#pragma once

#include <string>

// The application folder joined with the language number and ".mes" or ".ovm". The folder is
// never part of a format: a "%" in a folder name must stay a character.
std::string path_mes(int language);
std::string path_ovm(int language);

// Destroys and deletes the scene root, then creates a new, empty one in scene_root.
void scene_recreate();

// ---- Stand-ins until the shell services are complete -------------------------------------------
// The keyword lookup, the null-word test and the interface description's path, as the interface
// description reader needs them. The shell services' own work replaces this part.

// One row of a keyword table: the keyword in lower case and its code. A table ends with a row
// whose keyword is null.
struct KeywordRow {
    const char *keyword;
    int code;
};

// The code of the first row whose keyword begins the token (compared without case), -1 when none.
int keyword_lookup(const char *token, const KeywordRow *table);

// 1 for a null or empty text or the words "NULL" or "NIL" in any letter case, else 0.
int is_null_word(const char *text);

// The application folder joined with the interface number and ".itf".
std::string path_itf(int number);
