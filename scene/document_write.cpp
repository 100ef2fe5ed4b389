// Writing a scene document, and Save and Save as (see document_write.h). No state.
#include "scene/document_write.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "animation/sun.h"
#include "app/commands.h"
#include "app/draw.h"
#include "app/menu_rules.h"
#include "app/prefs_window.h"
#include "app/status.h"
#include "app/tools_panels.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/paths.h"
#include "editors/camera_table.h"
#include "editors/insertion.h"
#include "editors/light_table.h"
#include "editors/lights.h"
#include "library/billboard_manager.h"
#include "library/shaderlib.h"
#include "materials/material_table.h"
#include "materials/matfile.h"
#include "materials/texture_search.h"
#include "platform/message_box.h"
#include "preview/preview_control.h"
#include "render/backdrop.h"
#include "render/camera.h"
#include "render/fog.h"
#include "render/raycast.h"
#include "render/rayscene.h"
#include "scene/document_build.h"
#include "scene/document_openers.h"
#include "scene/document_read.h"
#include "scene/document_settings.h"
#include "scene/document_shading.h"
#include "scene/geometry.h"
#include "scene/qdl_streams.h"
#include "scene/scene_document.h"

using namespace QnQdl;

namespace {

constexpr int save_progress_title = 119;         // block 0 ("Saving"; 102 is the plug error text)
constexpr int save_chooser_title = 140;          // block 0
constexpr int error_not_saved = 2;               // block 3
constexpr double background_exponent_strong = 9; // above it a gradient is stored as kind 2

// Turns a null from the library into an exception that names the absent object, and otherwise
// returns the pointer, so calls can be chained. During a save the exception ends up in the catch
// of document_save.
template <class T> T *need(T *object, const char *what) {
    if (!object)
        throw std::runtime_error(std::string("QdlSceneWriter: missing ") + what);
    return object;
}

// Reads three ints and keeps the low 8 bits of each. Values from 0 to 255 pass unchanged; others
// wrap instead of being clamped, so 256 becomes 0 and -1 becomes 255.
CQdlColor colour_out(const int c[3]) {
    return CQdlColor{0, (std::uint8_t)(c[0] & 0xFF), (std::uint8_t)(c[1] & 0xFF),
                     (std::uint8_t)(c[2] & 0xFF)};
}
CQdlPoint point_out(const double p[3]) { return CQdlPoint{p[0], p[1], p[2]}; }

// Removes the last element until none is left.
template <class T> void empty(CQdlCollection<T> *collection) {
    while (collection->count() > 0)
        collection->remove(-1);
}

// A failed append throws here, so the callers can fill the new element without a check of their
// own.
template <class T> T *append(CQdlCollection<T> *collection) {
    return need(collection->append(-1), "new element");
}

} // namespace

QdlSceneWriter::QdlSceneWriter(CQdlMgr *mgr, CSceneDocument *doc)
    : manager(mgr), extension(nullptr), document(doc) {
    // Both pointers are checked before the extension is fetched, because that call already works
    // on the manager.
    if (!document)
        throw std::runtime_error("bd is NULL");
    if (!manager)
        throw std::runtime_error("qdl is NULL");
    extension = qdl_extension_of(manager);
}

// Copies the program's global state into the manager's objects, section by section, without
// touching a file. An exception from one section ends the whole pass. The collections are emptied
// before they are filled, so content already in the manager is replaced, not doubled.
void QdlSceneWriter::set_content() {
    ambient();
    fog();
    background();
    cameras();
    materials();
    lights();
    sun();
    document_settings_write(manager, extension, *document->text_converter);
    billboards();
    insertion();
    document_settings_write_parallel(extension, *document->text_converter);
}

void QdlSceneWriter::ambient() {
    need(manager->getAmbientLight(), "ambient light")->setColour(colour_out(ambient_colour));
}

void QdlSceneWriter::fog() {
    CQdlFog *d = need(manager->getFog(), "fog");
    // A scene without a fog record gets one from fog_reset first, so the document receives a full
    // set of fog values even if fog was never used.
    if (!fog_params())
        fog_reset(nullptr);
    const FogRecord *f = need(fog_params(), "fog record");
    d->setEnabled(f->enabled != 0);
    d->setColour(colour_out(f->colour));
    // The program's densities count to 255 and the document's are fractions: 255 is written as 1.0
    // and 51 as 0.2.
    d->setDensityUp(f->density_up / 255.0);
    d->setDensityHorizontal(f->density_level / 255.0);
    d->setDensityDown(f->density_down / 255.0);
    d->setVerticalSpread(f->vertical_spread);
    d->setNear(f->near_distance);
    d->setFar(f->far_distance);
    d->setTurbulence(f->turbulence);
}

void QdlSceneWriter::background() {
    CQdlBackground *d = need(manager->getBackground(), "background");
    const BackdropSettings &b = backdrop_settings;
    d->setRotation(b.rotation_angle);
    // With a picture the kind is 4 for a panorama, 5 for a mosaic and 3 otherwise; a panorama wins
    // if both marks are set. The return leaves the colours and the gradient values in the document
    // as they were.
    if (b.image) {
        d->setImage(document->text_converter->qdl_to_url(b.image_path));
        if (b.panorama) {
            d->setKind(4);
            d->setAngle(b.panorama_offset);
        } else {
            d->setKind(b.mosaic ? 5 : 3);
        }
        return;
    }
    d->setFirstColour(colour_out(b.colour_a));
    if (b.single_colour) {
        d->setKind(0);
        return;
    }
    // Without a picture, kind 0 is a single colour and 1 or 2 a gradient. An exponent of exactly 9
    // still gives 1, while 9.5 gives 2. The exponent itself is written too, so the kind does not
    // replace it.
    d->setKind(b.exponent > background_exponent_strong ? 2 : 1);
    d->setSecondColour(colour_out(b.colour_b));
    d->setExponent(b.exponent);
    d->setDirection(point_out(b.gradient_axis));
}

void QdlSceneWriter::cameras() {
    auto *collection = need(manager->getCameras(), "camera collection");
    empty(collection);
    const QdlTextConverter &converter = *document->text_converter;
    // The second bound keeps the loop inside the record array if the count should ever exceed its
    // size.
    for (int i = 0; i < camera_table.count && i < camera_table_size; ++i) {
        const CameraRecord &r = camera_table.records[i];
        CQdlCamera *d = append(collection);
        d->setName(converter.qdl_to_unicode(r.name));
        d->setEye(point_out(r.eye));
        d->setTarget(point_out(r.target));
        d->setRoll(r.roll);
        d->setFieldOfView(r.fov);
        // The focus values and flags are not part of the camera object proper; they go into its
        // extension, without which the save fails.
        CQdlCameraEx *x = need(d->getExtension(), "camera extension");
        x->setFlags((std::int32_t)r.flags);
        x->setFocusPoint(point_out(r.focus_point));
        x->setFocusMode(r.focus_mode);
        x->setInverseFocusDistance(r.inv_focus_distance);
        x->setFocusValue(r.blur);
    }
}

void QdlSceneWriter::materials() {
    auto *collection = need(manager->getMaterials(), "material collection");
    empty(collection);
    const QdlTextConverter &converter = *document->text_converter;
    for (int m = 0; m < materials_count(); ++m) {
        CQdlMaterial *d = append(collection);
        const char *name = material_name(m);
        d->setName(converter.qdl_to_unicode(name ? name : ""));
        CQdlShading *shading = need(d->getShading(), "shading");
        const char *shader = material_shader_file(m);
        // An empty or null shader name becomes an empty string directly and never reaches the
        // converter.
        shading->setShaderFile(shader && shader[0] ? converter.qdl_to_url(shader) : std::string());
        MaterialFlags flags = material_flags(m);
        // The senses are opposite: the program marks hidden and non-casting materials, while the
        // document stores visible and casting ones, hence the negations.
        d->setVisible(!(flags & material_flag_hidden));
        d->setCastsShadows(!(flags & material_flag_no_shadow));
        d->setSmoothingCosine(material_smooth_cos(m));
        d->setTextureScale(material_texture_scale(m));
        // The tree's nodes are made inside this shading object and only then set as its root. A
        // node that shading_write_node cannot express throws, so one such material stops the save,
        // and it does so before the output file is opened.
        shading->setRoot(shading_write_node(shading, material_tree(m), converter));
    }
}

void QdlSceneWriter::lights() {
    auto *collection = need(manager->getLights(), "light collection");
    empty(collection);
    const QdlTextConverter &converter = *document->text_converter;
    for (int i = 0; i < light_count && i < light_table_size; ++i) {
        const LightRecord &l = LightTable[i];
        // The sun has its own object in the document, filled by sun(). Skipping it means that a
        // light's position in the collection can differ from its LightTable index: with the sun at
        // 0, light 1 becomes element 0.
        if (l.kind == light_kind_sun)
            continue;
        // The kind and shadow mode are checked before the append, so a light that cannot be stored
        // leaves no half-filled element behind.
        int type = qdl_light_kind_to_document(l.kind);
        if (type < 0)
            throw std::runtime_error("QdlSceneWriter: a light kind outside the four");
        if (l.shadow_mode < 0 || l.shadow_mode > 2)
            throw std::runtime_error("QdlSceneWriter: a shadow mode outside 0..2");
        CQdlLight *d = append(collection);
        d->setName(converter.qdl_to_unicode(l.name));
        d->setType(type);
        d->setOn(l.flags & LIGHT_ON);
        // Passes the address of red as an array of three ints, so the other two components have to
        // follow red directly in LightRecord. Reordering those fields would write wrong colours
        // without any error.
        d->setColour(colour_out(&l.red));
        d->setPower(l.power);
        d->setFirstDistance(l.fade_start);
        d->setSecondDistance(l.fade_end);
        d->setPosition(point_out(l.position));
        d->setTarget(point_out(l.target));
        d->setConeAngle(l.half_angle);
        d->setConeValue(l.edge_softness);
        d->setShadowMode(l.shadow_mode);
        d->setFraction(l.shadow_density);
        d->setMapSize(l.shadow_buffer.size_mode);
        d->setBias(l.shadow_buffer.bias);
        d->setBouncePoints(l.flags & LIGHT_BOUNCE);
        d->setBounceValue(l.bounce_intensity);
        d->setQuality(l.bounce_quality);
    }
}

void QdlSceneWriter::sun() {
    CQdlSun *d = need(manager->getSun(), "sun");
    int i = sun_index();
    // A negative index means there is no sun light. The light's own values are then left alone,
    // while date, place, brightness and north are still written from the settings.
    if (i >= 0) {
        const LightRecord &l = LightTable[i];
        d->setOn(l.flags & LIGHT_ON);
        // The document keeps only yes or no for the sun, so shadow modes 1 and 2 both become true
        // and cannot be told apart after reading.
        d->setShadowMap(l.shadow_mode != 0);
        d->setFraction(l.shadow_density);
        d->setBouncePoints(l.flags & LIGHT_BOUNCE);
        d->setBounceValue(l.bounce_intensity);
        d->setQuality(l.bounce_quality);
    }
    CQdlDateTime *t = need(d->getDateTime(), "sun date");
    t->setMonth(sun_settings.month);
    t->setDay(sun_settings.day);
    t->setHour(sun_settings.hour);
    t->setMinute(sun_settings.minute);
    CQdlLocation *p = need(d->getLocation(), "sun place");
    p->setLatitude(sun_location.latitude);
    p->setLongitude(sun_location.longitude);
    p->setTimeZone(sun_location.time_zone);
    p->setDaylightSaving(sun_location.daylight_saving != 0);
    d->setBrightness(sun_settings.brightness);
    d->setNorth(sun_settings.north_angle);
}

void QdlSceneWriter::billboards() {
    auto *collection = need(extension->getBillboards(), "billboard collection");
    // Emptied here because tes_bb_mgr_save_all is given the collection to fill, and older elements
    // would otherwise stay beside the new ones.
    empty(collection);
    tes_bb_mgr_save_all(collection);
}

void QdlSceneWriter::insertion() {
    CQdlPhotoInsertion *d = need(extension->getPhotoInsertion(), "photo insertion");
    // An insertion that was never modified is stored only as not present; its points, mode and
    // flags are not written.
    if (!insertion_is_modified()) {
        d->setPresent(false);
        return;
    }
    d->setPresent(true);
    // The getters are handed room for three values, but only the first two are used for these
    // points. The line points below are written with all three coordinates.
    double p[3];
    for (int i = 0; i < 4; ++i) {
        insertion_get_point(i, p);
        d->setPoint(i, CQdlPair{p[0], p[1]});
    }
    for (int i = 0; i < 6; ++i) {
        insertion_get_point2(i, p);
        d->setReferencePoint(i, CQdlPair{p[0], p[1]});
    }
    const double *line[4] = {insertion_line_point_a(), insertion_line_point_b(), insertion_line_point_c(),
                             insertion_line_point_d()};
    for (int i = 0; i < 4; ++i)
        d->setLinePoint(i, point_out(line[i]));
    d->setMode(insertion_get_mode());
    d->setFlag1(insertion_get_flag1());
    d->setFlag0(insertion_get_flag0());
    d->setFlag2(insertion_get_flag2());
}

// Brackets the library's write with the feedback's begin and end, also when it throws.
namespace {
class WriteCall {
  public:
    // If begin throws, the object was never constructed and its destructor does not run, so end is
    // called only after a begin that returned.
    WriteCall(CTessarineFeedback *feedback, const char *name) : feedback(feedback) {
        feedback->begin(save_progress_title, name);
    }
    ~WriteCall() { feedback->end(); }
    WriteCall(const WriteCall &) = delete;
    WriteCall &operator=(const WriteCall &) = delete;

  private:
    CTessarineFeedback *feedback;
};
} // namespace

// All content is set before the stream is opened, so a scene that cannot be expressed throws while
// the file has not been touched. Failure is reported only by exception.
void QdlSceneBinder::write(const char *path) {
    QdlSceneWriter writer(manager, document);
    writer.set_content();
    CTesQdlFileStream stream(path, 1);
    int result;
    {
        // The inner block ends the progress display as soon as the library returns, before the
        // result is checked and the file is committed.
        WriteCall call(document->feedback, path_file_name(path));
        result = manager->write(&stream);
    }
    // Two signs of failure are checked, the library's result and the stream's own flag, since
    // either can be set without the other. Commit is not reached after a failed write.
    if (result != 0 || stream.writeFailed)
        throw std::runtime_error("QdlSceneBinder::write: the document could not be written");
    // The flag is tested again because the commit can set it as well.
    if (!stream.commit() || stream.writeFailed)
        throw std::runtime_error("QdlSceneBinder::write: the document could not be replaced");
}

// ---- Save and Save as ----

// Whether the file at path has no owner write bit.
static bool path_is_readonly(const std::string &path) {
    // The slash stays with the folder: "/docs/a" gives "/docs/", and "/a" gives "/" instead of an
    // empty string. A bare name is looked up in the current folder.
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    // Only a result of 1 counts as read-only; every other answer is taken as writable.
    return file_is_readonly(path_file_name(path), 0, folder.c_str()) == 1;
}

// One pass of the name question: false on a cancel.
static bool document_ask_path() {
    std::string proposed = path_file_name(scene_root->path);
    // The application folder holds shipped data and is never written to.
    if (!dirs_chdir_document())
        dirs_chdir(dirs_folders.default_output.volume, dirs_folders.default_output.path);
    char chosen[256] = "";
    int volume = -1;
    // A cancel returns before the path or the read-only mark is changed, so the document keeps its
    // old name.
    if (!dirs_choose_file_in(proposed.c_str(), save_chooser_title, &volume, chosen))
        return false;
    document_set_path(chosen);
    // Set for the name as it was chosen. document_save loops on this mark and asks again while it
    // is 1.
    scene_root->read_only = path_is_readonly(chosen) ? 1 : 0;
    return true;
}

bool document_choose_path() { return scene_root && document_ask_path(); }

static void show_error_text(int n) {
    msg_format_error(n);
    error_show(0);
}

// Returns true only when the file has been written and committed. Without a scene, while the
// document is busy, or after a cancel or an error, it returns false and leaves the modified mark
// alone.
bool document_save(int save_as) {
    if (!scene_root)
        return false;
    if (document_busy) {
        plat_beep();
        return false;
    }
    bool first = true;
    // A plain save of a writable document asks nothing. Save as forces only the first question;
    // after that, the loop repeats only while the chosen file is read-only. The way out is a
    // writable name or a cancel.
    while (scene_root->read_only == 1 || (first && save_as)) {
        first = false;
        if (!document_ask_path())
            return false;
    }
    try {
        // The name asked for may have taken the native extension: a read-only file there is
        // never replaced, though the atomic rename would not care about its mode.
        if (path_is_readonly(scene_root->path))
            throw std::runtime_error("document_save: the document file is read-only");
        QdlSceneBinder binder(scene_root, nullptr);
        binder.write(scene_root->path.c_str());
    } catch (...) {
        // Every failure, from an absent library object to a failed commit, ends in this one
        // message; the text of the exception is not shown.
        show_error_text(error_not_saved);
        return false;
    }
    // Reached only after write has returned normally, so the mark never claims a save that did not
    // happen.
    scene_root->modified = 0;
    menu_update_all();
    status_clear();
    return true;
}

// The edge pass switches the busy cursor on and leaves it on; the cursor the caller had comes
// back afterwards, so that an opened document does not leave the busy cursor on screen.
void scene_refresh_derived() {
    bool busy_before = ui_busy_forced();
    raycast_grid_free_on_reset();
    camera_select_current();
    sun_add(0);
    light_add_default();
    backdrop_prepare_render();
    backdrop_update_orientation();
    preview_size_from_mode(0, 0);
    // Bounds, shadow maps and smoothing edges follow in the same order as in rebuild_derived_state
    // of the undo code. They come after the sun and default light calls, so that the maps are
    // built for the final set of lights.
    scene_bounds_update();
    if (shadow_maps_enabled)
        light_build_all_shadow_maps();
    smoothing_build_edges();
    if (!busy_before && ui_busy_forced())
        ui_set_wait_cursor(0);
}

void scene_refresh_after_load() {
    scene_refresh_derived();
    // scene_refresh_derived does not build the octree, so a caller that uses it alone has to do
    // this itself.
    rayscene_octree_build();
    status_clear();
    // Shader names can be resolved only against a library, so the step is left out when no
    // families are loaded.
    if (shaderlib_has_families())
        matfile_resolve_shader_names();
    texture_refs_resolve();
    // Turned billboards stand elsewhere than the octree above knows them.
    if (tes_bb_mgr_any_uniface() && current_camera) {
        // Turning the billboards needs a view camera, hence the test for null above. The octree is
        // then built a second time, because it has to hold their new places.
        tes_bb_mgr_camera_moved(current_camera->eye, current_camera->target, nullptr);
        rayscene_octree_build();
    }
    // Started after the last octree build, so that the preview does not begin on a structure that
    // is about to be replaced.
    preview_restart(1);
    tool_default_after_load();
}
