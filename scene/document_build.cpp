// The scene build (see document_build.h). No state beyond one build.
#include "scene/document_build.h"

#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "animation/sun.h"
#include "app/commands.h"
#include "app/prefs_window.h"
#include "app/status.h"
#include "app/tools_panels.h"
#include "core/msg.h"
#include "core/paths.h"
#include "core/utf8.h"
#include "editors/camera_table.h"
#include "editors/insertion.h"
#include "editors/light_table.h"
#include "editors/lights.h"
#include "library/billboard_manager.h"
#include "materials/block_map.h"
#include "materials/material_table.h"
#include "materials/matfile.h"
#include "materials/matlist.h"
#include "materials/proptree.h"
#include "materials/texture_search.h"
#include "preview/preview_control.h"
#include "render/backdrop.h"
#include "render/camera.h"
#include "render/fog.h"
#include "render/raycast.h"
#include "render/rayscene.h"
#include "scene/document_read.h"
#include "scene/document_settings.h"
#include "scene/document_shading.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

using namespace QnQdl;

namespace {

constexpr int light_name_bytes = 23;   // cameras and lights keep at most 23 bytes
constexpr int light_range_loaded = 10; // the range every loaded light gets
// Matches the last entry of the side table in shadow_buffer.cpp.
constexpr int shadow_size_mode_max = 13;
constexpr double degrees_to_radians = 3.14159265358979323846 / 180.0;

// Returns the pointer it was given, so calls can be nested and used in place. The text in what
// ends up in the exception's message.
template <class T> T *need(T *object, const char *what) {
    if (!object)
        throw std::runtime_error(std::string("QdlSceneLoader: missing ") + what);
    return object;
}

void copy_cut(char *to, std::size_t bytes, const std::string &text) {
    // bytes counts the terminator, so it must be at least 1, and the text gets one byte less.
    std::size_t n = utf8_cut(text.c_str(), bytes - 1);
    std::memcpy(to, text.c_str(), n);
    to[n] = 0;
}

void point_in(const CQdlPoint &p, double out[3]) { out[0] = p.x, out[1] = p.y, out[2] = p.z; }

void colour_in(const CQdlColor &c, int out[3]) { out[0] = c.r, out[1] = c.g, out[2] = c.b; }

} // namespace

int qdl_light_kind_from_document(int type) {
    // The index is the type number stored in the document. Unknown numbers give -1, which lights()
    // and check() turn into an exception.
    constexpr int kinds[4] = {light_kind_omni, light_kind_spot, light_kind_parallel, light_kind_sun};
    return type >= 0 && type < 4 ? kinds[type] : -1;
}

int qdl_light_kind_to_document(int kind) {
    // Searches the forward mapping instead of keeping a second table, so the two directions cannot
    // disagree.
    for (int type = 0; type < 4; ++type)
        if (qdl_light_kind_from_document(type) == kind)
            return type;
    return -1;
}

int qdl_fog_density_byte(double value) {
    // The fraction is truncated: 0.5 gives 127.5 and so 127, and 1.0 gives 255. Both range tests
    // come before the cast, because casting NaN or an out-of-range double to int is undefined.
    double v = value * 255.0;
    if (!(v > 0)) // NaN and everything at or below 0
        return 0;
    if (v >= 255)
        return 255;
    return (int)v;
}

QnQdl::CQdlMgrEx *qdl_extension_of(QnQdl::CQdlMgr *manager) {
    QnQdl::CQdlMgrEx *extension = manager ? manager->getExtension(3) : nullptr;
    if (!extension)
        throw std::runtime_error("Unable to get CQdlMgrEx object");
    return extension;
}

QdlSceneLoader::QdlSceneLoader(CQdlMgr *mgr, CSceneDocument *doc, bool merging)
    : manager(mgr), extension(nullptr), document(doc), merge(merging) {
    if (!document)
        throw std::runtime_error("bd is NULL");
    if (!manager)
        throw std::runtime_error("qdl is NULL");
    // Fetched last because it needs a manager that is not null. A loader that could be constructed
    // therefore has all three pointers set.
    extension = qdl_extension_of(manager);
}

// The file-name part of a shading object's URL, cut to fit the material's field.
static std::string shader_file_name(const QdlTextConverter &converter, const std::string &url) {
    if (url.empty())
        return std::string(); // no shader file: nothing to convert
    std::string path = converter.qdl_to_path(url.c_str());
    std::string name = path_file_name(path);
    name.resize(utf8_cut(name.c_str(), material_name_bytes - 1));
    return name;
}

// Fills slot m, which must exist already. The converter turns the document's strings into the
// program's own encoding and paths.
void qdl_material_load(int m, const CQdlMaterial *element, const QdlTextConverter &converter) {
    std::string name = converter.qdl_to_system(element->getName().c_str());
    // An unnamed material gets a message text followed by its slot number, so several of them stay
    // distinct. The cut below also covers this made-up name.
    if (name.empty())
        name = std::string(msg_text(52)) + std::to_string(m);
    name.resize(utf8_cut(name.c_str(), material_name_bytes - 1));
    material_set_name(m, name.c_str());
    material_set_unused4(m, 0);
    const CQdlShading *shading = need(element->getShading(), "shading");
    material_set_shader_file(m, shader_file_name(converter, shading->getShaderFile()).c_str());
    // The summary travels beside the tree: it is initialised here, filled while shading_load_node
    // builds the nodes, and applied to the material once the tree is attached.
    SurfaceSummary summary;
    surface_summary_init(&summary);
    PropNode *tree = shading_load_node(shading->getRoot(), &summary, materials_count(), converter);
    material_set_tree(m, tree);
    material_apply_summary(&summary, m);
    material_set_smooth_cos(m, element->getSmoothingCosine());
    material_set_texture_scale(m, element->getTextureScale());
    material_set_flags(m, material_flag_imported);
    // The document stores positive switches and the table negative flags, so each flag is raised
    // when its switch is off.
    if (!element->getVisible())
        material_set_flags(m, material_flag_hidden);
    if (!element->getCastsShadows())
        material_set_flags(m, material_flag_no_shadow);
    material_select(m);
    traite_block_map(1);
}

void QdlSceneLoader::materials() {
    auto *collection = need(manager->getMaterials(), "material collection");
    int n = collection->count();
    // Taken before the table grows: the new materials go behind the existing ones. With 5 present
    // and 3 in the document they fill slots 5, 6 and 7.
    int m0 = materials_count();
    if (n > 0 && materials_add(n) < n)
        throw std::runtime_error("QdlSceneLoader::materials: the material table is full");
    const QdlTextConverter &converter = *document->text_converter;
    for (int i = 0; i < n; ++i)
        qdl_material_load(m0 + i, need(collection->get(i), "material"), converter);
}

void QdlSceneLoader::settings() {
    // On a merge the open scene keeps its ambient light, fog, background and sun, while cameras
    // and lights are added to it. The sun must follow lights(), which sets the light count to 0 on
    // a fresh load and would drop a sun light added earlier.
    if (!merge) {
        ambient();
        fog();
        background();
    }
    cameras();
    lights();
    if (!merge)
        sun();
    document_settings_load(manager, extension, *document->text_converter, merge);
}

void QdlSceneLoader::ambient() {
    const CQdlAmbientLight *a = need(manager->getAmbientLight(), "ambient light");
    colour_in(a->getColour(), ambient_colour);
}

void QdlSceneLoader::fog() {
    const CQdlFog *d = need(manager->getFog(), "fog");
    // A scene without a fog record gets one from the reset. The fetch after it throws if there is
    // still none.
    if (!fog_params())
        fog_reset(nullptr);
    FogRecord *f = need(fog_params(), "fog record");
    f->enabled = d->getEnabled() ? 1 : 0;
    colour_in(d->getColour(), f->colour);
    f->density_up = (std::uint8_t)qdl_fog_density_byte(d->getDensityUp());
    f->density_level = (std::uint8_t)qdl_fog_density_byte(d->getDensityHorizontal());
    f->density_down = (std::uint8_t)qdl_fog_density_byte(d->getDensityDown());
    f->reserved_byte = 0;
    f->vertical_spread = d->getVerticalSpread();
    f->near_distance = d->getNear();
    f->far_distance = d->getFar();
    f->reserved[0] = f->reserved[1] = 0;
    f->turbulence = d->getTurbulence();
    // The document has no switch for turbulence, so it is derived from the amount.
    f->turbulence_on = f->turbulence > 0 ? 1 : 0;
}

void QdlSceneLoader::background() {
    const CQdlBackground *d = need(manager->getBackground(), "background");
    BackdropSettings &b = backdrop_settings;
    int kind = d->getKind();
    // Tested before the first write, so an unknown kind leaves the backdrop settings untouched.
    if (kind < 0 || kind > 5)
        throw std::runtime_error("QdlSceneLoader: a background kind outside 0..5");
    b.rotation_angle = d->getRotation();
    // Kind 0 is a single colour, 1 and 2 share the gradient fields, and 3 to 5 use an image. Each
    // branch writes the fields of its own kind and leaves the others as they stand.
    if (kind <= 2) {
        colour_in(d->getFirstColour(), b.colour_a);
        if (kind == 0) {
            // The second colour repeats the first, so code that reads both gets the same colour.
            std::memcpy(b.colour_b, b.colour_a, sizeof b.colour_a);
            b.single_colour = 1;
        } else {
            b.single_colour = 0;
            colour_in(d->getSecondColour(), b.colour_b);
            b.exponent = d->getExponent();
            point_in(d->getDirection(), b.gradient_axis);
            b.gradient_offset = 0;
        }
        return;
    }
    // Only the switch and the path are set here. The picture itself is loaded in step 8 of the
    // build.
    b.image = 1;
    std::string path = document->text_converter->qdl_to_path(d->getImage().c_str());
    copy_cut(b.image_path, sizeof b.image_path, path);
    if (kind == 4) {
        b.panorama = 1;
        b.panorama_offset = d->getAngle();
    }
    if (kind == 5)
        b.mosaic = 1;
}

void QdlSceneLoader::cameras() {
    auto *collection = need(manager->getCameras(), "camera collection");
    if (!merge)
        cameras_reset();
    const QdlTextConverter &converter = *document->text_converter;
    for (int i = 0; i < collection->count(); ++i) {
        const CQdlCamera *d = need(collection->get(i), "camera");
        const CQdlCameraEx *x = need(d->getExtension(), "camera extension");
        // Starting from the default record gives a defined value to any field that the document
        // does not supply.
        CameraRecord r = camera_record_default();
        copy_cut(r.name, light_name_bytes + 1, converter.qdl_to_system(d->getName().c_str()));
        point_in(d->getEye(), r.eye);
        point_in(d->getTarget(), r.target);
        r.roll = d->getRoll();
        r.fov = d->getFieldOfView();
        r.flags = (std::uint32_t)x->getFlags();
        // A merged camera loses bit 0 of its flags; on a fresh load the flags are taken over
        // whole.
        if (merge)
            r.flags &= ~1u;
        point_in(x->getFocusPoint(), r.focus_point);
        r.focus_mode = x->getFocusMode();
        r.inv_focus_distance = x->getInverseFocusDistance();
        r.blur = x->getFocusValue();
        // The up vector is fixed to the y axis; the document's tilt is carried by roll.
        r.up[0] = 0, r.up[1] = 1, r.up[2] = 0;
        camera_add_record(&r);
    }
}

void QdlSceneLoader::lights() {
    auto *collection = need(manager->getLights(), "light collection");
    if (!merge)
        light_count = 0;
    light_clear_current();
    const QdlTextConverter &converter = *document->text_converter;
    // Lights that no longer fit the table are left out without an error. light_count doubles as
    // the next free slot and rises at the end of each pass, so a light that throws halfway is not
    // counted.
    for (int i = 0; i < collection->count() && light_count < light_table_size; ++i) {
        const CQdlLight *d = need(collection->get(i), "light");
        int kind = qdl_light_kind_from_document(d->getType());
        if (kind < 0)
            throw std::runtime_error("QdlSceneLoader: a light type outside 0..3");
        int shadow_mode = d->getShadowMode();
        if (shadow_mode < 0 || shadow_mode > 2)
            throw std::runtime_error("QdlSceneLoader: a shadow mode outside 0..2");
        int number = light_count;
        LightRecord &l = LightTable[number];
        std::string name = converter.qdl_to_system(d->getName().c_str());
        if (name.empty())
            name = msg_format(240, number);
        copy_cut(l.name, sizeof l.name, name);
        l.kind = kind;
        // Writes three ints starting at red, so red, green and blue must stay adjacent ints in
        // LightRecord.
        colour_in(d->getColour(), &l.red);
        l.power = d->getPower();
        l.fade_start = d->getFirstDistance();
        l.fade_end = d->getSecondDistance();
        point_in(d->getPosition(), l.position);
        point_in(d->getTarget(), l.target);
        l.half_angle = d->getConeAngle();
        // The angle is in degrees and the cosine is kept beside it: 60 gives 0.5. Code that
        // changes the angle must renew the cosine.
        l.cos_half_angle = std::cos(l.half_angle * degrees_to_radians);
        l.edge_softness = d->getConeValue();
        // Mode 2 is kept for spot lights alone; other kinds fall back to 1.
        l.shadow_mode = shadow_mode == 2 && kind != light_kind_spot ? 1 : shadow_mode;
        l.shadow_density = d->getFraction();
        int size_mode = d->getMapSize();
        // Clamped to 1..13, so 0 becomes 1 (side 1024) and 20 becomes 13 (side 16). A loaded light
        // thus does not use the default side of 128.
        l.shadow_buffer.size_mode =
            size_mode < 1 ? 1 : (size_mode > shadow_size_mode_max ? shadow_size_mode_max : size_mode);
        double bias = d->getBias();
        l.shadow_buffer.bias = bias > 0 ? (bias < 1 ? bias : 1) : 0; // NaN gives 0
        l.bounce_intensity = d->getBounceValue();
        l.bounce_quality = d->getQuality();
        l.target_distance_sq = 0;
        l.range = light_range_loaded;
        // Rebuilt from 0, because the slot may still hold the flags of a light from the previous
        // scene.
        std::uint32_t flags = 0;
        if (l.shadow_density < 1)
            flags |= LIGHT_PARTIAL_SHADOW;
        if (d->getOn())
            flags |= LIGHT_ON;
        if (d->getBouncePoints())
            flags |= LIGHT_BOUNCE;
        // Parallel lights and the sun do not fade with distance; other kinds do when their end
        // distance is above 0.
        if (kind != light_kind_parallel && kind != light_kind_sun && l.fade_end > 0)
            flags |= LIGHT_FADE;
        if (l.red == l.green && l.green == l.blue)
            flags |= LIGHT_GREY;
        // A black light adds nothing and is switched off, whatever the document says. This must
        // come after LIGHT_ON is set. The sun is exempt.
        if (kind != light_kind_sun && l.red == 0 && l.green == 0 && l.blue == 0)
            flags &= ~LIGHT_ON;
        l.flags = flags;
        light_update_direction(&l);
        ++light_count;
    }
}

void QdlSceneLoader::sun() {
    const CQdlSun *d = need(manager->getSun(), "sun");
    sun_settings_init(&sun_settings);
    // The sun light is requested before its index is looked up. The reference below points into
    // LightTable, so the lines after it change that light directly.
    sun_add(0);
    int i = sun_index();
    if (i < 0)
        throw std::runtime_error("QdlSceneLoader: no sun light");
    LightRecord &l = LightTable[i];
    // The switches are only set: a document never turns off what the sun light has.
    if (d->getOn())
        l.flags |= LIGHT_ON;
    const CQdlDateTime *t = need(d->getDateTime(), "sun date");
    sun_settings.month = (std::int8_t)t->getMonth();
    sun_settings.day = (std::int8_t)t->getDay();
    sun_settings.hour = (std::int8_t)t->getHour();
    sun_settings.minute = (std::int8_t)t->getMinute();
    const CQdlLocation *p = need(d->getLocation(), "sun place");
    sun_location.latitude = (std::int16_t)p->getLatitude();
    sun_location.longitude = (std::int16_t)p->getLongitude();
    sun_location.time_zone = (std::int16_t)p->getTimeZone();
    sun_location.daylight_saving = p->getDaylightSaving() ? 1 : 0;
    sun_settings.brightness = (float)d->getBrightness();
    sun_settings.north_angle = (float)d->getNorth();
    // A document without a shadow map leaves the mode as it was, as with the switches above.
    if (d->getShadowMap())
        l.shadow_mode = 1;
    l.shadow_density = d->getFraction();
    if (d->getBouncePoints())
        l.flags |= LIGHT_BOUNCE;
    l.bounce_intensity = d->getBounceValue();
    l.bounce_quality = d->getQuality();
}

void QdlSceneLoader::billboards(int face_base, int material_base) {
    // The bases tell where the faces and materials of this read begin in the scene: build() passes
    // first_face and the material count from before the load.
    tes_bb_mgr_load_all(need(extension->getBillboards(), "billboard collection"), face_base, material_base);
}

void QdlSceneLoader::insertion() {
    // On a merge the open scene keeps its own insertion points.
    if (merge)
        return;
    const CQdlPhotoInsertion *d = need(extension->getPhotoInsertion(), "photo insertion");
    if (d->getPresent()) {
        for (int i = 0; i < 4; ++i) {
            // These points are flat: the third coordinate is 0 here, while the line points further
            // down keep all three.
            const double p[3] = {d->getPoint(i).x, d->getPoint(i).y, 0};
            insertion_set_point(i, p);
        }
        for (int i = 0; i < 6; ++i) {
            const double p[3] = {d->getReferencePoint(i).x, d->getReferencePoint(i).y, 0};
            insertion_set_point2(i, p);
        }
        // Document line points 0 to 3 go to the setters a to d, so the order of this table decides
        // which point lands where.
        void (*const line_setters[4])(const double *) = {
            insertion_set_line_point_a, insertion_set_line_point_b, insertion_set_line_point_c,
            insertion_set_line_point_d};
        for (int i = 0; i < 4; ++i) {
            double p[3];
            point_in(d->getLinePoint(i), p);
            line_setters[i](p);
        }
        int mode = d->getMode();
        // Modes other than 1 and 2 are treated as 0, without an error.
        insertion_set_mode(mode == 1 || mode == 2 ? mode : 0);
        insertion_set_flag1(d->getFlag1());
        insertion_set_flag0(d->getFlag0());
        insertion_set_flag2(d->getFlag2());
    } else {
        insertion_default_points();
    }
    // Runs for loaded and default points alike, after they are set.
    insertion_update_from_camera();
}

// Walks the collections as the loading methods do but writes nothing, so the faults it looks for
// are reported before a table has changed. A condition added to a loader that can throw belongs
// here too.
void QdlSceneLoader::check(int face_base) const {
    auto *materials = need(manager->getMaterials(), "material collection");
    // A total that just reaches material_count_max is already refused. A document without
    // materials passes even when the table is full.
    if (materials->count() > 0 && materials_count() + materials->count() >= material_count_max)
        throw std::runtime_error("QdlSceneLoader::materials: the material table is full");
    for (int i = 0; i < materials->count(); ++i)
        need(materials->get(i), "material");
    auto *cameras = need(manager->getCameras(), "camera collection");
    for (int i = 0; i < cameras->count(); ++i)
        need(need(cameras->get(i), "camera")->getExtension(), "camera extension");
    auto *lights = need(manager->getLights(), "light collection");
    int first = merge ? light_count : 0;
    // Stops where lights() stops: an unknown type in a light that would not fit the table is no
    // error.
    for (int i = 0; i < lights->count() && first + i < light_table_size; ++i) {
        const CQdlLight *d = need(lights->get(i), "light");
        if (qdl_light_kind_from_document(d->getType()) < 0)
            throw std::runtime_error("QdlSceneLoader: a light type outside 0..3");
        if (d->getShadowMode() < 0 || d->getShadowMode() > 2)
            throw std::runtime_error("QdlSceneLoader: a shadow mode outside 0..2");
    }
    // These objects are read by a fresh load alone, so a merge does not ask for them.
    if (!merge) {
        const CQdlSun *sun = need(manager->getSun(), "sun");
        need(sun->getDateTime(), "sun date");
        need(sun->getLocation(), "sun place");
        need(extension->getPhotoInsertion(), "photo insertion");
    }
    tes_bb_mgr_check_all(need(extension->getBillboards(), "billboard collection"), face_base);
}

void QdlSceneBinder::check() const {
    // Uses the same merge rule as build(), namely that materials exist already. It must therefore
    // run before the document's materials are added, or a fresh load would be checked as a merge.
    QdlSceneLoader loader(manager, document, materials_count() > 0);
    loader.check(first_face);
}

// The number of the build step after which step_done throws std::bad_alloc. At 0 nothing is
// thrown, as no step reports that number.
int qdl_build_fail_after = 0;

namespace {

// The material palette closed for the length of the build; a build that fails shows it again.
class PaletteHidden {
  public:
    // Remembers whether the palette was open, so one that the user had closed is not opened by the
    // build.
    PaletteHidden() : hidden(matlist_window_is_open() != 0) {
        if (hidden)
            matlist_window_hide();
    }
    ~PaletteHidden() {
        // The destructor may run while another exception unwinds the build, and a second one
        // leaving it would end the program.
        try {
            show();
        } catch (...) {
        }
    }
    // A copy would show the window a second time.
    PaletteHidden(const PaletteHidden &) = delete;
    PaletteHidden &operator=(const PaletteHidden &) = delete;
    void show() {
        if (hidden)
            matlist_window_show();
        // Cleared after the call, so the destructor does nothing following a normal show() but
        // tries again if the call threw.
        hidden = false;
    }

  private:
    bool hidden;
};

} // namespace

static void step_done(int step) {
    if (qdl_build_fail_after == step)
        throw std::bad_alloc();
}

// Runs the steps in a fixed order: materials and settings, then face registration, shader files,
// derived data, and last the billboards and insertion. Without refresh the derived data, the
// octrees and the preview are not touched. Any step may throw, and what earlier steps loaded is
// not undone here.
void QdlSceneBinder::build(bool refresh) {
    // 1-2: the loader, and the palette closed for the length of the build
    int m0 = materials_count();
    // Created before the palette is hidden, so a constructor that throws leaves the window alone.
    // The merge decision is made here, before materials() raises the count it rests on.
    QdlSceneLoader loader(manager, document, m0 > 0);
    PaletteHidden palette;
    // 3-4
    loader.materials();
    step_done(3);
    loader.settings();
    step_done(4);
    // 5: the faces this read appended, in array order
    for (int f = first_face; f < document->faces.count; ++f)
        scene_face_register(face_ref_from_index(f));
    step_done(5);
    // 6
    // the shader files of the materials this read added, their names, then the texture references
    document->read_material_start = (std::int32_t)document->content_snapshot[2];
    matfile_apply_all();
    step_done(6);
    // 7-8
    manager->postLoad(0, 0);
    // Comes after settings(), which stored the switch and the path.
    if (backdrop_settings.image)
        backdrop_load_image();
    step_done(8);
    // 9
    if (refresh)
        scene_refresh_derived();
    step_done(9);
    // 10-11
    palette.show();
    if (refresh) {
        rayscene_octree_build();
        status_clear();
    }
    step_done(11);
    // 12-13
    loader.billboards(first_face, m0);
    step_done(12);
    loader.insertion();
    step_done(13);
    // 14
    if (refresh) {
        // Turned billboards stand elsewhere than the octree of step 11 knows them.
        if (tes_bb_mgr_any_uniface() && current_camera) {
            // Turning the billboards needs a viewpoint, so without a current camera the octree of
            // step 11 stays in use.
            tes_bb_mgr_camera_moved(current_camera->eye, current_camera->target, nullptr);
            rayscene_octree_build();
        }
        preview_restart(0);
        tool_default_after_load();
    }
    step_done(14);
}
