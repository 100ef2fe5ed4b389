// The preview's line store (see preview_store.h). State: the store.
#include "preview/preview_store.h"

#include <cassert>
#include <cstring>

#include "app/shell_services.h"
#include "core/errors.h"
#include "core/pages.h"
#include "preview/preview_refresh.h"

// Keeps the preview picture as equal-sized lines in a page pool, together with a cursor to the one
// line held for refinement. Creating starts by freeing, so a new store never joins an old one, and
// every line starts grey. The accessors go through the cursor lookup and yield an empty cursor
// when there is no store.
ShadeStore preview_store{nullptr, nullptr, paged_cursor_empty};

constexpr std::uint32_t preview_grey = 0xCCCCCC;

void preview_store_release_line() { preview_store.locked = paged_cursor_empty; }

void preview_store_free() {
    // The order matters: the locked cursor points into a page of the lines, and the lines live in
    // the pool, so each goes before what it rests on.
    preview_store_release_line();
    if (preview_store.lines) {
        paged_array_destroy(preview_store.lines);
        delete preview_store.lines;
        preview_store.lines = nullptr;
    }
    if (preview_store.pool) {
        try {
            preview_store.pool->close();
        } catch (const std::exception &e) {
            // A failed close is only logged, so the pool is still deleted and the restart still
            // raised.
            error_log_append(e.what());
        }
        delete preview_store.pool;
        preview_store.pool = nullptr;
    }
    preview_restart_pending = 1;
}

void preview_store_create() {
    preview_store_free();
    preview_planes_fit_geometry();
    const PreviewGeometry &g = preview_geometry;
    if (!app_swapper || !g.line_buffer || g.line_bytes <= 0)
        return;
    assert(g.line_bytes <= page_bytes);   // a line fits one page
    assert(g.line_bytes % (32 * 4) == 0); // W is a multiple of 32: whole plane words a line
    // The geometry's line buffer serves as the grey pattern, so its former contents are lost.
    auto *scratch = reinterpret_cast<std::uint32_t *>(g.line_buffer);
    int width = g.line_bytes / 4;
    for (int x = 0; x < width; ++x)
        scratch[x] = preview_grey;
    preview_store.pool = new CFicSwap(app_swapper, "Shade");
    preview_store.lines = new PagedArraySized;
    paged_array_init_sized(preview_store.lines, preview_store.pool, g.line_bytes);
    for (int line = 0; line < g.height; ++line) {
        PagedCursor cursor = paged_array_append_sized(preview_store.lines);
        // When no further line can be had, the store stays in use with the lines made so far.
        if (cursor.empty())
            break;
        std::memcpy(cursor.address, scratch, (std::size_t)g.line_bytes);
    }
}

PagedCursor preview_store_line(int line) {
    if (!preview_store.lines)
        return paged_cursor_empty;
    return paged_array_at(preview_store.lines, line);
}

std::uint32_t *preview_store_pixels(int line) {
    return reinterpret_cast<std::uint32_t *>(preview_store_line(line).address);
}

void preview_store_lock_line(int line) { preview_store.locked = preview_store_line(line); }

std::uint32_t *preview_store_locked_pixels() {
    return reinterpret_cast<std::uint32_t *>(preview_store.locked.address);
}
