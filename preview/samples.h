// The preview's sample cache: one PreviewSample per preview pixel covered by a face (its visible
// hit), with the hits of its transmitted and reflected rays hanging off it and a shadow memo for
// the first eight lights, kept as 56-byte records in the scene root's pool "Rayons". The pixel
// heads of the scene root name each pixel's sample. No state of its own: the records live on the
// scene root, and the current pixel is the main loop's. Called by the main loop, the pixel
// shading and the restart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/paged_array.h"

struct ShadeContext;

// flags
constexpr std::uint8_t sample_flag_back_face = 0x01;       // the face is seen from its back
constexpr std::uint8_t sample_flag_transmission_out = 0x04; // the transmitted ray leaves the scene
constexpr std::uint8_t sample_flag_reflection_out = 0x08;   // the reflected ray leaves the scene
constexpr std::uint8_t sample_flag_refill_reflection = 0x10;
constexpr std::uint8_t sample_flag_refill_transmission = 0x20;

// The hit flags' value that says "seen from its back" in a context filled from a sample.
constexpr std::int32_t sample_hit_flags_back_face = 2;

struct PreviewSample {
    std::uint8_t flags;
    std::uint8_t unused;
    std::uint16_t material;
    std::uint16_t shadow_memo; // bit 8 + i: the test of light i is known; bit i: light i is blocked
    std::uint16_t unused2;
    PagedRef face;         // none when absent
    PagedRef transmission; // another sample of the pool, none when absent
    PagedRef reflection;
    float point[3];
    float normal[3];
    float direction[3];
};

constexpr int preview_sample_bytes = 56;
static_assert(sizeof(PreviewSample) == preview_sample_bytes);
static_assert(offsetof(PreviewSample, material) == 2 && offsetof(PreviewSample, shadow_memo) == 4);
static_assert(offsetof(PreviewSample, face) == 8 && offsetof(PreviewSample, transmission) == 12 &&
              offsetof(PreviewSample, reflection) == 16);
static_assert(offsetof(PreviewSample, point) == 20 && offsetof(PreviewSample, normal) == 32 &&
              offsetof(PreviewSample, direction) == 44);
static_assert(paged_records_per_page(preview_sample_bytes) == 1170);

// Appends a sample to the scene root's "Rayons" array: references none, flags and memo 0. The
// handle goes to *handle; null (and *handle none) when there is no pool.
PreviewSample *preview_sample_new(PagedRef *handle);
// The sample a handle names; null for none or a handle past the array.
PreviewSample *preview_sample_at(PagedRef handle);
// The sample of pixel (x, line); null where no face covers it or there are no heads.
PreviewSample *preview_sample_of_pixel(int x, int line);
// Writes a context into a sample: the material of the context's face, flag 0x01 when the ray meets
// the face's back, point, normal and direction rounded to float, the face. The memos stay as they
// are.
void preview_sample_store(const ShadeContext *context, PreviewSample *sample);
// Clears the context and fills it from the sample at the main loop's current pixel: direction,
// pixel, the ray origin of that pixel, face, point, normal, the material's tree and the
// back-face hit flag.
void preview_fill_context(const PreviewSample *sample, ShadeContext *context);
// The handle of record n of the "Rayons" array; -1 stays none.
PagedRef hitrec_handle_from_index(int n);
