// The import host's command entry: the set-up that builds the plug-in engine at start, the begin
// and end of each import, and plug_command, through which a running import plug hands the program
// one record at a time (geometry, materials, cameras, lights, environment settings). Geometry
// records go to import_geometry, materials and shading trees to import_materials; the
// environment, cameras and lights are filled here; the keep-alive record of our model import
// plugs keeps the interface and the progress window alive while their reader process runs.
// State (import_host.cpp): the country table, the import state and the tessellation quality.
// Called by the application run at start, by the preferences (language, quality), and by plugs
// through the host call-back. Interface thread only.
#pragma once

#include <cstdint>

// The plug-in engine's country for each interface language (0 to 19).
struct PlugCountryTable {
    std::int32_t country[20];
};
extern PlugCountryTable plug_country_table;

// The one import that can run at a time.
struct ImportState {
    int running;                // 1 between plug_import_begin and plug_import_end
    long long last_pump_second; // calendar second of the last pumped message
    int command_seen;           // some command arrived during this import
    int current_material;       // relative to the snapshot's material count ('crsh')
    int bad_material_reported;  // once-per-import flags of error 23
    int bad_triangle_material_reported;
    int bad_shading_reported;
    int axis_mode;        // 2 with Shift at the start of the import, +1 with Alt
    double basis_u[4][4]; // patch bases; the Bézier basis at the start of each import
    double basis_v[4][4];
    std::uint32_t base_vertices; // the content snapshot at the start of the import
    std::uint32_t base_faces;
    std::uint32_t base_materials; // plug material n is application material base + n
    std::uint32_t base_cameras;
    std::uint32_t base_lights;
    int refusals;       // records refused during this import
    int log_lines;      // refusal lines written to the error log during this import
    int tree_refused;   // the shading-tree limit of the current 'mate' was reported
    int busy_before;    // the document-busy flag before the import, put back at its end
    int progress_shown; // a plug's keep-alive ("wait") opened the progress window: 1, or 2 when it was open
                        // already
};
extern ImportState import_state;

constexpr int plug_country_count = 20;
constexpr int import_refusal_log_max = 20; // log lines an import; then one line with the total

// Builds the host call-back and the engine, loading the plugs of <program folder>/Plug: 1 when
// the engine runs, 0 otherwise (the program then runs without plug-ins).
int plug_engine_setup();
// The table entry of a language; English for a language outside 0..19.
int32_t plug_country_of_language(int language);
// Reads "langues.plg" from the library folder into the table over its defaults.
void plug_country_table_load();
// Passes the language's country to every plug of the engine (nothing without an engine).
void plug_set_language(int language);
extern long plug_set_language_calls; // the language changes given, for the tests

void set_tessellation_quality(int n); // 64, 256, 512 (at start) or 1024
int get_tessellation_quality();

// The host call-back's three entries. plug_command answers 0, or 9 for an 'mlgt' without a light;
// the begin answers 14 for a nested import. None lets an exception out.
int32_t plug_command(void *record, uint32_t code);
int32_t plug_import_begin();
int32_t plug_import_end();

// One refused record: counted, and logged with its code and fault (at most 20 lines an import).
void import_refuse(uint32_t code, const char *fault);
bool finite_all(const double *v, int n); // every one of the n values is finite
// Error 23 with the number, once per import for the given flag.
void import_report_bad_number(int *reported_flag, int number);
// The relative material number n as an application material (the base added).
int import_material_of(int relative);
