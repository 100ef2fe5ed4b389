// Scripted answers for the file and folder choosers: the platform's test seam. A test queues
// answers (a path, or a cancel); a chooser takes the oldest answer instead of showing itself.
// Main thread only.
#pragma once

#include <string>

void plat_answer_push(const std::string &path);
void plat_answer_push_cancel();
void plat_answer_clear();

// -1 when no answer is queued, 0 for a scripted cancel, 1 with the path.
int plat_answer_take(std::string &path);
