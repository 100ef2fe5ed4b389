// Reading a scene document (see document_read.h). State: none of the module's own; each storage
// keeps its skip list and bases, each feedback its progress record.
#include "scene/document_read.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "app/app.h"
#include "app/draw.h"
#include "app/menu.h"
#include "app/menu_rules.h"
#include "app/prefs_window.h"
#include "app/progress.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "app/timers.h"
#include "app/tools_panels.h"
#include "app/winproc.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/msg.h"
#include "core/paths.h"
#include "core/triangulate.h"
#include "core/utf8.h"
#include "materials/material_table.h"
#include "materials/matlist.h"
#include "materials/texture_search.h"
#include "preview/document_reset.h"
#include "preview/preview_control.h"
#include "render/raycast.h"
#include "render/rayscene.h"
#include "scene/document_build.h"
#include "scene/document_openers.h"
#include "scene/document_undo.h"
#include "scene/geometry.h"
#include "scene/qdl_streams.h"
#include "scene/scene_document.h"

// Coordinates at or beyond this bound mark a vertex the document leaves out.
constexpr double vertex_coordinate_bound = 1e30;
// The highest material number a face can carry; registration brings it down to the last one.
constexpr int face_material_highest = 0xFFFE;
constexpr int progress_pump_every = 6; // progress calls between two pumped messages

// ---- feedback ----

void CTessarineFeedback::log(const char *text) { error_log_append(text); }

bool CTessarineFeedback::progress(int current, int total) {
    if (!progress_shown) {
        progress_open(title_message, name.c_str());
        progress_bar_init(0, total, -1, 0);
        ui_set_wait_cursor(1);
        progress_abort = 0;
        last_value = 0;
        calls = 0;
        progress_shown = 1;
    }
    if (current != last_value) {
        progress_advance(0, current - last_value);
        last_value = current;
    }
    if (++calls >= progress_pump_every) {
        ScopedValue nested(&app_nested_pump, 1);
        pump_message();
        timer_run_due();
        ui_idle_hook();
        calls = 0;
    }
    return !progress_abort;
}

void CTessarineFeedback::begin(int message, const char *text) {
    title_message = message;
    name = text ? text : "";
    if (!commands_saved) {
        cmd_enabled_push();
        menu_modal_state();
        commands_saved = true;
    }
}

void CTessarineFeedback::end() {
    if (progress_shown) {
        progress_close();
        ui_set_wait_cursor(0);
        progress_shown = 0;
    }
    if (commands_saved) {
        cmd_enabled_pop();
        commands_saved = false;
    }
}

// Brackets one library call with begin and end, also when the call throws.
class FeedbackCall {
  public:
    FeedbackCall(CTessarineFeedback *feedback, int message, const char *name) : feedback(feedback) {
        feedback->begin(message, name);
    }
    ~FeedbackCall() { feedback->end(); }
    FeedbackCall(const FeedbackCall &) = delete;
    FeedbackCall &operator=(const FeedbackCall &) = delete;

  private:
    CTessarineFeedback *feedback;
};

// ---- storage ----

CTessarineStorage::CTessarineStorage(CSceneDocument *doc)
    : document(doc), vertex_base(doc ? doc->vertices.count : 0), material_base(materials_count()) {}

CTessarineStorage::~CTessarineStorage() { delete[] skipped; }

int CTessarineStorage::vertices_added() const { return document->vertices.count - vertex_base; }

bool CTessarineStorage::add_vertex(const double position[3], int index) {
    try {
        bool inside = true;
        for (int k = 0; k < 3; ++k) // a NaN fails both tests and is left out too
            inside =
                inside && position[k] > -vertex_coordinate_bound && position[k] < vertex_coordinate_bound;
        if (inside) {
            scene_vertex_append(position);
            return true;
        }
        if (skip_count == skip_capacity) {
            int capacity = skip_capacity ? skip_capacity * 2 : 1;
            int *grown = new int[(std::size_t)capacity];
            if (skip_count)
                std::memcpy(grown, skipped, sizeof(int) * (std::size_t)skip_count);
            delete[] skipped;
            skipped = grown;
            skip_capacity = capacity;
        }
        skipped[skip_count++] = index;
        return true;
    } catch (...) {
        return false;
    }
}

int CTessarineStorage::map_index(int b) {
    if (!all_valid)
        return 0;
    const int *end = skipped + skip_count;
    const int *below = std::lower_bound((const int *)skipped, end, b);
    if (below != end && *below == b) {
        all_valid = 0;
        return 0;
    }
    return b - (int)(below - skipped);
}

// Maps a contour's document indices to local numbers. False when the face must be dropped: an
// index was skipped, or names no vertex of this read (the library checks its own range, the
// mapping has none). -1 stays none.
bool CTessarineStorage::map_contour(const int *indices, int n, int *local_out) {
    int added = vertices_added();
    for (int i = 0; i < n; ++i) {
        if (indices[i] == -1) {
            local_out[i] = -1;
            continue;
        }
        int local = map_index(indices[i]);
        if (!all_valid || indices[i] < 0 || local < 0 || local >= added)
            return false;
        local_out[i] = local;
    }
    return true;
}

void CTessarineStorage::create_face(const int scene_vertices[3], int material, bool smooth) {
    PagedRef refs[3];
    for (int k = 0; k < 3; ++k)
        refs[k] = scene_vertices[k] < 0 ? paged_ref_none_value : scene_vertex_ref_of(scene_vertices[k]);
    long number = (long)material_base + material;
    // The face keeps 16 bits: a number beyond them would wrap to a small, wrong material.
    if (number < 0 || number > face_material_highest)
        number = face_material_highest;
    scene_face_create(refs, (std::uint16_t)number, smooth);
}

// Triangulates the contours (local numbers run through them in order) at the positions of the
// scene vertices the face will use, and creates a face for every triangle reported.
void CTessarineStorage::triangulate_contours(int contour_count, const int *counts, const int *mapped,
                                             int total, int material, bool smooth) {
    std::vector<double> positions((std::size_t)total * 3);
    for (int k = 0; k < total; ++k) {
        if (mapped[k] < 0)
            return; // a polygon corner without a vertex cannot be placed
        auto *v = (const SceneVertex *)scene_vertex_at(vertex_base + mapped[k]).address;
        if (!v)
            return;
        std::memcpy(&positions[(std::size_t)k * 3], v->position, sizeof v->position);
    }
    std::vector<PolyContour> contours((std::size_t)contour_count);
    int local = 0;
    for (int c = 0; c < contour_count; ++c) {
        contours[(std::size_t)c].count = counts[c];
        contours[(std::size_t)c].indices =
            (int *)mem_alloc(sizeof(int) * (std::size_t)std::max(counts[c], 1));
        for (int i = 0; i < counts[c]; ++i)
            contours[(std::size_t)c].indices[i] = local++;
    }
    int capacity = contour_count == 1 ? counts[0] : poly_triangle_count(contour_count, contours.data());
    std::vector<int> triangles((std::size_t)std::max(capacity, 1) * 3);
    int cc = contour_count;
    int made = poly_triangulate(&cc, contours.data(), positions.data(), total, triangles.data(),
                                std::max(capacity, 0));
    for (int t = 0; t < made; ++t) {
        int scene_vertices[3];
        for (int k = 0; k < 3; ++k)
            scene_vertices[k] = vertex_base + mapped[triangles[(std::size_t)t * 3 + (std::size_t)k]];
        create_face(scene_vertices, material, smooth);
    }
}

void CTessarineStorage::add_face_checked(QnQdl::CQdlFace *face) {
    int material = face->getMaterial();
    bool smooth = face->getSmoothed();
    std::vector<int> indices;
    std::vector<int> counts;
    int n = face->vertexCount();
    for (int i = 0; i < n; ++i)
        indices.push_back(face->vertex(i));
    counts.push_back(n);
    for (int h = 0; h < face->holeCount(); ++h) {
        const QnQdl::CQdlContour *hole = face->hole(h);
        if (!hole)
            throw std::runtime_error("CTessarineStorage::add_face: missing hole");
        for (int i = 0; i < hole->count(); ++i)
            indices.push_back(hole->get(i));
        counts.push_back(hole->count());
    }
    bool holes = counts.size() > 1;
    if (!holes && n < 3)
        return;
    std::vector<int> mapped(indices.size());
    if (!map_contour(indices.data(), (int)indices.size(), mapped.data()))
        return;
    if (!holes && n == 3) {
        int scene_vertices[3];
        for (int k = 0; k < 3; ++k)
            scene_vertices[k] = mapped[(std::size_t)k] < 0 ? -1 : vertex_base + mapped[(std::size_t)k];
        create_face(scene_vertices, material, smooth);
        return;
    }
    triangulate_contours((int)counts.size(), counts.data(), mapped.data(), (int)indices.size(), material,
                         smooth);
}

bool CTessarineStorage::add_face(QnQdl::CQdlFace *face) {
    bool ok = true;
    try {
        add_face_checked(face);
    } catch (...) {
        ok = false;
    }
    all_valid = 1;
    return ok;
}

int CTessarineStorage::vertex_count() { return document->vertices.count; }

bool CTessarineStorage::get_vertex(double position[3], int vertex) {
    try {
        if (vertex < 0 || vertex >= document->vertices.count)
            return false;
        auto *v = (const SceneVertex *)scene_vertex_at(vertex).address;
        if (!v)
            return false;
        std::memcpy(position, v->position, sizeof v->position);
        return true;
    } catch (...) {
        return false;
    }
}

int CTessarineStorage::face_count() { return document->faces.count; }

bool CTessarineStorage::get_face(QnQdl::CQdlFace *face, int face_index) {
    try {
        if (face_index < 0 || face_index >= document->faces.count)
            return false;
        auto *f = (const SceneFace *)paged_array_face_cursor(&document->faces, face_index).address;
        if (!f)
            return false;
        if (f->flags & face_flag_smoothed)
            face->setSmoothed(true);
        face->setMaterial(f->material);
        for (PagedRef ref : f->vertices)
            face->appendVertex(scene_vertex_index_of(ref));
        return true;
    } catch (...) {
        return false;
    }
}

// ---- binder and loader ----

static QnQdl::CQdlMgrEx *extension_of(QnQdl::CQdlMgr *manager) {
    QnQdl::CQdlMgrEx *extension = manager ? manager->getExtension(3) : nullptr;
    if (!extension)
        throw std::runtime_error("Unable to get CQdlMgrEx object");
    return extension;
}

static QnQdl::CQdlMgr *manager_or_root(CSceneDocument *doc, QnQdl::CQdlMgr *mgr) {
    if (mgr || !doc || !doc->document_manager)
        return mgr;
    return doc->document_manager->manager;
}

QdlSceneBinder::QdlSceneBinder(CSceneDocument *doc, QnQdl::CQdlMgr *mgr)
    : document(doc), manager(manager_or_root(doc, mgr)), extension(extension_of(manager)),
      first_face(doc ? doc->faces.count : 0) {}

void QdlSceneBinder::read(const char *path) {
    CTesQdlFileStream stream(path, 0);
    int result;
    {
        FeedbackCall call(document->feedback, 69, path);
        result = manager->read(&stream);
    }
    if (result != 0)
        throw std::runtime_error("QdlSceneBinder::read: the document could not be read");
    dirs_set_document(0, document_folder_of(path).c_str());
    build(true);
}

// ---- the open road ----

static void show_error_text(int n) {
    msg_format_error(n);
    error_show(0);
}

// Whether the file at path has no owner write bit.
static bool path_is_readonly(const std::string &path) {
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    return file_is_readonly(path_file_name(path), 0, folder.c_str()) == 1;
}

int tes_qdl_opener::open(const char *path, const Quenor::IDocumentAction &action, int /*mode*/) {
    bool had_faces = scene_has_faces();
    if (action.kind() != 1)
        return Quenor::open_result_failed;
    if (!(action.flags() & Quenor::action_flag_asked) && !document_load_confirm(true))
        return Quenor::open_result_failed;
    bool had_content = had_faces || materials_count() > 0;
    const QnQdl::CQdlFileType *native = QnQdl::CQdlMgr::getFileTypeList()[0];
    if (!path_ends_with_nocase(path, native->getExtension()))
        show_error_text(165);

    CTessarineStorage storage(scene_root);
    QnQdl::CQdlMgr *manager = QnQdl::CQdlMgr::newCQdlMgr(QnQdl::EVersionQDL5, scene_root->feedback, &storage);
    if (!manager)
        throw std::runtime_error("tes_qdl_opener::open: Unable to create the document manager");
    ScopedValue busy(&document_busy, 1);
    // What a failed merge gives back: the scene as it is now, whatever step fails.
    DocumentUndo undo;
    bool build_started = false;
    try {
        QdlSceneBinder binder(scene_root, manager);
        scene_modified_suspend();
        texture_ref_reset();
        CTesQdlFileStream stream(path, 0);
        int result;
        {
            FeedbackCall call(scene_root->feedback, 69, path);
            result = manager->read(&stream);
        }
        if (result != 0)
            throw std::runtime_error("tes_qdl_opener::open: the document could not be read");
        // A damaged record is refused while only the read's own faces and vertices were added,
        // so that a failed merge takes them back and leaves the user's scene as it was.
        binder.check();
        dirs_set_document(0, document_folder_of(path).c_str());
        build_started = true;
        binder.build(!(action.flags() & Quenor::action_flag_settings));
        scene_modified_resume();
        if (scene_root->path.empty())
            document_set_path(path);
        // The file's own read-only test counts too: Save must not replace a read-only file.
        scene_root->read_only = had_faces || path_is_readonly(path) ? 1 : 0;
    } catch (...) {
        manager->destroy();
        scene_modified_resume();
        if (had_content)
            undo.restore(build_started);
        else
            preview_reset_for_document();
        show_error_text(102);
        return Quenor::open_result_failed;
    }
    manager->destroy();
    return Quenor::open_result_opened;
}
