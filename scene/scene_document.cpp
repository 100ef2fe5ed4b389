// The scene root (see scene_document.h). State: the global scene_root pointer. Pools must have
// no pages left when they go, so every array gives its pages back before its pool is closed.
#include "scene/scene_document.h"

#include <cstring>
#include <exception>

#include "core/errors.h"
#include "app/alert.h"
#include "app/app_version.h"
#include "library/billboard_manager.h"
#include "core/memory.h"
#include "core/paths.h"
#include "core/dirs.h"
#include "editors/cameras.h"
#include "editors/light_table.h"
#include "materials/material_table.h"
#include "platform/qdl/qdl.h"
#include "preview/preview_window.h"
#include "scene/document_read.h"
#include "platform/message_box.h"

CSceneDocument *scene_root = nullptr;

static const char *const document_creator_name = "Tessarine";

// The project's version, as version_text gives it after the product name.
static const char *document_creator_version() {
    const char *text = version_text();
    std::size_t prefix = std::strlen(document_creator_name) + 1;
    return std::strlen(text) > prefix ? text + prefix : text;
}

QdlMgrHolder::QdlMgrHolder(QnQdl::CQdlFeedback *feedback, QnQdl::CQdlExtStorage *storage)
    : manager(QnQdl::CQdlMgr::newCQdlMgr(QnQdl::EVersionQDL5, feedback, storage)) {}

QdlMgrHolder::~QdlMgrHolder() {
    if (manager)
        manager->destroy();
}

CSceneDocument::CSceneDocument() {
    stable_pool = new CFicSwap(app_swapper, "Stable");
    paged_array_init(&vertices, stable_pool);
    paged_array_init(&faces, stable_pool);
    paged_array_init(&face_list_blocks, stable_pool);
    paged_array_init(&edges, stable_pool);
    hits_pool = nullptr;
    hits = nullptr;
    pixel_heads = nullptr;
    pixel_head_count = 0;
    face_vertex_cursors_clear(vertex_cursors);
    multi_ray_switch = 0;
    document_manager = nullptr;
    feedback = new CTessarineFeedback;
    storage = nullptr;
    text_converter = nullptr;
    billboards = nullptr;
    read_only = 1;
    for (std::uint32_t &count : content_snapshot) count = 0;
    modified = 0;
    answer = 0;
    storage = new CTessarineStorage(this);
    document_manager = new QdlMgrHolder(feedback, storage);
    if (document_manager->manager)
        document_manager->manager->setCreator(document_creator_name, document_creator_version());
    backdrop_located = 0;
    text_converter = new QdlTextConverter;
    billboards = new tes_bb_mgr(this);
}

// Destroys an array without letting an exception out; a failure is logged.
static void scene_array_destroy(PagedArray *array) noexcept {
    try {
        paged_array_destroy(array);
    } catch (const std::exception &e) {
        error_log_append(e.what());
    } catch (...) {
        error_log_append("Impossible de détruire les fichiers swap.");
    }
}

// Closes and deletes a pool whose own arrays are gone. Pages of other owners may still live in
// it (the texture tiles share "Stable"): then the pool is logged once and stays with its
// provider, which still knows it and frees it at shutdown, after those pages have gone.
static void scene_pool_release(CFicSwap *pool) noexcept {
    if (!pool) return;
    if (pool->pages.first) {
        error_log_append("CFicSwap détruit ayant encore des pages");
        return;
    }
    try {
        pool->close();
    } catch (const std::exception &e) {
        error_log_append(e.what());
    }
    delete pool;
}

static void scene_hits_release(CSceneDocument *doc) noexcept {
    if (doc->hits) {
        scene_array_destroy(doc->hits);
        delete doc->hits;
        doc->hits = nullptr;
    }
    scene_pool_release(doc->hits_pool);
    doc->hits_pool = nullptr;
}

static void scene_pixel_heads_release(CSceneDocument *doc) {
    doc->pixel_heads = (PagedRef *)mem_free(doc->pixel_heads);
    doc->pixel_head_count = 0;
}

CSceneDocument::~CSceneDocument() {
    face_vertex_cursors_clear(vertex_cursors);
    scene_hits_release(this);
    scene_pixel_heads_release(this);
    scene_array_destroy(&edges);
    scene_array_destroy(&face_list_blocks);
    scene_array_destroy(&faces);
    scene_array_destroy(&vertices);
    scene_pool_release(stable_pool);
    stable_pool = nullptr;
    delete document_manager;
    document_manager = nullptr;
    delete feedback;
    feedback = nullptr;
    delete storage;
    storage = nullptr;
    delete text_converter;
    text_converter = nullptr;
    delete billboards;
    billboards = nullptr;
}

void scene_hits_pool_create() {
    if (!scene_root) return;
    scene_hits_release(scene_root);
    scene_root->hits_pool = new CFicSwap(app_swapper, "Rayons");
    scene_root->hits = new PagedArray;
    paged_array_init(scene_root->hits, scene_root->hits_pool);
    // The whole page table at once (half a megabyte): it never moves while shading workers look
    // samples up and others are added.
    paged_array_reserve_pages(scene_root->hits, paged_array_max_pages);
}

void scene_hits_pool_free() {
    if (scene_root) scene_hits_release(scene_root);
}

void scene_pixel_hits_alloc(int n) {
    if (!scene_root) return;
    scene_pixel_heads_release(scene_root);
    if (n <= 0) return;
    auto *heads = (PagedRef *)mem_alloc(sizeof(PagedRef) * (std::size_t)n);
    if (!heads) return;
    for (int i = 0; i < n; ++i) heads[i] = paged_ref_none_value;
    scene_root->pixel_heads = heads;
    scene_root->pixel_head_count = n;
}

bool scene_has_faces() { return scene_root && scene_root->faces.count > 0; }

bool document_can_save() {
    return scene_has_faces() && !scene_root->path.empty() && scene_root->read_only == 0;
}

static void load_question_answer(int value) {
    if (value == 1 && scene_root)
        scene_root->answer = 1;
}

bool document_load_confirm(bool ask) {
    if (!scene_root || scene_root->path.empty() || !ask)
        return true;
    scene_root->answer = 0;
    dlg_text_input_msg_plain(117, 0, 1, 0, load_question_answer, 1);
    if (!scene_root->answer)
        return false;
    document_snapshot_counts();
    return true;
}

void document_snapshot_counts() {
    if (!scene_root)
        return;
    std::uint32_t *s = scene_root->content_snapshot;
    s[0] = (std::uint32_t)scene_root->vertices.count;
    s[1] = (std::uint32_t)scene_root->faces.count;
    s[2] = (std::uint32_t)materials_count();
    s[3] = (std::uint32_t)camera_count();
    s[4] = (std::uint32_t)light_count;
}

// The extension replaced within the file-name part only: a "." in a folder name stays.
static std::string path_with_extension(const std::string &path, const char *extension) {
    std::size_t slash = path.rfind('/');
    std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < name_start)
        return path + extension;
    return path.substr(0, dot) + extension;
}

void document_set_path(const char *p) {
    if (!scene_root)
        return;
    std::string &path = scene_root->path;
    path = p ? p : "";
    const char *extension = QnQdl::CQdlMgr::getFileTypeList()[0]->getExtension();
    if (path_ends_with_nocase(path, extension)) {
        std::size_t slash = path.rfind('/');
        std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        scene_root->read_only = file_is_readonly(path_file_name(path), 0, folder.c_str()) == 1 ? 1 : 0;
    } else {
        path = path_with_extension(path, extension);
        scene_root->read_only = 1;
    }
    preview_set_title(path_file_name(path));
}

