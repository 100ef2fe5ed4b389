// The frame files of a frame folder in frame order: the pictures a frame loop wrote, named with
// their frame numbers, listed so that runs of digits compare as numbers ("f9" before "f10").
// Least real so far; the frame loop base completes it. State: none. Callers: the movie writers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Full paths (folder, "/", name) of the regular files of the folder, names beginning with "."
// left out; empty when the folder cannot be read.
std::vector<std::string> render_frames_in_order(const char *folder);

// < 0, 0, > 0 as a sorts before, with, or after b, runs of digits compared as numbers.
int render_frame_name_compare(const char *a, const char *b);

// Formats a file or folder name into out (size bytes). 1 when the whole name fits; 0 when it
// would be cut, out then being "". Least real so far: the frame loop base adds the shortening
// of a base name that keeps its suffix.
int render_bounded_name(char *out, std::size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
