// The render-job records the documents fill: the clamps and format checks of the rendering
// parameters, the frame counts of the sun-study range, the object-view setters and table, and
// the parallel-view set's current view.
#include <gtest/gtest.h>

#include <stdexcept>

#include "animation/anim_table.h"
#include "app/app.h"
#include "app/shell_services.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "core/pages.h"
#include "imagefiles/qt_movie.h"
#include "jobs/batch_job.h"
#include "jobs/parallel_view_set.h"
#include "jobs/rendering_parameter.h"
#include "jobs/view_object.h"
#include "scene/scene_document.h"

#include <cstring>
#include <filesystem>
#include <string>

// The three setters clamp instead of refusing: antialiasing is held to 0..3, reflection depth to
// 1..2 and refraction depth to 1..6. In the first case 7 becomes 3, 0 becomes 1 and 9 becomes 6.
// Formats follow another rule, a code the record cannot keep is refused or replaced by another
// code.
TEST(RenderingParameter, ClampsAndKeptFormats) {
    ViewObjectParameter v;
    HeliodonParameter h;
    struct Case {
        int antialiasing, stored_aa, reflection, stored_reflection, refraction, stored_refraction;
    };
    for (const Case &c : {Case{7, 3, 0, 1, 9, 6}, Case{-1, 0, 2, 2, 1, 1}, Case{2, 2, 5, 2, -3, 1}}) {
        v.set_antialiasing(c.antialiasing);
        v.set_reflection_depth(c.reflection);
        v.set_refraction_depth(c.refraction);
        EXPECT_EQ(v.antialiasing(), c.stored_aa);
        EXPECT_EQ(v.reflection_depth(), c.stored_reflection);
        EXPECT_EQ(v.refraction_depth(), c.stored_refraction);
    }
    h.set_format(9);
    EXPECT_EQ(h.format(), 2) << "not a sun-study format";
    // Format 6 falls back to 2 and format 8 to 10, so the replacement depends on the code that was
    // asked for.
    v.set_format(6);
    EXPECT_EQ(v.format(), 2);
    v.set_format(8);
    EXPECT_EQ(v.format(), 10) << "without movie output";
    h.set_format(11);
    EXPECT_EQ(h.format(), 11);
}

// The application folder is never written: a job's output folder, its fallback for a folder that
// cannot be entered, and the animation settings' folder all start at the default output folder.
TEST(RenderingParameter, OutputsDefaultToTheDefaultOutputFolder) {
    // Both folder settings are shared by the whole process, so they are kept here and put back at
    // the end. The checks between are EXPECTs, which do not leave the function early.
    FolderRef kept_output = dirs_folders.default_output;
    bool kept_document_set = dirs_folders.document_set;
    std::string home = std::filesystem::temp_directory_path().string();
    dirs_folders.default_output.volume = 0;
    std::strncpy(dirs_folders.default_output.path, home.c_str(), sizeof dirs_folders.default_output.path - 1);
    dirs_folders.document_set = false;

    ViewObjectParameter v;
    HeliodonParameter h;
    // Both records are reached through their common base, so the object views and the sun study
    // must pass the same checks.
    for (RenderingParameter *p : {(RenderingParameter *)&v, (RenderingParameter *)&h}) {
        char name[32], path[256];
        int volume = -1;
        p->get_output(name, &volume, path);
        EXPECT_STREQ(path, home.c_str());
        EXPECT_EQ(volume, 0);
        // The null name and the missing folder test the fallback: the path read back must be the
        // default folder again, not the one passed in.
        p->set_output(nullptr, 0, "/no/such/folder/of/tessarine");
        p->get_output(nullptr, &volume, path);
        EXPECT_STREQ(path, home.c_str()) << "a folder that cannot be entered";
        EXPECT_NE(std::string(path), dirs_app_folder());
    }
    // The reset has to run while the default output folder is still the temporary one, because the
    // next line compares the two.
    anim_render_settings_reset();
    EXPECT_STREQ(anim_render_settings.folder, home.c_str());

    dirs_folders.default_output = kept_output;
    dirs_folders.document_set = kept_document_set;
}

TEST(HeliodonRange, FrameCounts) {
    struct Case {
        int sh, sm, eh, em, sd, smo, ed, emo, by_date, mode, step, frames;
    };
    // Both ends count as frames. From 10:00 to 15:00 is 300 minutes, and 300 / 15 + 1 = 21. An end
    // before the start lies on the next day: 22:00 to 2:00 is 4 hours, so 5 frames. From 1 March
    // to 31 May is 91 days, and 91 / 10 + 1 = 10. By months from 15 November the frames fall in
    // November, December and January, as 15 February would pass the end.
    const Case cases[] = {
        {10, 0, 15, 0, 1, 1, 31, 12, 0, 0, 15, 21}, // the defaults: 10:00 to 15:00 by 15 minutes
        {22, 0, 2, 0, 1, 1, 31, 12, 0, 1, 1, 5},    // across midnight by hours
        {10, 0, 15, 0, 1, 3, 31, 5, 1, 0, 10, 10},  // 1 March to 31 May by 10 days
        {10, 0, 15, 0, 1, 3, 31, 5, 1, 1, 1, 3},    // by months
        {10, 0, 15, 0, 15, 11, 14, 2, 1, 1, 1, 3},  // 15 November to 14 February by months
    };
    for (const Case &c : cases) {
        HeliodonRange r;
        r.set_times(c.sh, c.sm, c.eh, c.em);
        r.set_dates(c.sd, c.smo, c.ed, c.emo);
        r.set_step_by_date(c.by_date);
        // A mode of 0 steps by the small unit, minutes or days, and 1 by hours or months. The step
        // therefore goes to the setter of the unit that the mode selects.
        if (c.by_date) {
            r.set_date_step_mode(c.mode);
            c.mode ? r.set_month_step(c.step) : r.set_day_step(c.step);
        } else {
            r.set_time_step_mode(c.mode);
            c.mode ? r.set_hour_step(c.step) : r.set_minute_step(c.step);
        }
        EXPECT_EQ(r.frame_count(), c.frames) << c.sh << " " << c.smo;
    }
    HeliodonRange movie;
    // Mode 2 takes the count from the movie's length, so the start and end times no longer decide
    // it.
    movie.set_time_step_mode(2);
    EXPECT_EQ(movie.frame_count(), 150) << "25 frames a second over 6 seconds";
    movie.set_frame_rate(120); // outside 0 < rate < 100: ignored
    EXPECT_EQ(movie.frame_rate, 25.0f);
    // The two arguments are judged separately: a refused length does not stop the extra frames
    // from being stored.
    movie.set_frames(0, 2); // 0 seconds ignored, the extra frames kept
    EXPECT_EQ(movie.movie_seconds, 6);
    EXPECT_EQ(movie.extra_frames, 2);
    EXPECT_EQ(movie.seconds(), 6);
}

TEST(ViewObjects, SettersAndTable) {
    ViewObject v;
    // The vertical sweep is set before the offsets because it limits the vertical one: with a
    // sweep of 100, the 60 asked for is cut to 40.
    v.set_sweep_v(100);
    v.set_offsets(200, 60);
    EXPECT_EQ(v.offset_h(), 180);
    EXPECT_EQ(v.offset_v(), 40) << "within (180 - 100) / 2";
    v.set_step_h(0);
    EXPECT_EQ(v.step_h(), 1);
    // The sweep follows the step: 350 is 14 steps of 25.
    v.set_step_h(25);
    EXPECT_EQ(v.sweep_h(), 350) << "down to a multiple of the step";
    v.set_name("a name much longer than twenty-three bytes");
    EXPECT_EQ(std::string(v.name()).size(), 23u);

    view_objects_clear();
    // Inserting at the current count appends. The table holds 100 views, so the last of the 101
    // insertions changes nothing.
    for (int i = 0; i < 101; ++i)
        view_objects_insert_copy(view_objects_count(), v);
    EXPECT_EQ(view_objects_count(), 100);
    ViewObject first;
    first.set_name("first");
    // One view has to go first, since a full table takes no insertion. The count is then 100
    // again, which makes index 100 the first one past the end.
    view_objects_remove(99);
    view_objects_insert_copy(0, first);
    EXPECT_STREQ(view_object_at(0)->name(), "first");
    EXPECT_EQ(view_object_at(100), nullptr);
    view_objects_clear();
    EXPECT_EQ(view_objects_count(), 0);
}

TEST(ParallelViewSet, CurrentViewAndRemoval) {
    parallel_view_reset();
    // With no views there is neither a current view nor one to remove, and both calls report this
    // by throwing.
    EXPECT_THROW(parallel_view_current(), std::runtime_error);
    EXPECT_THROW(parallel_view_remove(0), std::runtime_error);
    for (int i = 0; i < 3; ++i) {
        ParallelView v;
        // 515 is 514 with the lowest bit set, and that bit marks the middle view as the current
        // one.
        v.flags = i == 1 ? 515 : 514;
        parallel_view_append(v);
    }
    EXPECT_EQ(parallel_view_current(), 1) << "the view with the current flag";
    parallel_view_remove(2); // removing the last view steps the current index back, as the set does
    EXPECT_EQ(parallel_view_current_index(), 0);
    // Removal runs from the last view down, so each index is still valid when it is used.
    for (int i = parallel_view_count() - 1; i >= 0; --i)
        parallel_view_remove(i);
    EXPECT_EQ(parallel_view_count(), 0);
    parallel_view_reset();
}

// Formats, names and the hand-over to job records.
TEST(RenderingParameter, FormatsNamesAndJobSettings) {
    ViewObjectParameter v;
    HeliodonParameter h;
    tes_parallel_view_param p;
    struct QtCase {
        int qt, given, kept;
    };
    // The flags are set before each format because set_format judges the code by the flags of that
    // moment. The third case follows a kept 8 and still gives 2, so an unavailable 6 is replaced
    // and does not leave the old format standing.
    for (const QtCase &c : {QtCase{0, 8, 10}, QtCase{1, 8, 8}, QtCase{0, 6, 2}, QtCase{1, 9, 9}}) {
        qt_flags_set(c.qt, c.qt);
        v.set_format(c.given);
        EXPECT_EQ(v.format(), c.kept) << c.given << " with QuickTime " << c.qt;
    }
    qt_flags_set(0, 0);

    struct WriterCase {
        int format, alpha;
        const char *keyword;
    };
    for (const WriterCase &c :
         {WriterCase{2, 1, "utga32"}, WriterCase{2, 0, "utga24"}, WriterCase{4, 1, "bmp"},
          WriterCase{3, 1, "tga32"}, WriterCase{13, 1, "tiff32"}, WriterCase{12, 0, "vuri"}}) {
        p.set_format(c.format);
        p.set_alpha_channel(c.alpha);
        EXPECT_STREQ(render_format_writer(p), c.keyword) << c.format;
    }

    struct NameCase {
        const char *name;
        int code;
        const char *result;
    };
    // A known extension is recognised in any case of letters and replaced, so x.JPG becomes x.avi.
    // An unknown one counts as part of the name, so x.b becomes x.b.bmp. Codes 1 and 14 add no
    // extension.
    for (const NameCase &c :
         {NameCase{"x.JPG", 11, "x.avi"}, NameCase{"x.b", 4, "x.b.bmp"}, NameCase{"x.tga", 1, "x"},
          NameCase{"x.Pict", 13, "x.tif"}, NameCase{"x", 14, "x"}}) {
        char name[32];
        std::snprintf(name, sizeof name, "%s", c.name);
        parameter_name_set_extension(name, c.code);
        EXPECT_STREQ(name, c.result) << c.name;
    }
    char name[32] = "view.JPEG", ext[8];
    // The name is cut in place, and the extension keeps its dot and its capitals. When nothing is
    // split off, the extension comes back as an empty string.
    render_name_split_extension(name, ext);
    EXPECT_STREQ(name, "view");
    EXPECT_STREQ(ext, ".JPEG");
    std::snprintf(name, sizeof name, "plan.pct");
    render_name_split_extension(name, ext);
    EXPECT_STREQ(name, "plan.pct") << "not on the split list";
    EXPECT_STREQ(ext, "");

    // stored into a job and loaded back
    RenderJobSettings s{};
    // The kind starts at -1, which no store leaves behind, so the checks below show that
    // store_settings wrote it.
    std::int32_t kind = -1;
    p.set_format(13);
    p.store_settings(s, kind);
    EXPECT_EQ(kind, job_kind_parallel);
    p.load_settings(s);
    EXPECT_EQ(p.format(), 2) << "TIFF travels as 2";
    kind = -1;
    h.set_format(6);
    qt_flags_set(1, 1);
    // The format is given again now that the QuickTime flags are on, because the earlier call was
    // judged with them off.
    h.set_format(6);
    h.store_settings(s, kind);
    EXPECT_EQ(kind, job_kind_sun) << "the sun study records a job of its own kind";
    h.load_settings(s);
    EXPECT_EQ(h.format(), 2) << "type 7 reads as 8, which the sun study does not keep";
    qt_flags_set(0, 0);
    v.set_render_all(1);
    v.store_settings(s, kind);
    EXPECT_EQ(kind, job_kind_object);
    EXPECT_EQ(s.render_all, 1);

    // an unchanged value leaves the modified flag alone
    swapper_create(app_memory_alert);
    // The modified flag lives in the document, so one must exist before the setters can be seen to
    // touch it.
    scene_recreate();
    ASSERT_NE(scene_root, nullptr);
    ViewObjectParameter same;
    same.set_antialiasing(2);
    RenderJobSettings t{};
    same.store_settings(t, kind);
    // The flag is cleared only after the setup, so that only load_settings can raise it before the
    // next check. The later change from 2 to 3 proves that a real change does raise it.
    scene_root->modified = 0;
    same.load_settings(t);
    EXPECT_EQ(scene_root->modified, 0) << "every setter met its own value";
    same.set_antialiasing(3);
    EXPECT_EQ(scene_root->modified, 1);
    delete scene_root;
    scene_root = nullptr;
    swapper_destroy();
}

TEST(RenderingParameter, OutputFoldersNeverTheApplicationFolder) {
    // This gives the process its regular default output folder, which both checks below compare
    // with. The name and volume pointers may be null when only the path is wanted.
    dirs_init();
    ViewObjectParameter v;
    v.reset();
    char path[256];
    v.get_output(nullptr, nullptr, path);
    EXPECT_STREQ(path, dirs_folders.default_output.path);
    dirs_folders.document_set = 0;
    v.set_output(nullptr, 0, "/a/folder/that/is/gone");
    v.get_output(nullptr, nullptr, path);
    EXPECT_STREQ(path, dirs_folders.default_output.path);
}
