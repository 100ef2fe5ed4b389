// Focus blur: a depth of field for final renders whose current camera record has its own focus
// settings (flag 0x80). Each finished output line enters a sliding window of 23 lines (11
// accumulator lines, 12 input lines); every pixel is spread over its neighbours with one of
// twelve weighted kernels, chosen by its signed blur radius (its distance from the focus plane),
// and a line leaves the window, normalised, ten lines after it entered. Nearer blurred pixels
// spread over farther ones and partly take their place; farther blurred pixels leave nearer
// sharp ones alone. The shading passes stage each output pixel's depth and refine flag in
// window line 0 while they shade a line. Extended pixels (VUri output) are never blurred: the
// line loops send only plain lines through the window.
//
// A resumed image with focus blur shades from the top of the picture: the blurred lines kept in
// the file cannot give back the sharp lines and depths that the window and the plain pass need.
// The writer then drops the window's outputs for the kept lines (they came from the old file),
// so the file is byte-identical to an uninterrupted render; only the writing time is saved.
//
// State: the window (one flat block, its lines rotated instead of copied), the received-line
// count and the drop count, all here. Callers: the still render driver (alloc and free), the job
// render (clear), the line loops and the antialiasing refinement (blur and write), the shading
// passes (staging).
#pragma once

#include <cstdint>

struct FocusRecord {
    std::int32_t alpha;
    std::int32_t red, green, blue; // input: the channels x 256; accumulator: weighted sums
    double depth;                  // inverse distance from the eye, 0 for the background
    std::int32_t radius;           // signed blur radius, -12 to 12
    double weight;                 // sum of the weights accumulated
    std::int32_t refined;          // the antialiasing pass refined this pixel
};

constexpr int focus_window_lines = 23;
constexpr int focus_accumulator_lines = 11; // lines 0 to 10; the inputs lie 11 lines further
constexpr int focus_kernel_count = 12;
constexpr int focus_radius_max = 12;
constexpr std::uint32_t camera_flag_focus = 0x80;

// 1 when the current camera record has its own focus settings.
int focus_blur_active();

// Each acts only while focus_blur_active(): allocate (zeroed), zero, free the window; n := 0.
// The window has one record per internal column (the panorama picture's width while a
// panorama renders). alloc answers 0 when memory is short.
int render_focus_lines_alloc();
void render_focus_lines_clear();
void render_focus_lines_free();

// Staging by the shading passes: the depth (0 for the background) and the refine flag of output
// pixel x into record x / grid of window line 0; the flags cleared at each internal line start.
void focus_stage_depth(int x, double depth);
void focus_stage_refined(int x);
void focus_stage_clear_refined();

// Takes the finished line (L pixels 0xAARRGGBB, H lines in the render) and replaces it by the
// blurred line that leaves the window (valid from the eleventh call on).
void focus_blur_line(std::uint32_t *pixels, int count, int height);
// The writer used after focus_blur_line: writes the line once it has left the window and, after
// the last line, the lines still in the window. 1 on success, 0 on a failed write; a positive
// wide answers 0 (extended pixels are not blurred).
int render_write_focus_line(const std::uint32_t *pixels, int count, int wide);
// The line loops' writer: through the window for plain lines while focus blur is on, else
// render_write_line.
int render_write_output_line(std::uint32_t *pixels, int count, int wide, int height);
// A resumed render: the next lines leaving the window are dropped instead of written.
void focus_drop_lines(int lines);

// The weight of a kernel entry (row and column offsets from its centre): entry / sum; 0 for a
// kernel outside 1..12 or an offset outside the kernel.
double focus_kernel_weight(int row, int column, int kernel);
// The half-size of kernel k: max((k - 1) div 2, 1).
int focus_kernel_half(int kernel);
// The kernel's sum as listed (for checks).
int focus_kernel_sum(int kernel);

// For tests: the received-line count and a record of the window (line 0 to 22).
int focus_received_lines();
const FocusRecord *focus_record(int line, int x);
