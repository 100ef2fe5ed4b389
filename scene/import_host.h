// The import host's side of the plug-in engine: the set-up that builds the engine at start, and
// the command entry with the begin and end functions that plugs call while they import a file.
// State (import_host.cpp): the country table. Called by the application run at start, by the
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

int32_t plug_command(void *record, uint32_t code);
int32_t plug_import_begin();
int32_t plug_import_end();
