// The import host's side of the plug-in engine: the set-up that builds the engine at start, and
// the command entry with the begin and end functions that plugs call while they import a file.
// State (import_host.cpp): the country table, the engine built at set-up and the tessellation
// quality. Called by the application run at start, by the
// preferences on a language change, and by plugs through the host call-back.
//
// This is the least real form: the command entry and the import functions answer 0 and take
// nothing; the language map "langues.plg" is not read yet.
#pragma once

#include <cstdint>

// Builds the host call-back and the engine, loading the plugs of <program folder>/Plug: 1 when
// the engine runs, 0 otherwise (the program then runs without plug-ins).
int plug_engine_setup();

// The plug-in engine's country for an interface language (0 to 19); English for others.
int32_t plug_country_of_language(int language);

// The number of segments the primitive generators aim for: 512 at start; the preferences window
// sets 64, 256 or 1024.
extern int tessellation_quality;
void set_tessellation_quality(int n);
int get_tessellation_quality();

// Gives the plug country of the interface language to the engine, when the engine exists.
void plug_set_language(int language);
extern long plug_set_language_calls; // tests read it

int32_t plug_command(void *record, uint32_t code);
int32_t plug_import_begin();
int32_t plug_import_end();
