// The light table (see light_table.h). State: the table, the count, the ambient colour and the
// sun's factors, all at the top.
#include "editors/light_table.h"

#include <cstring>

#include "core/memory.h"
#include "render/render_output.h"

// Keeps the lights in a fixed array whose first light_count slots are in use, and sees to it that
// a light's shadow grids and bounce points have one owner. Copying through the constructor or the
// assignment drops the arrays, while light_take and light_move carry them along with the bytes, so
// the table can shift slots without rebuilding them. The sun factors come from the first sun in
// the table and hold until sun_update_light_factors is called again. For shading, a point is
// projected through a light's view and then looked up in its map.
LightRecord LightTable[light_table_size];
int light_count = 0;
int ambient_colour[3] = {37, 37, 37};
int sun_on = 0;
double sun_sky_factor = 1.0;

namespace {
// Relies on shadow_buffer being the first member, since the zeroing starts right behind its size.
// It also zeroes bounce_owned, which keeps light_bounce_free from freeing pointers that were never
// allocated.
void light_clear_fields(LightRecord *light) {
    // Everything after the shadow buffer is plain data.
    auto *start = reinterpret_cast<unsigned char *>(light) + sizeof(ShadowBuffer);
    std::memset(start, 0, sizeof(LightRecord) - sizeof(ShadowBuffer));
    light->shadow_density = 1.0;
    light->power = 1.0;
}

int light_first_sun() {
    for (int i = 0; i < light_count && i < light_table_size; ++i)
        if (LightTable[i].kind == light_kind_sun) return i;
    return -1;
}
} // namespace

LightRecord::LightRecord() {
    shadow_buffer_init(&shadow_buffer);
    light_clear_fields(this);
}

LightRecord::~LightRecord() {
    shadow_buffer_free_owned(&shadow_buffer);
    light_bounce_free(this);
}

// A copy keeps the settings but no array: its grids and bounce points stay with the original,
// which may free them at any time (an undo copy outlives many rebuilds).
static void light_forget_arrays(LightRecord *light) {
    shadow_buffer_detach(&light->shadow_buffer);
    light->bounce_points = nullptr;
    light->bounce_normals = nullptr;
    light->bounce_colours = nullptr;
    light->bounce_distances = nullptr;
    light->bounce_count = 0;
    light->bounce_owned = 0;
}

LightRecord::LightRecord(const LightRecord &other) {
    // A new object holds nothing yet, so the bytes go in without a free; operator= has to free its
    // old arrays first.
    std::memcpy(static_cast<void *>(this), &other, sizeof(LightRecord));
    light_forget_arrays(this);
}

LightRecord &LightRecord::operator=(const LightRecord &other) {
    // Without this exit the frees below would destroy the record's own arrays.
    if (this == &other) return *this;
    shadow_buffer_free_owned(&shadow_buffer);
    light_bounce_free(this);
    std::memcpy(static_cast<void *>(this), &other, sizeof(LightRecord));
    light_forget_arrays(this);
    return *this;
}

// Moves a record with its arrays into an empty slot; the slot it left forgets them.
static void light_take(LightRecord *to, LightRecord *from) {
    // The target's old pointers are overwritten, not freed, so it must hold no arrays at this
    // point.
    std::memcpy(static_cast<void *>(to), from, sizeof(LightRecord));
    light_forget_arrays(from);
}

static void light_release(LightRecord *light) {
    shadow_buffer_free_owned(&light->shadow_buffer);
    light_bounce_free(light);
}

int light_insert_at(int index, const LightRecord &record) {
    if (light_count >= light_table_size || index < 0 || index > light_count) return 0;
    LightRecord copy(record); // the record may be a slot that the shift moves
    light_release(&LightTable[light_count]); // a free slot holds nothing, but never leak
    // Runs from the end down so that each slot is emptied before it is written: inserting at 1
    // among 3 lights moves 2 to 3, then 1 to 2.
    for (int i = light_count; i > index; --i)
        light_take(&LightTable[i], &LightTable[i - 1]);
    LightTable[index] = copy;
    ++light_count;
    return 1;
}

int light_remove_at(int index) {
    if (index < 0 || index >= light_count) return 0;
    light_release(&LightTable[index]);
    for (int i = index; i + 1 < light_count; ++i)
        light_take(&LightTable[i], &LightTable[i + 1]);
    --light_count;
    // The vacated last slot still has the settings of the light that moved down. A fresh record
    // puts it back to the defaults, which sun_add builds on when it takes the next slot.
    LightTable[light_count] = LightRecord();
    return 1;
}

int light_move(int from, int to) {
    if (from < 0 || from >= light_count || to < 0 || to >= light_count) return 0;
    if (from == to) return 1;
    // Raw bytes, not a LightRecord, so that no destructor runs on return and frees arrays that a
    // table slot still points at.
    alignas(LightRecord) unsigned char held[sizeof(LightRecord)];
    auto *moving = reinterpret_cast<LightRecord *>(held);
    std::memcpy(static_cast<void *>(moving), &LightTable[from], sizeof(LightRecord));
    int step = from < to ? 1 : -1;
    // Moving 1 to 3 puts 2 into 1 and 3 into 2, then the held record into 3. Each set of pointers
    // ends in one slot, so nothing has to be detached.
    for (int i = from; i != to; i += step)
        std::memcpy(static_cast<void *>(&LightTable[i]), &LightTable[i + step], sizeof(LightRecord));
    std::memcpy(static_cast<void *>(&LightTable[to]), moving, sizeof(LightRecord));
    return 1;
}

void light_bounce_alloc(LightRecord *light, int n) {
    light_bounce_free(light);
    // With n = 0 one element is still allocated, while bounce_count stays 0.
    std::size_t count = n > 0 ? (std::size_t)n : 1;
    light->bounce_points = static_cast<double(*)[3]>(mem_alloc(count * sizeof(double[3])));
    light->bounce_normals = static_cast<double(*)[3]>(mem_alloc(count * sizeof(double[3])));
    light->bounce_colours = static_cast<int(*)[3]>(mem_alloc(count * sizeof(int[3])));
    light->bounce_distances = static_cast<double *>(mem_alloc(count * sizeof(double)));
    light->bounce_count = n;
    light->bounce_owned = 1;
}

void light_bounce_free(LightRecord *light) {
    if (light->bounce_owned) {
        mem_free(light->bounce_points);
        mem_free(light->bounce_normals);
        mem_free(light->bounce_colours);
        mem_free(light->bounce_distances);
    }
    light->bounce_points = nullptr;
    light->bounce_normals = nullptr;
    light->bounce_colours = nullptr;
    light->bounce_distances = nullptr;
    light->bounce_count = 0;
    light->bounce_owned = 0;
}

void light_table_reset() {
    for (LightRecord &light : LightTable) {
        shadow_buffer_free_owned(&light.shadow_buffer);
        light_bounce_free(&light);
        shadow_buffer_init(&light.shadow_buffer);
        light_clear_fields(&light);
    }
    light_count = 0;
    for (int &c : ambient_colour) c = 37;
    sun_on = 0;
    sun_sky_factor = 1.0;
}

void sun_update_light_factors() {
    int i = light_first_sun();
    bool on = i >= 0 && (LightTable[i].flags & LIGHT_ON);
    double p = sun_power();
    sun_on = on ? 1 : 0;
    // Capped at 1: a stored power of 2 gives p = 0.5 and 0.65, a stored 4 gives 1.3 and so 1.
    // Without a lit sun the result is 0, not the 1.0 of a reset table.
    sun_sky_factor = p * 1.3 > 1.0 ? 1.0 : p * 1.3;
}

// The sun light's power is stored four times the sun's own (see sun_update_light): a quarter gives
// it back. A sun switched off gives no sky either.
double sun_power() {
    int i = light_first_sun();
    return i >= 0 && (LightTable[i].flags & LIGHT_ON) ? LightTable[i].power / 4 : 0;
}

int quickview_project_point(const LightRecord *light, const double *p, double *column, double *row,
                            float *inv_depth) {
    const ShadowBuffer *b = &light->shadow_buffer;
    auto dot = [p](const double *m) { return m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3]; };
    double depth = dot(b->view[2]);
    // The negated test also refuses a NaN depth; the outputs are left unwritten then.
    if (!(depth > 0)) return 0;
    // Across the map the quotient runs from -1 to 1. At a width of 512, 0 gives 256 - 0.5 = 255.5,
    // and -1 gives -0.5, which light_shadow_lookup treats as outside.
    double r = 1 / depth;
    *column = (r * dot(b->view[0]) + 1) * (b->width / 2) - 0.5;
    *row = (r * dot(b->view[1]) + 1) * (b->height / 2) - 0.5;
    *inv_depth = (float)r;
    return 1;
}

double light_shadow_lookup(const LightRecord *light, const double *point, PagedRef face, std::int32_t *colour) {
    const ShadowBuffer *b = &light->shadow_buffer;
    double column = 0, row = 0;
    float r = 0;
    // The owned test comes first, so a light without its own grids leaves before its view is used.
    if (!b->owned || !quickview_project_point(light, point, &column, &row, &r) || column < 0 || row < 0 ||
        column >= b->width || row >= b->height) {
        if (colour) *colour = 0;
        return 0;
    }
    return shadow_buffer_lookup(b, r, face, colour, column, row, final_render_active ? 2 : 1);
}
