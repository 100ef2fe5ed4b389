// The chooser window (interface window 62): the one window behind every file and folder chooser of
// the program, in open, save and folder mode. It shows the current folder as a path field, the
// folder's sub-folders and the files that match the chosen filter in a paged list with a scroll
// bar, Up, Home, a filter popup, a name field in save mode, OK and Cancel. chooser_window_run
// (sysdialogs.h) opens it, runs its modal loop and closes it; the steps are public for the tests,
// which drive the open window with injected events. State (chooser_window.cpp): the open window's
// request, folder, listing, page, selection, filter, controls and result. Main thread only.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "app/sysdialogs.h"

constexpr int CHOOSER_WINDOW = 62;

// One line of the listing. Size and date are read only for the lines shown.
struct ChooserEntry {
    std::string name;
    bool folder = false; // a folder, or a link to one
    bool broken = false; // a link that loops or leads nowhere: listed, never chosen
    std::string key;     // the collation key of the case-folded name
    bool stated = false;
    long long size = 0;
    std::time_t modified = 0;
};

// Whether a name matches a filter pattern: "*.ext" patterns separated by ";", "*" and "?" as
// wildcards, letters compared without regard to case; an empty pattern matches every name.
bool chooser_pattern_match(const std::string &pattern, const char *name);
// The listing of a folder: sub-folders first, then the files that match the pattern (none with
// folders_only), each group sorted by case-folded name in the user's collation order; names
// beginning with "." are left out. False when the folder cannot be read (the list stays empty).
bool chooser_read_folder(const std::string &folder, const std::string &pattern, bool folders_only,
                         std::vector<ChooserEntry> *entries);
// A typed path made absolute: "~" and "~/..." are the home folder, a relative path is taken from
// the folder; "." and ".." are resolved and runs of "/" reduced. The root stays "/".
std::string chooser_resolve(const std::string &folder, const std::string &typed);

// ---- The open window (chooser_window_run runs these; the tests call them one by one) -----------

int chooser_window_open(const ChooserRequest &request);
bool chooser_window_is_open();
// 0 while the window waits, 1 once a path was chosen, 2 once cancelled.
int chooser_window_state();
const std::string &chooser_window_result();
int chooser_window_filter(); // 1-based
void chooser_window_close();
// Scrolls the page by the wheel steps turned over the window since the last call (the modal
// loop calls it every turn).
void chooser_window_take_wheel();

const std::string &chooser_window_folder();
const std::vector<ChooserEntry> &chooser_window_entries();
bool chooser_window_readable();
int chooser_window_selected(); // index into the entries, -1 none
int chooser_window_top();      // the first entry shown
int chooser_window_rows();     // lines of one page
// The screen point of the middle of page line r, for the tests' clicks.
bool chooser_window_row_point(int r, int *x, int *y);
