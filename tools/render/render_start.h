// The start-up that the render and preview tools share: the program's modules brought up as the
// program's entry does (display, image library, folders, messages, interface, application start,
// document openers), stopping before the main loop, and the opening of a document as a path
// given on the command line is opened. No state.
#pragma once

#include <string>

// data_folder: the application folder (the program's data).
void tool_start_up(const char *data_folder);
// True when the document opened; an opener's throw counts as a document that does not open and
// is reported on stderr with the tool's name.
bool tool_open_document(const std::string &path, const char *tool);
