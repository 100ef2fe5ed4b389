// The process entry and the application run: the command line kept for the first timer pass,
// the screen opened, then module set-up, preferences, one second of pumping, the start, the
// plug-ins and openers, the main loop and the quit. State (app_run.cpp): the run's flags. Called
// by main and by the tests, which drive the pieces one by one.
#pragma once

#include <string>

#include "app/callback.h"

// The holder of the document path given on the command line; the one-shot timer that opens it
// deletes it through the virtual destructor.
class CWinDoCmdLine : public CCallbackRecepteur {
  public:
    explicit CWinDoCmdLine(std::string path) : path(std::move(path)) {}
    void open_now(); // the timer's method: cmdline_open_timer (this)
    std::string path;
};

// argv[1..] joined with single blanks.
std::string cmdline_join(int argc, char **argv);
// A holder for a command line longer than one character, else null. A leading double quote drops
// the first and the last character.
CWinDoCmdLine *cmdline_holder_create(const std::string &line);
// Makes the holder and arms a one-shot timer of one tenth of a second with {holder,
// cmdline_open_timer}: the slot, or -1 when there is nothing to open.
int cmdline_arm(const std::string &line);
// Opens the held path through the first opener list as a dropped file is opened, swallows every
// exception, and deletes the holder.
void cmdline_open_timer(CWinDoCmdLine *holder);
// Holders alive (tests).
long cmdline_holders_alive();

// Entry steps 1 to 10: the folder buffers, the tables, the command line, the screen, then
// app_run. The exit status (app_run normally ends the process itself).
int app_main(int argc, char **argv);
// The run, steps 1 to 11; ends through app_quit.
int app_run();

// Pumps events, waiting on the event source, until ms of the platform clock have passed.
void app_pump_for(int ms);

// The file the program writes its snapshot picture to: "vignette.tga" in the user's data folder.
std::string app_snapshot_path();
