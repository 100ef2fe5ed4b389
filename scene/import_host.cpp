// The import host's command entry (see import_host.h). State: the country table, the import
// state and the tessellation quality, at the top. Every record from a plug is checked before it
// is used: texts only within their fields, doubles finite, counts and colours clamped, and a
// refused record adds nothing and is counted. No exception leaves plug_command,
// plug_import_begin or plug_import_end.
#include "scene/import_host.h"

#include <cmath>
#include <cstring>
#include <exception>

#include "app/menu.h"
#include "app/menu_rules.h"
#include "app/progress.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "core/scanner.h"
#include "core/strings.h"
#include "editors/cameras.h"
#include "editors/light_table.h"
#include "editors/lights.h"
#include "materials/edit_node.h"
#include "materials/material_panels.h"
#include "materials/material_table.h"
#include "materials/matfile.h"
#include "materials/proptree.h"
#include "materials/texmap.h"
#include "materials/texture_search.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/modules.h"
#include "plugins/plug_abi.h"
#include "render/backdrop.h"
#include "render/camera.h"
#include "render/fog.h"
#include "render/rayscene.h"
#include "render/shade.h"
#include "scene/document_openers.h"
#include "scene/geometry.h"
#include "scene/import_geometry.h"
#include "scene/import_materials.h"
#include "scene/plugins/plug_engine.h"
#include "scene/plugins/plug_host_callback.h"
#include "scene/scene_document.h"

// Entries 0 to 11 as the engine's makers numbered their countries; the rest equal their index.
constexpr std::int32_t plug_country_defaults[plug_country_count] = {1, 0,  3,  10, 2,  4,  6,  9,  8,  7,
                                                                    5, 11, 12, 13, 14, 15, 16, 17, 18, 19};

// Starts with the same values as plug_country_defaults, so plug_country_of_language gives usable
// answers even before plug_country_table_load has run.
PlugCountryTable plug_country_table = {
    {1, 0, 3, 10, 2, 4, 6, 9, 8, 7, 5, 11, 12, 13, 14, 15, 16, 17, 18, 19}};
// One import at a time: running gates the call-back's entries. Plugs number materials from 0
// within their own import; base_materials is what turns such a number into one of the scene.
ImportState import_state = {};
// Kept outside import_state, so plug_import_begin does not reset it and a setting lasts from one
// import to the next.
static int tessellation_quality = 512;

namespace {

constexpr std::int32_t setup_verbosity = 0; // the engine's reports stay out of the error window
constexpr double degrees_to_radians = 0.017453293;
// The dividing value for a camera's roll: up to one full turn it is read as radians, above that as
// degrees (see command_camera).
constexpr double full_turn_radians = 6.283185307179586;
constexpr int text_material_prefix = 52;
constexpr int text_light_name = 240;
constexpr int text_camera_name = 300;
constexpr int error_bad_number = 23;
// The keep-alive record our model import plugs send while their reader process runs (an int32
// of 0): it is no command, so it adds nothing and does not count as one; it keeps the
// interface alive and shows the progress window, whose Escape asks the plug to stop.
constexpr uint32_t keep_alive_code = PLUG_FOURCC('w', 'a', 'i', 't');
constexpr int text_reading_model = 920;
constexpr int error_refusals = 199;
// The ceiling of import_material_of, 65534; command_current_material refuses numbers from here up.
constexpr int material_number_limit = 0xFFFE;
constexpr int reflection_depth_max = 6;
constexpr int refraction_depth_max = 16;

// The Bézier basis, rows as stored (see cubic_curve_point).
constexpr double bezier_basis[4][4] = {{-1, 3, -3, 1}, {3, -6, 3, 0}, {-3, 3, 0, 0}, {1, 0, 0, 0}};

// General texts of the plug's error numbers 1 to 13.
constexpr int error_texts[14] = {0, 101, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 107};

// Whole seconds, so that plug_command can tell with one comparison whether a new second has begun
// since the last pumped message.
long long calendar_second() { return plat_clock_ms() / 1000; }

// The field holds a terminator: the text is safe to read.
bool text_in_field(const char *field, std::size_t size) { return std::memchr(field, 0, size) != nullptr; }

// Takes a long long so that a wide or unsigned field of a record is compared at its full value
// before it is narrowed to int.
int clamp_int(long long v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : (int)v; }
// A NaN fails both comparisons and comes back unchanged, so callers run finite_all on the record
// before they clamp.
double clamp_double(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// Spells a command code for the log, highest byte first: 0x41424344 gives "ABCD". Bytes outside
// printable ASCII become '?', so a garbage code cannot put control characters into the log.
void code_text(uint32_t code, char out[5]) {
    for (int i = 0; i < 4; ++i) {
        unsigned char c = (unsigned char)(code >> (24 - 8 * i));
        out[i] = (c >= 32 && c < 127) ? (char)c : '?';
    }
    out[4] = '\0';
}

// ---- Environment ---------------------------------------------------------------------------------

int command_ambient(const plug_ambient_record *r) {
    // Out-of-range components are pulled in instead of refused: 300 becomes 255 and -5 becomes 0.
    for (int i = 0; i < 3; ++i)
        ambient_colour[i] = clamp_int(r->colour[i], 0, 255);
    return 0;
}

// Changes the scene's fog from a plug's record. The values are checked before fog_params is
// touched, so a refused record does not even create the fog.
int command_atmosphere(const plug_atmosphere_record *r) {
    const double values[7] = {r->density_up,    r->density_level, r->density_down, r->vertical_spread,
                              r->near_distance, r->far_distance,  r->turbulence};
    // The comma expression counts the refusal and still answers 0: the plug is not told, and the
    // user learns of it from the total that plug_import_end shows. The other commands here refuse
    // in the same way.
    if (!finite_all(values, 7))
        return import_refuse(PLUG_CMD_ATMOSPHERE, "a value that is not finite"), 0;
    // Without a fog record a reset is tried first, and the pointer is then asked for again; if
    // there is still none, the command ends without counting a refusal.
    if (!fog_params())
        fog_reset(nullptr);
    FogRecord *fog = fog_params();
    if (!fog)
        return 0;
    fog->enabled = r->on;
    for (int i = 0; i < 3; ++i)
        fog->colour[i] = r->colour[i];
    // Densities of 0..1 become bytes; beyond 1 would wrap the byte.
    fog->density_up = (std::uint8_t)(clamp_double(r->density_up, 0, 1) * 255);
    // The cast truncates: 0.5 gives 127 and 1 gives 255.
    fog->density_level = (std::uint8_t)(clamp_double(r->density_level, 0, 1) * 255);
    fog->density_down = (std::uint8_t)(clamp_double(r->density_down, 0, 1) * 255);
    fog->vertical_spread = r->vertical_spread;
    fog->near_distance = r->near_distance;
    fog->far_distance = r->far_distance;
    fog->turbulence = r->turbulence;
    fog->reserved[0] = fog->reserved[1] = 0;
    fog->reserved_byte = 0;
    fog->turbulence_on = 1;
    return 0;
}

int command_background(const plug_background_record *r) {
    if (!text_in_field(r->path, sizeof r->path))
        return import_refuse(PLUG_CMD_BACKGROUND, "a path without its end"), 0;
    // The record's field and the setting's buffer have their own sizes. A path that would not fit
    // with its terminator is refused, since a shortened path would name another file.
    if (std::strlen(r->path) >= sizeof backdrop_settings.image_path)
        return import_refuse(PLUG_CMD_BACKGROUND, "a path too long"), 0;
    const double values[7] = {r->value,     r->panorama_offset, r->exponent, r->angle,
                              r->vector[0], r->vector[1],       r->vector[2]};
    if (!finite_all(values, 7))
        return import_refuse(PLUG_CMD_BACKGROUND, "a value that is not finite"), 0;
    // All checks lie above this line, so the settings are replaced as a whole or not at all.
    BackdropSettings &b = backdrop_settings;
    b.image = r->image;
    b.panorama = r->panorama;
    b.mosaic = r->mosaic;
    str_copy_bounded(b.image_path, r->path, sizeof b.image_path);
    b.gradient_offset = r->value;
    b.panorama_offset = r->panorama_offset;
    for (int i = 0; i < 3; ++i) {
        b.colour_b[i] = r->colour_b[i];
        b.colour_a[i] = r->colour_a[i];
    }
    b.exponent = r->exponent;
    b.rotation_angle = r->angle;
    // The second and third components change places, from the plug's z-up axes to the program's
    // y-up ones: (1, 2, 3) is stored as (1, 3, 2).
    b.gradient_axis[0] = r->vector[0];
    b.gradient_axis[1] = r->vector[2];
    b.gradient_axis[2] = r->vector[1];
    // Comes after the assignments because it takes no arguments: the path and the switches must
    // already be in backdrop_settings.
    backdrop_load_image();
    return 0;
}

// The record names no light: the power goes to the last one in the table, so a plug sends it after
// the light it belongs to. It replaces the 0.875 that command_light sets.
int command_light_power(const plug_light_power_record *r) {
    if (!std::isfinite(r->power) || r->power < 0)
        return import_refuse(PLUG_CMD_LIGHT_POWER, "a power that is negative or not finite"), 0;
    if (light_count <= 0)
        return PLUG_ERR_MEMORY; // 9: there is no light to set
    LightTable[light_count - 1].power = r->power;
    return 0;
}

int command_render_switches(const plug_render_switches_record *r) {
    render_switch_transparency = r->transparency;
    render_switch_ray_tracing = r->ray_tracing;
    render_switch_shadows = r->shadows;
    // The depths become the render's recursion limits: kept within the preference ranges.
    render_set_ray_depths(clamp_int(r->reflection_depth, 0, reflection_depth_max),
                          clamp_int(r->refraction_depth, 0, refraction_depth_max));
    return 0;
}

// Answers -1 when the code is not an environment code.
int environment_command(void *record, uint32_t code) {
    // The commands here answer 0 or a positive error number, which leaves -1 free to mean "not one
    // of these codes"; plug_command then goes on to dispatch.
    switch (code) {
    case PLUG_CMD_AMBIENT:
        return command_ambient(static_cast<const plug_ambient_record *>(record));
    case PLUG_CMD_ATMOSPHERE:
        return command_atmosphere(static_cast<const plug_atmosphere_record *>(record));
    case PLUG_CMD_BACKGROUND:
        return command_background(static_cast<const plug_background_record *>(record));
    case PLUG_CMD_LIGHT_POWER:
        return command_light_power(static_cast<const plug_light_power_record *>(record));
    case PLUG_CMD_RENDER_SWITCHES:
        return command_render_switches(static_cast<const plug_render_switches_record *>(record));
    default:
        return -1;
    }
}

// ---- Cameras and lights ---------------------------------------------------------------------------

// Appends a camera in the program's axes and makes it current; false when the table is full.
bool camera_append(std::uint32_t flags, double roll, double fov, const double eye[3], const double target[3],
                   const char *name) {
    // The count is tested on both sides because it is used directly as an index into records.
    if (camera_table.count >= camera_table_size || camera_table.count < 0)
        return false;
    int index = camera_table.count;
    CameraRecord &c = camera_table.records[index];
    // Clears the slot, so fields not set below start from their defaults and not from an earlier
    // camera.
    c = CameraRecord{};
    c.flags = flags | 2;
    c.roll = roll;
    c.fov = fov;
    for (int i = 0; i < 3; ++i) {
        c.eye[i] = eye[i];
        c.target[i] = target[i];
    }
    c.up[0] = 0, c.up[1] = 1, c.up[2] = 0;
    str_copy_bounded(c.name, name, sizeof c.name);
    for (int i = 0; i < 3; ++i) {
        // The view's own camera is a separate copy and is brought into line with the record here.
        // Every camera added thus becomes the view, and after an import the last one remains.
        camera.eye[i] = c.eye[i];
        camera.target[i] = c.target[i];
        camera.up[i] = c.up[i];
    }
    camera.field_of_view = c.fov;
    camera.roll = c.roll;
    // Points into the table itself, so the records must stay where they are for as long as this
    // camera is current.
    camera_table.current = &c;
    camera_table.current_index = index;
    current_camera = &c;
    camera_table.count = index + 1;
    camera_update_direction(&c);
    return true;
}

// Turns a plug's camera record into the program's axes and units and hands it to camera_append. A
// full table is tested first, so surplus cameras are neither checked nor counted as refusals.
int command_camera(const plug_camera_record *r) {
    if (camera_table.count >= camera_table_size)
        return 0; // a full table ignores further cameras
    const double values[8] = {r->roll,   r->fov,       r->eye[0],    r->eye[1],
                              r->eye[2], r->target[0], r->target[1], r->target[2]};
    if (!finite_all(values, 8))
        return import_refuse(PLUG_CMD_CAMERA, "a value that is not finite"), 0;
    if (!text_in_field(r->name, sizeof r->name))
        return import_refuse(PLUG_CMD_CAMERA, "a name without its end"), 0;
    // Tells the unit by size: 1.5 stays 1.5 radians, while 45 is above 6.283 and becomes about
    // 0.785. Negative rolls of any size fall on the radian side.
    double roll = r->roll <= full_turn_radians ? r->roll : r->roll * degrees_to_radians;
    double fov = clamp_double(r->fov, 1, 179);
    // Swaps y and z, as for the background's axis; camera_append expects y-up points and sets the
    // up vector to (0, 1, 0).
    double eye[3] = {r->eye[0], r->eye[2], r->eye[1]};
    double target[3] = {r->target[0], r->target[2], r->target[1]};
    camera_append((std::uint32_t)r->flags, roll, fov, eye, target, r->name);
    return 0;
}

// The next light slot, cleared; null when 129 lights exist.
LightRecord *light_next_slot() {
    if (light_count >= light_table_size || light_count < 0)
        return nullptr;
    // The slot is cleared but light_count is not raised: the caller does that once the record is
    // filled, so a half-filled light is never counted.
    LightRecord *l = &LightTable[light_count];
    *l = LightRecord();
    return l;
}

// Builds a light from a plug's record in the slot after the last one. Everything that can be
// refused is checked before the slot is taken, so a refused light leaves the table's count as it
// was.
int command_light(const plug_light_record *r) {
    if (light_count >= light_table_size)
        return 0; // a full table ignores further lights
    const double values[12] = {r->position[0],    r->position[1], r->position[2], r->target[0],
                               r->target[1],      r->target[2],   r->half_cone,   r->spot_fraction,
                               r->shown_fraction, r->cone[0],     r->cone[1],     0};
    if (!finite_all(values, 11))
        return import_refuse(PLUG_CMD_LIGHT, "a value that is not finite"), 0;
    if (!text_in_field(r->name, sizeof r->name))
        return import_refuse(PLUG_CMD_LIGHT, "a name without its end"), 0;
    LightRecord *l = light_next_slot();
    if (!l)
        return 0;
    // Kinds beyond light_kind_sun are taken as parallel lights, so the comparisons below see only
    // known kinds.
    l->kind = r->kind <= light_kind_sun ? r->kind : light_kind_parallel;
    l->red = r->colour[0], l->green = r->colour[1], l->blue = r->colour[2];
    l->position[0] = r->position[0], l->position[1] = r->position[2], l->position[2] = r->position[1];
    // An omni light shines all round and needs no target; its target keeps what the cleared slot
    // holds.
    if (l->kind != light_kind_omni)
        l->target[0] = r->target[0], l->target[1] = r->target[2], l->target[2] = r->target[1];
    if (l->kind == light_kind_spot) {
        // Only a spot uses the plug's cone. The other kinds get a fixed 20 degrees and softness
        // 0.5, whatever the record says.
        l->half_angle = clamp_double(r->half_cone, 0, 179.999);
        l->edge_softness = clamp_double(r->spot_fraction, 0, 1);
    } else {
        l->half_angle = 20.0;
        l->edge_softness = 0.5;
    }
    // Must follow the choice of half_angle above, since it is derived from it; the angle is held
    // in degrees.
    l->cos_half_angle = fast_cos(l->half_angle * degrees_to_radians);
    l->shadow_density = clamp_double(r->shown_fraction, 0, 1);
    // Negative and vanishingly small distances become exactly 0, so 0.000001 is stored as 0 while
    // 0.5 is kept.
    l->fade_start = r->cone[0] <= 0.00001 ? 0 : r->cone[0];
    l->fade_end = r->cone[1] <= 0.00001 ? 0 : r->cone[1];
    l->power = 0.875;
    l->shadow_buffer.bias = 0.3;
    // Shadow modes run 0..2; a larger byte asks for the shadow map.
    l->shadow_mode = l->shadow_density != 0 ? (r->shadows > 2 ? 2 : r->shadows) : 0;
    // Only the low eight bits of the plug's flags are taken, and an imported light is always
    // switched on.
    std::uint32_t flags = (std::uint8_t)r->extra_flags | LIGHT_ON;
    // The grey flag is worked out from the colour and overrides the plug's bit either way: (200,
    // 200, 200) sets it, (200, 200, 199) clears it.
    if (l->red == l->green && l->green == l->blue)
        flags |= LIGHT_GREY;
    else
        flags &= ~LIGHT_GREY;
    if ((l->kind == light_kind_omni || l->kind == light_kind_spot) && r->cone[1] > 0)
        flags |= LIGHT_FADE;
    l->flags = flags;
    str_copy_bounded(l->name, r->name, sizeof l->name);
    light_update_direction(l);
    // Raised last, when the record is complete and its direction worked out; command_light_power
    // relies on this count to find the newest light.
    ++light_count;
    return 0;
}

// ---- The other records ----------------------------------------------------------------------------

int command_current_material(const plug_current_material_record *r) {
    // Read as unsigned, so a negative number turns into a huge one and fails the limit test. With
    // 5 materials before the import and 8 now, 0 to 2 are valid.
    std::uint32_t n = *r;
    if (n >= (std::uint32_t)material_number_limit ||
        (long long)import_state.base_materials + n >= (long long)materials_count()) {
        // The user sees this once an import: the flag is cleared in plug_import_begin, and later
        // bad numbers fall back to material 0 silently.
        import_report_bad_number(&import_state.bad_material_reported, (int)n);
        import_state.current_material = 0; // the first material of the import
        return 0;
    }
    import_state.current_material = (int)n;
    return 0;
}

void command_error(std::intptr_t e) {
    // A number from 1 to 13 picks a general text, 4 for instance text 103. Any other number leaves
    // msg_buffer as it is, and error_show is called all the same.
    if (e >= 1 && e <= 13)
        str_copy_bounded(msg_buffer, msg_text(error_texts[e]), sizeof msg_buffer);
    error_show(0);
}

int command_rename(const plug_rename_record *r) {
    int n = r->n;
    // The sum is made in long long, so a very large number from the plug cannot overflow and pass
    // the test.
    if (n < 0 || (long long)import_state.base_materials + n >= (long long)materials_count())
        return import_refuse(PLUG_CMD_RENAME_MATERIAL, "a material that does not exist"), 0;
    // At most 33 bytes of the name are read; the table keeps what fits on a character boundary.
    char name[34];
    // Counted by hand because the field may fill up without a terminator. At most 33 bytes and the
    // added zero exactly fill the 34 of the local buffer.
    std::size_t len = 0;
    while (len < 33 && r->name[len])
        ++len;
    std::memcpy(name, r->name, len);
    name[len] = '\0';
    material_set_name(import_material_of(n), name);
    return 0;
}

int command_basis(const plug_basis_record *r) {
    // Checks both matrices in one run: 16 values of basis_u and the 16 of basis_v, which must
    // follow it directly in the record.
    if (!finite_all(&r->basis_u[0][0], 32))
        return import_refuse(PLUG_CMD_BASIS, "a value that is not finite"), 0;
    // The pair stays in force until the next basis command or the next import, which starts again
    // with the Bézier basis.
    std::memcpy(import_state.basis_u, r->basis_u, sizeof import_state.basis_u);
    std::memcpy(import_state.basis_v, r->basis_v, sizeof import_state.basis_v);
    return 0;
}

int dispatch(void *record, uint32_t code) {
    switch (code) {
    case PLUG_CMD_ERROR:
        // For this code the pointer itself is the error number and is never followed. That is why
        // plug_command lets a null record through for it.
        command_error((std::intptr_t)record);
        return 0;
    case PLUG_CMD_BASIS:
        return command_basis(static_cast<const plug_basis_record *>(record));
    case PLUG_CMD_CAMERA:
        return command_camera(static_cast<const plug_camera_record *>(record));
    case PLUG_CMD_CURRENT_MATERIAL:
        return command_current_material(static_cast<const plug_current_material_record *>(record));
    case PLUG_CMD_LIGHT:
        return command_light(static_cast<const plug_light_record *>(record));
    case PLUG_CMD_MATERIAL:
        plug_material(static_cast<const plug_material_record *>(record));
        return 0;
    case PLUG_CMD_SURFACE:
        plug_simple_material(static_cast<const plug_surface_record *>(record));
        return 0;
    case PLUG_CMD_RENAME_MATERIAL:
        return command_rename(static_cast<const plug_rename_record *>(record));
    default:
        import_geometry_command(record, code); // every other code is a geometry code or ignored
        return 0;
    }
}

// ---- End of an import --------------------------------------------------------------------------------

// The scene box, or a zero box at the origin when the scene has no faces.
Box3d scene_box_or_origin() {
    Box3d b = scene_bounds;
    // Written as a negated "all in order" test, so a box with NaN limits also ends up as the zero
    // box and not only one whose limits are reversed.
    if (!(b.xmin <= b.xmax && b.ymin <= b.ymax && b.zmin <= b.zmax))
        b = Box3d{0, 0, 0, 0, 0, 0};
    return b;
}

void default_light() {
    LightRecord *l = light_next_slot();
    if (!l)
        return;
    Box3d b = scene_box_or_origin();
    l->kind = light_kind_omni;
    str_copy_bounded(l->name, msg_format(text_light_name, 1), sizeof l->name);
    l->red = l->green = l->blue = 200;
    // In the scene's own axes, like the default camera: the box is already y-up.
    l->position[0] = b.xmin + 1.5 * (b.xmax - b.xmin);
    // One and a half times the extent from the low corner, which lies outside the box: for 0 to 10
    // the light stands at 15 and looks at 5. For a zero box, position and target are both the
    // origin.
    l->position[1] = b.ymin + 1.5 * (b.ymax - b.ymin);
    l->position[2] = b.zmin + 1.5 * (b.zmax - b.zmin);
    l->target[0] = (b.xmin + b.xmax) / 2;
    l->target[1] = (b.ymin + b.ymax) / 2;
    l->target[2] = (b.zmin + b.zmax) / 2;
    l->half_angle = 60;
    // The cosine of the 60 degrees above, written out; change both together.
    l->cos_half_angle = 0.5;
    l->edge_softness = 0.8;
    l->shadow_density = 0.75;
    l->fade_start = l->fade_end = 0;
    l->power = 0.875;
    l->shadow_buffer.bias = 0.3;
    l->shadow_mode = 1;
    l->flags = LIGHT_GREY | LIGHT_ON;
    light_update_direction(l);
    ++light_count;
}

void default_camera() {
    Box3d b = scene_box_or_origin();
    double eye[3] = {b.xmin + 1.5 * (b.xmax - b.xmin), b.ymin + 1.5 * (b.ymax - b.ymin),
                     b.zmin + 1.5 * (b.zmax - b.zmin)};
    double target[3] = {(b.xmin + b.xmax) / 2, (b.ymin + b.ymax) / 2, (b.zmin + b.zmax) / 2};
    // Makes the default camera record 0, so it gets index 0 in camera_append.
    camera_table.count = 0;
    camera_append(2, 0, 50, eye, target, msg_format(text_camera_name, 1));
}

// Centres and fits every map of the import's materials that asked to be fitted.
void fit_maps_to_materials() {
    // The steps below work by selecting each material in turn, so the user's choice is remembered
    // here and put back at the end.
    int kept = material_current_index();
    for (int m = (int)import_state.base_materials; m < materials_count(); ++m) {
        int node_count = 0, map_count = 0;
        PropLeaf **nodes = nullptr;
        PropMapping **maps = nullptr;
        proptree_rows_get(m, &node_count, &nodes, &map_count, &maps, 2); // imports mark their maps as own
        for (int i = 0; i < map_count; ++i) {
            if (!maps[i]->fit_to_material)
                continue;
            // The calls that follow take no arguments and act on the current selection: the
            // material and edit_node have to be set before shader_select_node, and that before the
            // fitting.
            shader_select_material(m);
            edit_node = maps[i];
            shader_select_node();
            texmap_center_on_material();
            texmap_fit_to_material();
            double su, sv, gu, gv;
            mapping_get_size(&su, &sv);
            mapping_get_gap(&gu, &gv);
            // Each direction uses its gap when that is positive and the map's size otherwise: size
            // 2 with gap 0 gives 2, with gap 3 gives 3.
            mapping_set_ref_gap(gu > 0 ? gu : su, gv > 0 ? gv : sv);
        }
    }
    // Drops the pointer to the last map, so the editor is not left working on a node of the
    // import.
    edit_node = nullptr;
    shader_select_node();
    material_select(kept);
}

void end_of_import_steps() {
    // True once any command but the keep-alive has arrived, refused ones included. An import that
    // sent nothing gets no default light or camera.
    bool came = import_state.command_seen != 0;
    matfile_apply_all();
    // Has to come before the default light and camera, which are placed from scene_bounds.
    scene_bounds_update();
    if (light_count == 0 && came)
        default_light();
    // After the test of light_count, so whatever this call does to the lights cannot suppress the
    // default light.
    sun_add(1);
    if (camera_table.count == 0 && came)
        default_camera();
    camera_view_direction_update();
    fit_maps_to_materials();
    material_select(0);
    smoothing_build_edges();
    // Builds when there are faces but no ready ray scene, or whenever the scene root's answer is
    // set, even if the ray scene is ready.
    if ((scene_has_faces() && !rayscene_ready()) || (scene_root && scene_root->answer))
        rayscene_octree_build();
}

// Runs one entry of the call-back so that nothing is thrown into the plug.
template <typename F> int32_t guarded(uint32_t code, F &&f) {
    // After an exception the plug receives 0, the same answer as for a command that worked; only
    // the log tells of the failure, so the plug can carry on with its next command.
    try {
        return f();
    } catch (const std::exception &e) {
        char c[5];
        code_text(code, c);
        error_log_printf("Import command '%s' failed: %s", c, e.what());
    } catch (...) {
        char c[5];
        code_text(code, c);
        error_log_printf("Import command '%s' failed", c);
    }
    return 0;
}

// The keep-alive: the progress window from the first one of an import on, a pumped message
// each time, and 1 (stop) once Escape has set the abort flag.
int32_t keep_alive() {
    // progress_shown is 0 before the first keep-alive, 1 when the import opened the window itself,
    // and 2 when it found one open. The abort flag is cleared only on this first pass; clearing it
    // each time would lose an Escape pressed between two records.
    if (!import_state.progress_shown) {
        // A window some other work holds open is used as it is, and left to that work.
        import_state.progress_shown = progress_window() ? 2 : 1;
        if (import_state.progress_shown == 1)
            progress_open(text_reading_model, nullptr);
        progress_abort = 0;
    }
    pump_message();
    return progress_abort ? 1 : 0;
}

// Leaves the import's modal state; safe to run twice.
void import_leave() {
    // Closes only a window the import opened. This stands before the test of running and resets
    // progress_shown, so a second call closes nothing.
    if (import_state.progress_shown == 1)
        progress_close();
    import_state.progress_shown = 0;
    if (!import_state.running)
        return;
    import_state.running = 0;
    // Put back to the earlier value and not to 0, since the document may have been busy before the
    // import. The test of running above keeps one pop for one push.
    document_busy = import_state.busy_before;
    cmd_enabled_pop();
}

plug_engine *host_engine = nullptr; // built by plug_engine_setup

} // namespace

// ---- Languages and quality -------------------------------------------------------------------------

int32_t plug_country_of_language(int language) {
    if (language < 0 || language >= plug_country_count)
        return PLUG_COUNTRY_ENGLISH;
    return plug_country_table.country[language];
}

void plug_country_table_load() {
    // The defaults go in first, so a missing, short or damaged langues.plg leaves valid entries
    // for every language it does not reach.
    std::memcpy(plug_country_table.country, plug_country_defaults, sizeof plug_country_defaults);
    dirs_chdir_library();
    if (!scan_open_file("langues.plg"))
        return;
    scan_set_end_allowed(1);
    try {
        for (int i = 0; i < plug_country_count; ++i) {
            int value = scan_read_int();
            // The end is looked at after the read and before the store: a read that ran into the
            // end gives no value for the table.
            if (scan_end_reached())
                break;
            plug_country_table.country[i] = value;
        }
    } catch (const ScanError &) {
        // The scanner closed the file; what was read stays.
    }
    scan_set_end_allowed(0);
    scan_close();
}

long plug_set_language_calls = 0;

void plug_set_language(int language) {
    plug_set_language_calls++;
    // With no engine yet there is nothing to tell; plug_engine_setup passes the country of the
    // current language when it builds one.
    if (plug_engine_global())
        plg_set_country(plug_country_of_language(language));
}

void set_tessellation_quality(int n) { tessellation_quality = n; }
int get_tessellation_quality() { return tessellation_quality; }

// ---- Helpers of the three import modules --------------------------------------------------------------

bool finite_all(const double *v, int n) {
    // Used on whole records as well as small arrays: the n doubles must lie one after another.
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

void import_refuse(uint32_t code, const char *fault) {
    ++import_state.refusals;
    char c[5];
    code_text(code, c);
    // Limits what a broken file can write to the log: the first import_refusal_log_max refusals
    // get a line each, the next one prints the notice, and after that only refusals grows.
    if (import_state.log_lines < import_refusal_log_max)
        error_log_printf("Import command '%s' refused: %s", c, fault);
    else if (import_state.log_lines == import_refusal_log_max)
        error_log_printf("Import: further refusals are only counted");
    ++import_state.log_lines;
}

void import_report_bad_number(int *reported_flag, int number) {
    if (*reported_flag)
        return;
    *reported_flag = 1;
    msg_format_error(error_bad_number, number);
    error_show(0);
}

int import_material_of(int relative) {
    // Added in long long and then clamped to 0..65534, so the result is always a non-negative
    // material number; whether that material exists is for the caller to check, as command_rename
    // does.
    long long m = (long long)import_state.base_materials + relative;
    return (int)(m < 0 ? 0 : m > material_number_limit ? material_number_limit : m);
}

// ---- The call-back's entries ---------------------------------------------------------------------------

int32_t plug_command(void *record, uint32_t code) {
    return guarded(code, [&]() -> int32_t {
        // A plug may call at any time; outside an import the bases and counts belong to an earlier
        // one, so nothing is carried out.
        if (!import_state.running) {
            char c[5];
            code_text(code, c);
            error_log_printf("Import command '%s' outside an import was ignored", c);
            return 0;
        }
        // Answered before command_seen is set and before the once-a-second pump: it pumps on its
        // own, and an import of nothing but keep-alives must still count as empty.
        if (code == keep_alive_code)
            return keep_alive();
        long long second = calendar_second();
        // Many commands arrive within one second; only the first of each second pumps a message,
        // which keeps the interface alive without slowing a large import.
        if (second != import_state.last_pump_second) {
            pump_message();
            import_state.last_pump_second = second;
        }
        import_state.command_seen = 1;
        if (!record && code != PLUG_CMD_ERROR) {
            import_refuse(code, "no record");
            // Gives a light power without a record the same answer it would get with one when no
            // light exists; other commands without a record get 0.
            return code == PLUG_CMD_LIGHT_POWER && light_count <= 0 ? PLUG_ERR_MEMORY : 0;
        }
        int r = environment_command(record, code);
        if (r >= 0)
            return r;
        return dispatch(record, code);
    });
}

int32_t plug_import_begin() {
    return guarded(0, []() -> int32_t {
        // Tested before anything is written: a nested begin would otherwise overwrite the base
        // counts and busy_before of the import under way.
        if (import_state.running)
            return PLUG_ERR_BUSY; // the running import keeps its state
        if (!scene_root)
            return PLUG_ERR_NO_RESOURCE;
        ImportState &s = import_state;
        unsigned modifiers = plat_modifiers();
        // Read once at the start and held for the whole import: Alt gives 1, Shift 2, both
        // together 3, neither 0.
        s.axis_mode = ((modifiers & PLAT_MOD_SHIFT) ? 2 : 0) + ((modifiers & PLAT_MOD_ALT) ? 1 : 0);
        std::memcpy(s.basis_u, bezier_basis, sizeof bezier_basis);
        std::memcpy(s.basis_v, bezier_basis, sizeof bezier_basis);
        // Takes the counts that the next lines read, so it must come first. They mark where the
        // old scene ends and the import's own content begins.
        document_snapshot_counts();
        s.base_vertices = scene_root->content_snapshot[0];
        s.base_faces = scene_root->content_snapshot[1];
        s.base_materials = scene_root->content_snapshot[2];
        s.base_cameras = scene_root->content_snapshot[3];
        s.base_lights = scene_root->content_snapshot[4];
        texture_ref_reset();
        import_geometry_begin();
        s.command_seen = 0;
        s.current_material = 0;
        s.bad_material_reported = s.bad_triangle_material_reported = s.bad_shading_reported = 0;
        s.refusals = s.log_lines = s.tree_refused = 0;
        // Nothing may reset the document or start a second import while the plug runs.
        s.running = 1;
        // The old value is saved before the flag is set; import_leave restores it.
        s.busy_before = document_busy;
        document_busy = 1;
        cmd_enabled_push();
        menu_modal_state();
        // One message, then the one-message-a-second rhythm of plug_command.
        pump_message();
        s.last_pump_second = calendar_second();
        return 0;
    });
}

int32_t plug_import_end() {
    return guarded(0, []() -> int32_t {
        if (!import_state.running)
            return 0;
        // If a closing step throws, the scratch geometry and the modal state are still released,
        // or the program would stay busy with its commands pushed aside. The exception then goes
        // on to guarded, which logs it, and the refusal message is skipped.
        try {
            end_of_import_steps();
        } catch (...) {
            import_geometry_end();
            import_leave();
            throw;
        }
        import_geometry_end();
        import_leave();
        // Shown after import_leave, when the progress window is closed and the commands are back.
        if (import_state.refusals > 0) {
            msg_format_error(error_refusals, import_state.refusals);
            error_show(0);
        }
        return 0;
    });
}

int plug_engine_setup() {
    // First, because the country passed to the engine below is looked up in this table.
    plug_country_table_load();
    PlugCallbackInit init = {plug_command, plug_import_begin, plug_import_end, nullptr, &win_frame_record};
    PlugHostCallback *callback = plug_host_callback_create(init);
    if (!callback)
        return 0;
    eng_init_struct s = {plat_module_self(), callback, setup_verbosity,
                         plug_country_of_language(msg_language)};
    host_engine = plg_build(&s);
    // Answers 1 only when the engine was built; a call-back object that could not be created has
    // already ended the setup with 0.
    return host_engine ? 1 : 0;
}
