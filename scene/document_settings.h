// Render settings, views, animations and panoramas in the document: the render options, one set
// of render parameters per job kind (still, panorama, animation, object views, sun study,
// parallel views), the panorama nodes and links, the camera-path animations, the object views
// and the parallel views, each between its document object and the record of its own
// subsystem. The load runs inside the scene build, the write inside the write road. State: none
// beyond one call. User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/qdl/qdl.h"

class QdlTextConverter;
class RenderingParameter;

// The common form of one render parameter set, and the layout of the animation render settings.
struct RenderBlock {
    std::int32_t lead;
    char name[256];
    std::int32_t folder_id;
    char folder[256];
    std::int32_t format;
    std::int32_t antialiasing;
    std::int32_t width, height;
    std::int32_t ray_tracing, transparency, shadows, alpha;
    std::int32_t option;
    std::int32_t first, last;
    std::int32_t refraction_depth, reflection_depth;
    std::int32_t codec;
    std::int32_t spatial_quality;
    std::int32_t depth;
    std::int32_t temporal_quality;
    float rate;
    std::int32_t key_rate;
};

// The block from a render and a movie object: cleared, the output split (folder id 0), sizes
// outside 1..32000 as 320 x 240, refraction depth outside 1..16 as 6, reflection depth outside
// 1..6 as 2.
void render_block_load(RenderBlock *block, const QnQdl::CQdlRender *render, const QnQdl::CQdlMovie *movie,
                       const QdlTextConverter &converter);
void render_block_write(const RenderBlock &block, QnQdl::CQdlRender *render, QnQdl::CQdlMovie *movie,
                        const QdlTextConverter &converter);
// A RenderingParameter through its accessors: the block's values go in through the setters in
// the order width, height, output, format, antialiasing, the four flags, the two depths, codec.
void render_block_to_parameter(const RenderBlock &block, RenderingParameter *parameter);
void render_block_from_parameter(RenderBlock *block, const RenderingParameter &parameter);

// The settings part of the scene build that follows the sun, in the build's order: sun study,
// render options, panorama parameters, panorama nodes and links, animation parameters, still
// parameters, object-view parameters, animations, object views, parallel views and their
// parameters. Merging skips the sun study, the render options and every parameter set. Throws
// std::runtime_error for a missing object.
void document_settings_load(QnQdl::CQdlMgr *manager, QnQdl::CQdlMgrEx *extension,
                            const QdlTextConverter &converter, bool merge);
// The write road's part after the sun: sun study .. object views.
void document_settings_write(QnQdl::CQdlMgr *manager, QnQdl::CQdlMgrEx *extension,
                             const QdlTextConverter &converter);
// The write road's last part: the parallel views and their parameters.
void document_settings_write_parallel(QnQdl::CQdlMgrEx *extension, const QdlTextConverter &converter);

// Every table and record of this file at its document-reset state.
void document_settings_reset();
