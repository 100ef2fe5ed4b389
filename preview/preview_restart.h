// The preview's reset: the sample cache thrown away, the camera and background prepared for the
// preview size, a new sample store with every pixel on the background, and every pixel marked for
// shading. Least real so far: the scene is not projected yet, so no pixel gets a sample and the
// main loop shows the background. State (preview_restart.cpp): the rebuilding flag. Called by
// the main loop's entry and the restart.
#pragma once

// Raised while the preview is rebuilt (1 at start, until the first reset has run).
extern int preview_rebuilding;

// Every material's mask freed, its flag 0x20 cleared and its picked face none; the "Rayons" pool
// dropped with every sample.
void preview_samples_clear();
// preview_samples_clear; the default commands enabled with quit disabled during the rebuild; the
// rebuild (the camera from the preview size, parallel when the current camera record asks for
// it, the background prepared, a new "Rayons" pool, W x H heads all none, the background mask all
// set); the commands' states recomputed; the planes reset; the texture filter set up.
void preview_reset_all();
