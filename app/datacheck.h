// The data checker: checks the shipped data files against what the program's code expects of
// them. Least real until the application-run issue completes it: only the message catalogue is
// checked against data/message_signatures.txt (each listed text exists, is not empty, and has the
// listed conversions in count and class); the source scan, the interface description and the
// menu file are not checked yet. No state. Called by its test.
#pragma once

#include <string>
#include <vector>

// Loads the catalogue at mes_path as the program's catalogue and checks every line of the
// signature file ("block number letters..."). Each problem is appended to problems as one line
// naming the file, block, number and fault. Returns the number of problems; a file that cannot
// be read counts as one.
int datacheck_messages(const char *mes_path, const char *signatures_path, std::vector<std::string> *problems);
