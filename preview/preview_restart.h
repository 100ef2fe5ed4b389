// The preview's restart: the sample cache thrown away, every face of the scene projected into a
// per-pixel item buffer (a depth and a face per pixel) with a depth test, one sample built for
// every covered pixel, the dependency masks seeded and every pixel marked for shading. The
// rebuild keeps the interface alive with event turns; while it runs, a restart or reset asked
// from those turns is only recorded and run once more after it, a document open is refused
// (document_busy), and a quit refused because quit is disabled is run at its end.
// State (preview_restart.cpp): the two switches, the guard with what is due, the item buffer and
// the edge pool of the projection. Called by the document roads, the command dispatcher, the
// preferences, the editors, the main loop's entry and the tools.
#pragma once

extern int preview_tool_reset; // 1: a restart closes or suspends the panel and shows progress
extern int preview_rebuilding; // raised while the preview is rebuilt; 1 at start

// busy state reset, browser frozen, the pixel control disabled, the panel closed (keep_tool 0) or
// the tool suspended (1) when preview_tool_reset is set, palette rows plain, the bounce points,
// preview_reset_all, then everything back in the reverse order.
void preview_restart(int keep_tool);
void preview_set_tool_reset_flag(int value);
// The restart without the tool, browser and control steps.
void preview_reset_all();
// Every material's mask freed, its flag 0x20 cleared and its picked face none; the "Rayons" pool
// dropped with every sample.
void preview_samples_clear();
// The camera from the preview size, the background, a new sample store and heads, the background
// mask all set, and the projection of the scene when it has faces.
void preview_rebuild();
// Projects face i into the item buffer (only while a rebuild projects the scene).
void preview_project_face(int i);

// The command dispatcher refused command 999 because it was disabled: while a rebuild runs, the
// quit is run once the commands are back.
void preview_quit_refused();
// The line the rebuild's sample loop is on (-1 outside it), for tests.
int preview_rebuild_line();
// How long the last rebuild took (ms), for the tools.
long long preview_last_rebuild_ms();
