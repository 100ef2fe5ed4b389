// Per-render state (see render_output.h), all plain globals of the user-interface thread.
#include "render/render_output.h"

#include <cstdint>

#include "core/pages.h"
#include "imagefiles/mif.h"

int final_render_active = 0;
int render_bottom_up_output = 0;
int render_abort = 0;
MifImage *render_output_image = nullptr;
CFicSwap *render_pool = nullptr;

void render_pool_open() {
    if (!render_pool)
        render_pool = new CFicSwap(app_swapper, "Render");
}

void render_free_buffers() {
    if (render_pool) {
        render_pool->close();
        delete render_pool;
        render_pool = nullptr;
    }
    render_bottom_up_output = 0;
}

int render_write_line(const void *pixels, int count, int wide) {
    (void)wide; // the format record knows whether it takes extended pixels
    if (!render_output_image)
        return 0;
    return mif_write_line(render_output_image, static_cast<const std::uint32_t *>(pixels), count) == count
               ? 1
               : 0;
}

int render_shading_switches_apply() { return 0; }

void render_mark_transparent_materials() {}
