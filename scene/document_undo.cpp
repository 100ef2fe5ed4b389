// Taking back a failed document build (see document_undo.h). State: the snapshot of one open.
#include "scene/document_undo.h"

#include <cstring>
#include <vector>

#include "animation/anim_table.h"
#include "animation/pano_table.h"
#include "animation/sun.h"
#include "app/commands.h"
#include "app/draw.h"
#include "core/box.h"
#include "core/dirs.h"
#include "core/paged_array.h"
#include "editors/camera_table.h"
#include "editors/light_table.h"
#include "editors/lights.h"
#include "jobs/parallel_view_set.h"
#include "jobs/rendering_parameter.h"
#include "jobs/view_object.h"
#include "materials/custom_picker.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "materials/shader_file.h"
#include "preview/preview_control.h"
#include "render/backdrop.h"
#include "render/fog.h"
#include "render/rayscene.h"
#include "render/render_still.h"
#include "render/shade.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

// Holds what a scene looked like before a document build and puts it back when the build fails.
// The constructor fills one DocumentUndoState through the snapshot functions, and restore hands
// that same state to the restore functions in a fixed order before it rebuilds derived data on
// request. Tables that a build only lengthens are mostly kept as a count and cut back to it, while
// values that a build may overwrite are copied whole. Nearly everything read and written here is
// global state, so the snapshot has to be taken before the build touches any of it.
struct DocumentUndoState {
    // geometry
    int vertices = 0, faces = 0, face_list_blocks = 0;
    // materials: the count, the current one, and what face registration adds to the old ones
    int materials = 0, current_material = -1;
    // Both vectors run parallel to the material table: element i belongs to material i, and each
    // has exactly as many elements as the materials count above.
    std::vector<int> use_counts;
    std::vector<Box3d> boxes;
    // This, the modified mark and the three geometry counts stay 0 when there was no scene root at
    // the time of the snapshot.
    std::int32_t read_material_start = 0;
    unsigned char modified = 0;
    // cameras and lights
    CameraTable cameras;
    // The pointer and the record behind it are kept separately. The pointer alone would select the
    // old camera again but keep whatever the build had written into it.
    CameraRecord *view_camera = nullptr;
    CameraRecord view_camera_value;
    int lights = 0, current_light_index = -1;
    LightRecord *current_light = nullptr;
    std::vector<LightRecord> light_records; // only for a build that does not merge
    // global settings
    bool had_fog = false;
    // Holds meaningful values only when had_fog is true; otherwise it is a default record that
    // restore_settings does not use.
    FogRecord fog;
    BackdropSettings backdrop;
    SunSettings sun;
    Location location;
    int ambient[3] = {0, 0, 0};
    int options[3] = {0, 0, 0};
    int reflections = 0, refractions = 0;
    StillRenderSettings still;
    PanoRenderSettings pano_settings;
    AnimRenderSettings anim_settings;
    ViewObjectParameter view_parameter;
    HeliodonParameter heliodon;
    tes_parallel_view_param parallel_parameter;
    FolderRef document_folder;
    // appended tables
    std::vector<PanoramaNode> nodes;
    std::vector<PanoramaLink> links;
    // Counts are enough for these two, because restoring them only removes entries from the end.
    int animations = 0, object_views = 0;
    std::vector<ParallelView> parallel_views;
    int parallel_current = -1;
};

namespace {

// Covers only what face registration changes in materials that already exist. Added materials need
// no copy, since restore_materials deletes every index from the saved count up.
void snapshot_materials(DocumentUndoState &s) {
    s.materials = materials_count();
    s.current_material = material_current_index();
    for (int i = 0; i < s.materials; ++i) {
        s.use_counts.push_back(material_use_count(i));
        s.boxes.push_back(*material_bbox(i));
    }
}

void snapshot_tables(DocumentUndoState &s) {
    s.cameras = camera_table;
    s.view_camera = current_camera;
    if (current_camera)
        s.view_camera_value = *current_camera;
    // The count, index and pointer belong together and are put back together. The pointer is
    // stored as it is, so it depends on LightTable staying where it is between snapshot and
    // restore.
    s.lights = light_count;
    s.current_light_index = current_light_index;
    s.current_light = current_light;
    if (s.materials == 0) // a build into a scene without materials overwrites the light table
        s.light_records.assign(LightTable, LightTable + light_count);
    // Nodes and links are copied in full, not just counted, because restore_tables can shorten
    // these lists only by resetting them and adding the old entries again.
    int count = 0;
    const PanoramaNode *nodes = pano_nodes_get(&count);
    s.nodes.assign(nodes, nodes + count);
    const PanoramaLink *links = pano_links_get(&count);
    s.links.assign(links, links + count);
    s.animations = anim_count;
    s.object_views = view_objects_count();
    for (int i = 0; i < parallel_view_count(); ++i)
        s.parallel_views.push_back(parallel_view_at(i));
    s.parallel_current = parallel_view_current_index();
}

void snapshot_settings(DocumentUndoState &s) {
    // A scene may have no fog record yet, so the flag remembers whether there was one to copy.
    s.had_fog = fog_params() != nullptr;
    if (s.had_fog)
        s.fog = *fog_params();
    s.backdrop = backdrop_settings;
    s.sun = sun_settings;
    s.location = sun_location;
    std::memcpy(s.ambient, ambient_colour, sizeof s.ambient);
    std::memcpy(s.options, preview_options, sizeof s.options);
    s.reflections = render_option_reflections;
    s.refractions = render_option_refractions;
    s.still = still_settings;
    s.pano_settings = pano_render_settings;
    s.anim_settings = anim_render_settings;
    s.view_parameter = view_object_parameter;
    s.heliodon = heliodon_parameter;
    s.parallel_parameter = parallel_view_set_parameter();
    s.document_folder = dirs_folders.document;
}

// Pops records beyond count; pages beyond the new end keep no records, so that iterators do not
// walk into them.
void pop_to(PagedArray *array, int count, int bytes) {
    // Pops one record at a time, so 120 records with a count of 100 give 20 pops. An array that is
    // already at or below the count loses nothing.
    while (array->count > count)
        paged_array_pop(array, bytes);
    // The last reference is read only when a record remains. For an emptied array -1 makes the
    // loop below start at page 0, so every page is marked as unused. The pages themselves stay in
    // the array.
    int last_page = array->count > 0 ? paged_ref_page(array->last) : -1;
    for (int p = last_page + 1; p < array->page_count; ++p)
        array->pages[p]->bytes_used = 0;
}

// If the root came into being only after the snapshot, the saved counts are still 0 and the three
// arrays are emptied. Without a root there is nothing to cut.
void restore_geometry(const DocumentUndoState &s) {
    if (!scene_root)
        return;
    pop_to(&scene_root->faces, s.faces, scene_face_bytes);
    pop_to(&scene_root->vertices, s.vertices, scene_vertex_bytes);
    pop_to(&scene_root->face_list_blocks, s.face_list_blocks, face_list_block_bytes);
    scene_root->read_material_start = s.read_material_start;
    scene_root->modified = s.modified;
}

// Whether a record below end, or a spare, still holds the pointer.
template <class T> bool material_field_held(T *Material::*field, T *pointer, int end) {
    // The end is exclusive, so a caller that passes its own index does not find itself. Taking the
    // field as a member pointer lets one search serve trees, descriptions and pickers.
    for (int k = 0; k < end; ++k)
        if (material_table.records[k].*field == pointer)
            return true;
    for (const Material &spare : material_table.spares)
        if (spare.*field == pointer)
            return true;
    return false;
}

// The added materials are removed from the last one down; a tree, description or picker is
// freed by the last record that holds it.
void restore_materials(const DocumentUndoState &s) {
    // Example: 3 materials were saved, 5 exist, and 3 and 4 share a tree. At i = 4 record 3 still
    // holds the tree, so it is kept; at i = 3 no lower record or spare holds it, so it is freed
    // exactly once. Going upwards would break this, since only records below i are searched.
    for (int i = materials_count() - 1; i >= s.materials; --i) {
        Material &m = material_table.records[i];
        if (m.tree && !material_field_held(&Material::tree, m.tree, i))
            proptree_free(m.tree);
        if (m.shader_desc && !material_field_held(&Material::shader_desc, m.shader_desc, i))
            shader_desc_free(m.shader_desc);
        if (m.picker && !material_field_held(&Material::picker, m.picker, i))
            cpk_free(m.picker);
        // The pointers are cleared before the removal, so that material_remove cannot meet one
        // that was just freed or that still belongs to a lower record.
        m.tree = nullptr, m.shader_desc = nullptr, m.picker = nullptr;
        material_remove(i);
    }
    // The second bound matters if fewer materials are left than were saved; without it the calls
    // would go past the end of the table.
    for (int i = 0; i < s.materials && i < materials_count(); ++i) {
        material_set_use_count(i, s.use_counts[(std::size_t)i]);
        *material_bbox(i) = s.boxes[(std::size_t)i];
    }
    // Selected last, when the table has its old length again and the saved index refers to the
    // same material as before.
    material_select(s.current_material);
}

void restore_tables(const DocumentUndoState &s) {
    // The table goes back before the view camera's record is written through its pointer. Both
    // copies date from the same moment, so they agree if the pointer leads into the table.
    camera_table = s.cameras;
    current_camera = s.view_camera;
    if (current_camera)
        *current_camera = s.view_camera_value;
    // Has to run while light_count still holds the build's number: once it is set to the saved
    // count below, the added lights could no longer be found.
    for (int i = s.lights; i < light_count; ++i)
        LightTable[i] = LightRecord(); // frees what the added light built
    for (std::size_t i = 0; i < s.light_records.size(); ++i)
        LightTable[i] = s.light_records[i];
    light_count = s.lights;
    current_light_index = s.current_light_index;
    current_light = s.current_light;
    // Equal counts mean the build added nothing, and the lists are left alone. With 4 nodes saved
    // and 6 present, both lists are reset and refilled from the copies, links included, even if
    // only the nodes grew.
    int nodes = 0, links = 0;
    pano_nodes_get(&nodes);
    pano_links_get(&links);
    if (nodes != (int)s.nodes.size() || links != (int)s.links.size()) { // a build only appends
        pano_reset();
        for (const PanoramaNode &n : s.nodes)
            pano_node_add(&n);
        for (const PanoramaLink &l : s.links)
            pano_link_add(&l);
    }
    while (anim_count > s.animations) {
        // Lowering the count first gives the index of the last animation. Its path and keys are
        // freed, and the blank record then leaves no stale pointers in the slot.
        Animation &a = anim_table[--anim_count];
        anim_path_free(&a.path);
        delete[] a.keys;
        a = Animation{};
    }
    // Removal runs from the end, so the indices still to be visited do not shift.
    for (int i = view_objects_count() - 1; i >= s.object_views; --i)
        view_objects_remove(i);
}

void restore_parallel_views(const DocumentUndoState &s) {
    if (parallel_view_count() == (int)s.parallel_views.size()) { // a build only appends
        parallel_view_set_parameter() = s.parallel_parameter;
        return;
    }
    parallel_view_reset();
    for (const ParallelView &v : s.parallel_views)
        parallel_view_append(v);
    if (s.parallel_current >= 0 && parallel_view_count() > 0)
        parallel_view_current();
    // Written after the list has been rebuilt, so that nothing the calls above do to the
    // parameters remains.
    parallel_view_set_parameter() = s.parallel_parameter;
}

void restore_settings(const DocumentUndoState &s) {
    if (s.had_fog && fog_params())
        *fog_params() = s.fog;
    // Compared before the assignment, which makes the two paths equal. The picture is loaded again
    // only if the path differed and the restored settings use a picture.
    bool picture_changed = std::strcmp(backdrop_settings.image_path, s.backdrop.image_path) != 0;
    backdrop_settings = s.backdrop;
    if (picture_changed && backdrop_settings.image)
        backdrop_load_image();
    sun_settings = s.sun;
    sun_location = s.location;
    std::memcpy(ambient_colour, s.ambient, sizeof s.ambient);
    std::memcpy(preview_options, s.options, sizeof s.options);
    render_option_reflections = s.reflections;
    render_option_refractions = s.refractions;
    still_settings = s.still;
    pano_render_settings = s.pano_settings;
    anim_render_settings = s.anim_settings;
    view_object_parameter = s.view_parameter;
    heliodon_parameter = s.heliodon;
    dirs_folders.document = s.document_folder;
}

// The bounds, shadow maps, smoothing edges and octree of the restored scene, as the build left
// them for the merged one; the cursor the caller had comes back.
void rebuild_derived_state() {
    // Remembered because building the smoothing edges turns the busy cursor on and leaves it on.
    // It is switched off below only if it was off on entry.
    bool busy_before = ui_busy_forced();
    scene_bounds_update();
    if (shadow_maps_enabled)
        light_build_all_shadow_maps();
    smoothing_build_edges();
    rayscene_octree_build();
    if (!busy_before && ui_busy_forced())
        ui_set_wait_cursor(0);
    preview_restart(0);
}

} // namespace

DocumentUndo::DocumentUndo() : state(new DocumentUndoState) {
    DocumentUndoState &s = *state;
    if (scene_root) {
        s.vertices = scene_root->vertices.count;
        s.faces = scene_root->faces.count;
        s.face_list_blocks = scene_root->face_list_blocks.count;
        s.read_material_start = scene_root->read_material_start;
        s.modified = scene_root->modified;
    }
    snapshot_materials(s);
    snapshot_tables(s);
    snapshot_settings(s);
}

// Defined here and not in the header, because unique_ptr needs the complete DocumentUndoState to
// delete it.
DocumentUndo::~DocumentUndo() = default;

// Each step runs on its own, so that one that cannot finish (lack of memory) leaves the others to
// do their part.
void DocumentUndo::restore(bool rebuild) noexcept {
    const DocumentUndoState &s = *state;
    void (*const steps[])(const DocumentUndoState &) = {restore_geometry, restore_materials, restore_tables,
                                                        restore_parallel_views, restore_settings};
    for (auto step : steps) {
        // The function is noexcept, so an exception that got past this block would end the
        // program.
        try {
            step(s);
        } catch (...) {
        }
    }
    // Comes after all the steps, since it computes from the restored geometry, materials and
    // lights. It runs even when one of the steps failed.
    if (rebuild) {
        try {
            rebuild_derived_state();
        } catch (...) {
        }
    }
}
