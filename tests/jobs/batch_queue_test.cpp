// The render queue on a temporary Scripts folder: placement by index, the finished jobs, the
// files it leaves alone, insertion by name, the full queue, and the run's choices that need no
// document (finished jobs met, jobs not marked, a document that does not open).
#include <cstring>

#include "app/app.h"
#include "app/shell_services.h"
#include "core/pages.h"
#include "job_fixture.h"
#include "preview/preview_control.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

namespace {

// Builds a working file's text with the program's own writer, so a test can compare a file on disk
// byte for byte with what it put there. The defaults give a marked, unfinished job: last_rendered
// -1 lies below last_to_render 1. The document and its folder do not exist, so a run that reaches
// the job cannot open it.
std::string job_text(int index, int last_rendered = -1, int last_to_render = 1, const char *kind = "IMAGE",
                     int to_render = 1, const char *document = "missing.qdl") {
    RenderJob j{};
    const JobKindRow *row = job_kind_row_of_word(kind);
    // A kind word without a row falls back to kind 0 instead of dereferencing null.
    j.kind = row ? row->kind : 0;
    j.index = index, j.to_render = to_render;
    j.last_rendered = last_rendered, j.last_to_render = last_to_render;
    std::strcpy(j.settings.document_name, document);
    std::strcpy(j.settings.document_folder, "/nonexistent/folder/");
    std::strcpy(j.settings.output_name, "out.tga");
    std::strcpy(j.settings.output_folder, "/tmp/");
    j.settings.width = j.settings.height = 8;
    j.settings.reflection_depth = j.settings.refraction_depth = 1;
    if (j.kind == job_kind_parallel)
        j.settings.pv_scale = j.settings.pv_resolution = 1;
    return batch_job_text(j);
}

using Queue = JobTest;

// Covers what a load does with clashing and sparse indices: a.txt and b.txt both ask for 0 and get
// 0 and 1 in name order, and c.txt moves from 5 down to 2, so no gap remains.
TEST_F(Queue, LoadPlacesCompactsAndSaves) {
    put("b.txt", job_text(0));
    put("a.txt", job_text(0));
    put("far.txt", job_text(300));
    put("c.txt", job_text(5));
    put("README", "notes");
    fs::create_directories(scripts / "sub");
    // last_rendered equals last_to_render (4 and 4), which is what makes these jobs finished. One
    // file of each kind shows that the load deletes them without regard to kind.
    for (const char *kind : {"IMAGE", "PANO", "ANIM", "OBJECT", "PARALLEL"})
        put((std::string("done-") + kind + ".txt").c_str(), job_text(7, 4, 4, kind));
    batch_load_queue();
    ASSERT_EQ(batch_queue_count(), 3);
    EXPECT_STREQ(batch_job_at(0)->name, "a.txt");
    EXPECT_STREQ(batch_job_at(1)->name, "b.txt");
    EXPECT_STREQ(batch_job_at(2)->name, "c.txt");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(batch_job_at(i)->index, i);
    // The newline in the searched text matters: without it "-Index 1" would also be found in
    // "-Index 10".
    EXPECT_NE(held("b.txt").find("-Index 1\n"), std::string::npos) << "the file carries its new index";
    EXPECT_NE(held("c.txt").find("-Index 2\n"), std::string::npos);
    EXPECT_EQ(held("far.txt"), job_text(300)) << "not loaded, left as it is";
    EXPECT_EQ(listing(), "README a.txt b.txt c.txt far.txt sub ")
        << "finished jobs are gone, whatever their kind";
    EXPECT_EQ(batch_damaged_count(), 0);
}

// Follows ownership through the queue: a job that is really inserted belongs to it, while a
// duplicate or refused job stays with the caller, who must delete it.
TEST_F(Queue, InsertFindRemove) {
    put("Tower.txt", job_text(0));
    batch_load_queue();
    auto *twin = new RenderJob{};
    std::strcpy(twin->name, "tower.txt");
    // Names are compared without regard to case, so tower.txt meets the queued Tower.txt. The call
    // still returns 1, so the result alone does not tell whether the pointer was taken; the
    // unchanged count does.
    EXPECT_EQ(batch_insert_job(0, twin), 1);
    EXPECT_EQ(batch_queue_count(), 1) << "the queued one is only selected";
    EXPECT_EQ(batch_find_by_file("TOWER.TXT"), batch_job_at(0));
    delete twin;
    // Adds 254 jobs to the one already queued, which makes 255. The position alternates between 1
    // and 0, so later jobs are displaced again and again and the index check below tests the
    // renumbering.
    for (int i = 1; i < 255; ++i) {
        auto *j = new RenderJob{};
        std::snprintf(j->name, sizeof j->name, "j%d.txt", i);
        ASSERT_EQ(batch_insert_job(i % 2, j), 1) << i;
    }
    EXPECT_EQ(batch_queue_count(), 255);
    for (int i = 0; i < 255; ++i)
        ASSERT_EQ(batch_job_at(i)->index, i);
    auto *extra = new RenderJob{};
    std::strcpy(extra->name, "extra.txt");
    EXPECT_EQ(batch_insert_job(0, extra), 0) << "the 256th job is refused";
    delete extra;
    EXPECT_EQ(batch_insert_job(0, nullptr), 0);
    // The pointer is kept to show that removal moves the same object into slot 0 and renumbers it,
    // rather than making a new job.
    RenderJob *second = batch_job_at(1);
    batch_remove_at(0);
    EXPECT_EQ(batch_job_at(0), second);
    EXPECT_EQ(batch_job_at(0)->index, 0);
    EXPECT_EQ(batch_queue_count(), 254);
    batch_remove_at(300); // nothing there
    EXPECT_EQ(batch_job_at(-1), nullptr);
    batch_clear_queue();
    EXPECT_EQ(batch_queue_count(), 0);
}

// Three jobs take three paths: a marked job whose document is missing is skipped, an unmarked one
// (to_render 0) leaves no result, and a finished object job is still attempted.
TEST_F(Queue, RunPassesOverWhatItCannotOrNeedNotRun) {
    put("a-missing.txt", job_text(0, -1, 1, "IMAGE", 1, "missing.qdl"));
    put("b-unmarked.txt", job_text(1, -1, 1, "IMAGE", 0));
    put("c-object.txt", job_text(2, 3, 3, "OBJECT"));
    batch_load_queue();
    // the object job is finished: a load removes it, so put it back for the run
    put("c-object.txt", job_text(2, 3, 3, "OBJECT"));
    ASSERT_EQ(batch_queue_count(), 2);
    // Reading one file directly does not drop a finished job as loading the queue does, which is
    // how the object job gets in.
    RenderJob *object = batch_read_job_file("c-object.txt");
    ASSERT_NE(object, nullptr);
    // Position 0 does not make this job the first to be reported: the results below expect
    // a-missing.txt ahead of it.
    ASSERT_EQ(batch_insert_job(0, object), 1);
    std::string missing = held("a-missing.txt"), unmarked = held("b-unmarked.txt");
    swapper_create(app_memory_alert);
    scene_recreate();
    // Both counters are compared as differences, so whatever was counted before the run does not
    // matter.
    int before = log_lines();
    long closes = preview_action_counts.close_questions;
    batch_run_queue();
    const auto &results = batch_run_results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].name, "a-missing.txt");
    EXPECT_STREQ(results[0].outcome, "skipped");
    EXPECT_EQ(results[1].name, "c-object.txt") << "a finished object job is run, not removed";
    // Each of the two attempted jobs asks to close the current document before its own fails to
    // open; the unmarked job asks nothing.
    EXPECT_EQ(preview_action_counts.close_questions - closes, 2);
    EXPECT_EQ(log_lines() - before, 2) << "error text 10 once for each document that does not open";
    EXPECT_EQ(held("a-missing.txt"), missing) << "the skipped job's file is unchanged";
    EXPECT_EQ(held("b-unmarked.txt"), unmarked);
    // Saving writes the jobs from memory, so this would reveal a field that the run had changed in
    // the skipped job without writing it to the file.
    batch_save_all();
    EXPECT_EQ(held("a-missing.txt"), missing) << "also after the queue is saved again";
    EXPECT_EQ(batch_running(), 0);
    // Teardown reverses the setup: the scene goes before the swapper, and the global pointer is
    // cleared so it does not dangle into the next test.
    delete scene_root;
    scene_root = nullptr;
    swapper_destroy();
}

} // namespace

namespace {

// A modified document with faces is not closed for a job: the run stops before the first job,
// and every job stays queued with its file unchanged.
TEST_F(Queue, AModifiedDocumentStopsTheRunWithEveryJobKept) {
    put("a.txt", job_text(0));
    put("b.txt", job_text(1));
    batch_load_queue();
    ASSERT_EQ(batch_queue_count(), 2);
    std::string a = held("a.txt"), b = held("b.txt");
    swapper_create(app_memory_alert);
    scene_recreate();
    // One triangle is enough to give the document a face; together with the modified flag set
    // below, that is the state that stops the run.
    double p[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    PagedRef refs[3] = {scene_vertex_append(p[0]), scene_vertex_append(p[1]), scene_vertex_append(p[2])};
    scene_face_register(scene_face_create(refs, 0, false));
    scene_root->modified = 1;
    batch_run_queue();
    const auto &results = batch_run_results();
    ASSERT_EQ(results.size(), 1u) << "the run stops at the first job";
    EXPECT_EQ(results[0].name, "a.txt");
    EXPECT_STREQ(results[0].outcome, "kept");
    EXPECT_EQ(batch_queue_count(), 2);
    EXPECT_EQ(held("a.txt"), a);
    EXPECT_EQ(held("b.txt"), b);
    EXPECT_EQ(batch_running(), 0);
    delete scene_root;
    scene_root = nullptr;
    swapper_destroy();
}

// The name comes back in an array the caller frees with delete[]. Asking for it also has a side
// effect: a queued job of that name and its file are removed.
TEST_F(Queue, InteractiveJobNameAndRunningName) {
    put("Interrupted.txt", job_text(0));
    batch_load_queue();
    ASSERT_EQ(batch_queue_count(), 1);
    char *name = batch_current_render_job_name();
    EXPECT_STREQ(name, "Interrupted.txt");
    delete[] name;
    EXPECT_EQ(batch_queue_count(), 0) << "the queued job of that name is removed";
    EXPECT_EQ(listing(), "") << "with its file";
    put("Interrupted.txt", job_text(0));
    // The queue was not loaded again, so only the file exists here. The returned name is freed
    // unread because the deletion is what is tested.
    delete[] batch_current_render_job_name();
    EXPECT_EQ(listing(), "") << "a file of that name is deleted when none is queued";

    char running[32] = "x";
    EXPECT_EQ(batch_get_running_name(running), 0);
    // The name has 40 characters; 31 of them and the terminating zero exactly fill the 32-byte
    // buffer.
    batch_set_running_name("a name of more than thirty-one bytes.txt");
    ASSERT_EQ(batch_get_running_name(running), 1);
    EXPECT_EQ(std::strlen(running), 31u);
    batch_forget_running_name();
    EXPECT_EQ(batch_get_running_name(running), 0);
}

} // namespace
