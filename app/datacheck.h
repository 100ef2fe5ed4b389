// The data checker: checks the shipped data files against what the program's code expects of
// them: the message catalogue against data/message_signatures.txt (each listed text exists, is
// not empty, and has the listed conversions in count and class), the catalogue numbers that the
// sources and the interface description use, and the menu file's functions against the
// dispatcher's table. No state. Called by tools/datacheck and its tests.
#pragma once

#include <string>
#include <vector>

// Loads the catalogue at mes_path as the program's catalogue and checks every line of the
// signature file ("block number letters..."). Each problem is appended to problems as one line
// naming the file, block, number and fault. Returns the number of problems; a file that cannot
// be read counts as one.
int datacheck_messages(const char *mes_path, const char *signatures_path, std::vector<std::string> *problems);

// Scans the C++ sources under src_root for catalogue calls with a literal number (msg_text*,
// msg_format*, status_info_msg, status_error_msg, the prompt and label of dlg_alert and
// dlg_text_input*, progress_open, progress_bar_init) and checks each number against the loaded
// catalogue: missing or empty, and a format use without a line in the signature file.
int datacheck_sources(const char *src_root, const char *signatures_path, std::vector<std::string> *problems);
// Checks every message number of an interface description (titles and item texts) against
// block 0 of the loaded catalogue.
int datacheck_interface(const char *itf_path, std::vector<std::string> *problems);
// Checks that every "function" of a menu file is a command of the dispatcher's table.
int datacheck_menu(const char *mnu_path, std::vector<std::string> *problems);
// The whole check on a data folder (0.itf, 1.mes, 1.mnu, message_signatures.txt) and a source
// tree: the files are loaded with the program's own readers from a temporary copy of the folder,
// with the interface not up, and the error log must stay empty.
int datacheck_all(const char *data_folder, const char *src_root, std::vector<std::string> *problems);
