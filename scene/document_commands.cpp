// The open, merge and settings import commands (see document_commands.h). No state.
#include "scene/document_commands.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "animation/anim_table.h"
#include "animation/pano_table.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "editors/camera_table.h"
#include "editors/light_table.h"
#include "editors/lights.h"
#include "jobs/parallel_view_set.h"
#include "jobs/view_object.h"
#include "library/billboard_manager.h"
#include "library/shaderlib.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "platform/message_box.h"
#include "preview/document_reset.h"
#include "scene/document_build.h"
#include "scene/document_openers.h"
#include "scene/document_read.h"
#include "scene/document_settings.h"
#include "scene/qdl_streams.h"
#include "scene/scene_document.h"

using namespace QnQdl;

namespace {

// Runs the commands that open a document or take settings from a second one. Each command first
// turns away when a document is busy, enters the start folder for the file chooser and lets the
// user pick a path and an opener. A settings document is read into a temporary manager whose
// materials are then matched to the scene's by name. Open with settings goes further: it empties
// the settings tables and fills them from that manager. Exceptions caught around the load are
// logged and become a plain failure.
constexpr int open_title = 143;         // block 0: the open dialog
constexpr int settings_title = 520;     // block 0: the dialog of the settings document
constexpr int read_progress_title = 69; // block 0
constexpr int error_not_read = 102;     // block 3

void show_error_text(int n) {
    msg_format_error(n);
    error_show(0);
}

// The document folder, or the application folder when it cannot be entered.
void enter_document_folder() {
    // The file chooser starts in the current folder, so this must run before opener_list_choose to
    // decide where the user begins.
    if (!dirs_chdir_document())
        dirs_chdir_app();
}

// The counts a failed open compares, to tell whether an opener left the scene half-filled.
struct ContentCounts {
    int vertices, faces, materials;
    bool operator==(const ContentCounts &) const = default;
};

// Without a scene the vertex and face counts are 0, so a count taken before a scene exists still
// compares with a later one.
ContentCounts content_counts() {
    return {scene_root ? scene_root->vertices.count : 0, scene_root ? scene_root->faces.count : 0,
            materials_count()};
}

} // namespace

// ---- the settings source -----------------------------------------------------------------------

QdlSettingsSource::QdlSettingsSource(CSceneDocument *scene, const char *path) : document(scene) {
    if (!document)
        throw std::runtime_error("QdlSettingsSource: bd is NULL");
    // The stream comes before the manager: a file that cannot be opened throws while there is
    // nothing yet to destroy.
    CTesQdlFileStream stream(path, 0);
    manager = CQdlMgr::newCQdlMgr(EVersionQDL5, document->feedback, &storage);
    if (!manager)
        throw std::runtime_error("QdlSettingsSource: Unable to create the document manager");
    int result;
    // The destructor does not run for an object whose constructor throws, so each failure from
    // here on must destroy the manager itself. The feedback is likewise ended on both paths, once
    // for its begin.
    try {
        document->feedback->begin(read_progress_title, path);
        result = manager->read(&stream);
        document->feedback->end();
    } catch (...) {
        document->feedback->end();
        manager->destroy();
        throw;
    }
    if (result != 0) {
        manager->destroy();
        throw std::runtime_error("QdlSettingsSource: the document could not be read");
    }
    materials = manager->getMaterials();
    if (!materials) {
        manager->destroy();
        throw std::runtime_error("QdlSettingsSource: no materials collection");
    }
}

// The body of a destructor runs before the members are destroyed, so the storage that the manager
// was given still exists while the manager goes.
QdlSettingsSource::~QdlSettingsSource() {
    if (manager)
        manager->destroy();
}

// ---- matching the materials --------------------------------------------------------------------

// Source material element takes the place of scene material m; its old tree is freed first. The
// flags are only added: what m had before is put back over the load's summary.
static void apply_source_material(int m, const CQdlMaterial *element, const QdlTextConverter &converter) {
    // The flags must be read before the load, which writes its own. The tree is freed here because
    // the load does not free it, and the pointer is cleared so that a throw from the load leaves
    // no pointer to freed memory.
    MaterialFlags kept = material_flags(m);
    proptree_free(material_tree(m));
    material_set_tree(m, nullptr);
    qdl_material_load(m, element, converter);
    material_set_flags(m, kept);
}

void settings_match_materials(QdlSettingsSource &source) {
    shaderlib_scan_folders();
    // Loading a material makes it the current one, so the user's selection is noted here and
    // selected again at the end.
    int remembered = material_current_index();
    const QdlTextConverter &converter = *source.document->text_converter;
    int count = materials_count();
    std::vector<char> done((std::size_t)count, 0);
    // The names are taken once before any load, because a load also writes the material's name;
    // the groups below are therefore formed from the names the scene had at the start.
    std::vector<std::string> names((std::size_t)count);
    for (int i = 0; i < count; ++i) {
        const char *name = material_name(i);
        names[(std::size_t)i] = converter.qdl_to_unicode(name ? name : "");
    }
    for (int i = 0; i < count; ++i) {
        // A whole group of equal names is handled at its first index. The search for targets can
        // start at i, since an earlier material of this name would have marked this one done.
        if (done[(std::size_t)i])
            continue;
        const std::string &n_name = names[(std::size_t)i];
        std::vector<const CQdlMaterial *> from;
        for (int s = 0; s < source.materials->count(); ++s) {
            const CQdlMaterial *element = source.materials->get(s);
            if (element && element->getName() == n_name)
                from.push_back(element);
        }
        std::vector<int> to;
        for (int k = i; k < count; ++k)
            if (names[(std::size_t)k] == n_name)
                to.push_back(k);
        // Example with scene materials A, B, A: one source A goes to indices 0 and 2; sources A1
        // and A2 of that name go to 0 and 2 in order; a third would be left unused. With three
        // scene materials A and two sources, neither branch runs and the three stay as they are,
        // as they do with no source at all.
        std::size_t j = from.size(), n = to.size();
        if (j == 1) {
            for (int m : to)
                apply_source_material(m, from[0], converter);
        } else if (j >= n && j >= 2) {
            for (std::size_t k = 0; k < n; ++k) {
                if (k >= j || !from[k])
                    throw std::runtime_error("Property not found");
                apply_source_material(to[k], from[k], converter);
            }
        }
        for (int m : to)
            done[(std::size_t)m] = 1;
    }
    material_select(remembered);
}

// ---- the commands ------------------------------------------------------------------------------

void document_open_command() {
    if (document_busy) {
        plat_beep();
        return;
    }
    // The load question is put before the chooser, and the action below carries flag 1 to say so;
    // an opener that honours the flag does not ask again.
    if (!document_load_confirm(true))
        return;
    enter_document_folder();
    OpenerChoice choice;
    try {
        choice = opener_list_choose(document_openers, open_title);
    } catch (const OpenerChoiceCancelled &) {
        return;
    }
    // A failed open resets the document only when the scene changed since the command began:
    // an opener that read nothing leaves the user's scene as it was.
    ContentCounts before = content_counts();
    // A throw is turned into the same result as no opener accepting the path, so both reach the
    // one message below. A result of failed shows nothing here, because the opener has already
    // reported it.
    int result;
    try {
        result = choice.opener->open(choice.path.c_str(), Quenor::CDocumentAction(1, 1), -1);
    } catch (const std::exception &e) {
        error_log_printf("Exception : %s\n", e.what());
        result = Quenor::open_result_none;
    } catch (...) {
        result = Quenor::open_result_none;
    }
    if (result == Quenor::open_result_none) {
        if (!(content_counts() == before))
            preview_reset_for_document();
        show_error_text(error_not_read);
    }
}

int document_import_settings_command() {
    if (document_busy) {
        plat_beep();
        return 0;
    }
    enter_document_folder();
    std::string path;
    try {
        path = opener_list_choose(qdl_document_openers, open_title).path;
    } catch (const OpenerChoiceCancelled &) {
        return 0;
    } catch (const std::exception &e) {
        plat_beep();
        error_log_printf("Exception : %s\n", e.what());
        return 0;
    }
    try {
        // The source lives to the end of the try block, so its manager and materials stay valid
        // through the matching and are destroyed on success and on a throw alike.
        QdlSettingsSource source(scene_root, path.c_str());
        settings_match_materials(source);
        scene_refresh_after_load();
    } catch (const std::exception &e) {
        // A wrong or broken file must not look like a success.
        plat_beep();
        error_log_printf("Exception : %s\n", e.what());
        return 0;
    }
    return 1;
}

// Every table that the settings document fills again, emptied.
static void settings_tables_empty() {
    // The loader adds cameras and lights to what the tables hold, so those brought by the geometry
    // document must go first or they would stay beside the new ones.
    camera_table.count = 0;
    light_count = 0;
    light_clear_current();
    pano_reset();
    anim_free_all();
    view_objects_clear();
    // Going from the last index down keeps the indices still to visit valid, even when a removal
    // moves later entries forward.
    for (int i = parallel_view_count() - 1; i >= 0; --i)
        parallel_view_remove(i);
}

int document_open_with_settings_command() {
    if (document_busy) {
        plat_beep();
        return 0;
    }
    enter_document_folder();
    OpenerChoice geometry;
    std::string settings_path;
    // Both files are chosen before anything is opened, so cancelling either chooser leaves the
    // scene untouched.
    try {
        geometry = opener_list_choose(document_openers, open_title);
        settings_path = opener_list_choose(qdl_document_openers, settings_title).path;
    } catch (const OpenerChoiceCancelled &) {
        return 0;
    }
    try {
        // The flags hold only the settings bit. The asked bit is clear, so the load question is
        // left to the opener, and a refusal comes back as a result other than opened.
        int result = geometry.opener->open(geometry.path.c_str(),
                                           Quenor::CDocumentAction(1, Quenor::action_flag_settings), -1);
        if (result == Quenor::open_result_none)
            throw std::runtime_error("document_open_with_settings_command: no opener took the document");
        // Failed (and reported) or declined: the user did not get this scene, so nothing of it is
        // emptied or replaced.
        if (result != Quenor::open_result_opened)
            return 0;
        QdlSettingsSource source(scene_root, settings_path.c_str());
        settings_tables_empty();
        settings_match_materials(source);
        // With merge false the loader also takes the ambient colour, fog, background and sun,
        // which a merge would skip. Its constructor throws without an extension interface, so the
        // extension can be used below without a test.
        QdlSceneLoader loader(source.manager, scene_root, false);
        loader.settings();
        tes_bb_mgr_import_all(loader.extension->getBillboards());
        scene_refresh_after_load();
    } catch (const std::exception &e) {
        error_log_printf("Exception : %s\n", e.what());
        // By now the scene may hold the new geometry with emptied or half-filled settings, so it
        // is reset rather than left mixed.
        preview_reset_for_document();
        return 0;
    }
    return 1;
}
