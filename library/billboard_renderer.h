// The billboard preview renderer: while a billboard is dragged, turned or scaled, it keeps a
// copy of the preview picture with a depth per pixel, draws only the billboard's triangles on a
// grid of half the preview's size, and composes both into the preview window, the billboard
// where it is nearer than the scene. It also holds the preview restart the manager's scene
// refresh runs. State: the manager's renderer member (saved buffers and observer) and the
// scan-line state in billboard_renderer.cpp. Called by the preview's drag and drop target, the
// billboard dialog, the drag and the manager.
#pragma once

#include <cstdint>
#include <vector>

class billboard;

// Receives the finished lines of the billboard's picture: line y goes to row height - 1 - y.
class tes_bb_observer {
  public:
    void start(int width, int height); // every depth 1e30, every colour 0
    void line(int y, const std::uint32_t *colours, const float *depths);
    int width() const { return width_; }
    int height() const { return height_; }
    std::vector<std::uint32_t> colours; // 0x00RRGGBB, rows top-down
    std::vector<float> depths;

  private:
    int width_ = 0, height_ = 0;
};

class tes_bb_renderer {
  public:
    billboard *bb = nullptr;
    int material = -1;
    tes_bb_observer observer;
    // The preview picture and the distance of each pixel's surface, rows top-down; empty while
    // no interaction runs.
    std::vector<std::uint32_t> saved_picture;
    std::vector<float> saved_depth;
    int width = 0, height = 0; // of the saved buffers: the preview's picture
    bool has_buffers() const { return !saved_picture.empty(); }
};

constexpr float bb_depth_far = 1e30f;

// Prepares the saved buffers for one interaction with b (make its material current first) and
// clears the preview's tool-reset flag.
void tes_bb_renderer_render(billboard *b);
// Draws the current billboard over the saved picture into the preview window.
void tes_bb_renderer_show();
// Frees the saved buffers; with refresh, restarts the real preview. Nothing without buffers.
void tes_bb_renderer_free(int refresh);
// The buffers freed without a restart and the tool-reset flag set back: the end of a drag.
void tes_bb_renderer_release();

// The preview restarted around the billboards: the busy cursor forgotten, the preview control
// disabled, the active tool suspended (f set) or the current panel closed, the palette rows
// plain, the lights' bounce points rebuilt, the preview buffers, samples and bit planes reset,
// the tool resumed (f set) and the control enabled again.
void billboard_preview_reset(int f);
