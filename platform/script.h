// Scripted input for the running program: when the environment variable TESSARINE_SCRIPT names a
// text file, its timed steps are fed in through the display layer's injection functions, one
// step line each:
//   wait MS        the next step comes MS milliseconds of wall clock later
//   settle MS      the next step comes once the program says it is settled (the probe it set with
//                  plat_script_set_settled_probe: no modal window, no preview rebuild), MS ms at most;
//                  a fixed wait is too short on a loaded machine, where input typed during the
//                  document's rebuild goes to its progress window
//   key NAME       a press and release of the key SDL names so ("Return", "Escape", "A")
//   text TEXT      typed text (the rest of the line)
//   click X Y      the pointer moved to screen point X Y, then a press and a release
//   press X Y      the pointer moved to frame-client point X Y, then the button pressed (held)
//   move X Y       the pointer moved to frame-client point X Y
//   release X Y    the pointer moved to frame-client point X Y, then the button released
//   command N      a command event to the frame, as a chosen menu row gives
//   shot FILE      plat_screenshot (FILE)
//   quit           the frame's close event
//   answer PATH    queues PATH as the next chooser's answer ("answer cancel": a cancel)
//   drop X Y PATH  a file dropped from the desktop at frame-client point X Y (the rest of the
//                  line is the path)
//   droptext X Y TEXT  text dropped from the desktop at frame-client point X Y (the rest of the line)
//   wait-for PATH MS   the next step comes once PATH exists, or MS milliseconds later
//   wait-gone PATH MS  the next step comes once PATH is gone, or MS milliseconds later
// Blank lines and lines starting with "#" are skipped; an unknown step is reported on stderr and
// skipped. The steps run from the event pump, and from the drag loop while a drag runs (so the
// moves and the release after a press that starts a drag reach it). Without the variable
// nothing changes. State (script.cpp): the steps, the next one and its due time. Main thread only.
#pragma once

#include <string>

// Reads the file the variable names, once; later calls do nothing. Whether a script is loaded.
bool plat_script_load_from_environment();
// Loads a script file (tests): false when it cannot be read.
bool plat_script_load(const std::string &path);
void plat_script_clear();
// The program's answer to "may the next step come?" for the settle step; null answers yes.
void plat_script_set_settled_probe(bool (*probe)());
// Runs every step that is due; called by the event pump.
void plat_script_run_due();
// Milliseconds until the next step is due (0 when one is due now), -1 without one.
long plat_script_ms_until_due();
