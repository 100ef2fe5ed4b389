// The working files: the writer against hand-written files, the round trip of every kind, the
// reader's keyword rules, the damaged files (kept byte for byte, reported once, never a job),
// cut-off files beside good ones, the AVI options left alone by a load, and the atomic saves.
#include <signal.h>
#include <sys/resource.h>

#include <cstring>

#include "imagefiles/avi.h"
#include "job_fixture.h"
#include "animation/anim_time.h"
#include "render/render_still.h"
#include "core/fastmath.h"
#include "tests/animation/anim_fixture.h"
#include "jobs/rendering_parameter.h"

namespace {

// Ties a file name to a job kind. The same name picks the golden file and names the job's own file
// in the scripts folder.
struct Kind {
    const char *file;
    std::int32_t kind;
};
constexpr Kind kinds[] = {{"image.txt", job_kind_image},
                          {"pano.txt", job_kind_pano},
                          {"anim.txt", job_kind_anim},
                          {"object.txt", job_kind_object},
                          {"parallel.txt", job_kind_parallel}};

// The records the hand-written files describe.
RenderJob record_of(std::int32_t kind) {
    // Starts from all zeros, so a field a kind does not mention is 0 or an empty string and can be
    // compared with what the reader leaves there.
    RenderJob j{};
    RenderJobSettings &s = j.settings;
    j.kind = kind;
    j.index = kind;
    j.to_render = kind == job_kind_anim ? 0 : 1;
    j.percent_done = kind == job_kind_pano || kind == job_kind_anim ? 50 : 0;
    std::strcpy(s.document_name, "room.qdl");
    std::strcpy(s.document_folder, "/tmp/docs/");
    std::strcpy(s.output_folder, "/tmp/out/");
    // Values shared by the kinds come first and the switch overrides them, so an assignment moved
    // below the switch would undo the special cases.
    s.antialiasing = 0, s.reflection_depth = 2, s.refraction_depth = 6;
    s.codec = 0x72617720, s.spatial_quality = 512;
    j.last_rendered = -1, j.last_to_render = 1;
    switch (kind) {
    case job_kind_image:
        std::strcpy(s.view_name, "Camera 1");
        std::strcpy(s.output_name, "room.tga");
        s.render_type = 3, s.shadows = 1, s.antialiasing = 1, s.width = 64, s.height = 48;
        break;
    // The last view of 999 goes together with render_all, because the reader sets that flag when
    // it meets 999. Changing one of them alone would break the round trip.
    case job_kind_pano:
        std::strcpy(s.output_name, "pano.mov");
        s.render_type = 9, s.ray_tracing = s.transparency = 1, s.antialiasing = 2;
        s.reflection_depth = 1, s.refraction_depth = 3, s.width = 320, s.height = 240;
        s.group_index = 2, s.pano_index = 1, s.spatial_quality = 700, s.codec = 0x6a706567, s.depth = 24;
        s.pano_resolution = 1, s.render_all = 1;
        j.last_rendered = 0, j.last_to_render = 999;
        break;
    case job_kind_anim:
        std::strcpy(s.output_name, "fram");
        s.render_type = 8, s.alpha_channel = 1, s.width = 160, s.height = 120;
        s.anim_start = 3, s.anim_end = 40, s.anti_flicker = 1;
        // An animation's file has no codec line, so these go back to zero, as a reader would leave
        // them.
        s.codec = 0, s.spatial_quality = 0;
        j.last_rendered = 12, j.last_to_render = 40;
        j.avi_read = true;
        // Words 2 and 4 stay zero from the initialisation but are still written, which gives the
        // six numbers of the -AviSettings line: two codes, 0, 9500, 0 and 8.
        j.avi[0] = avi_code("vids"), j.avi[1] = avi_code("MJPG"), j.avi[3] = 9500, j.avi[5] = 8;
        break;
    case job_kind_object:
        std::strcpy(s.output_name, "object");
        std::strcpy(s.movie_name, "turn.ivr");
        s.render_type = 5, s.antialiasing = 1, s.width = 375, s.height = 375, s.render_all = 1;
        break;
    // The default branch stands for the parallel kind, the last in the table; a new kind without a
    // case of its own would silently get these values.
    default:
        std::strcpy(s.view_name, "North");
        std::strcpy(s.output_name, "plan.tga");
        s.render_type = 2, s.shadows = 1, s.width = 500, s.height = 375;
        s.pv_use_scale = 1, s.pv_scale = 100, s.pv_resolution = 72;
        s.codec = 0, s.spatial_quality = 0;
        break;
    }
    return j;
}

// Compares the fields the working file carries.
void expect_same(const RenderJob &a, const RenderJob &b, const char *what) {
    // The AVI words and the fields a file never carries are not compared here; the round-trip test
    // checks those for itself.
    const RenderJobSettings &x = a.settings, &y = b.settings;
    SCOPED_TRACE(what);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.index, b.index);
    EXPECT_EQ(a.to_render, b.to_render);
    EXPECT_EQ(a.percent_done, b.percent_done);
    EXPECT_STREQ(x.document_name, y.document_name);
    EXPECT_STREQ(x.document_folder, y.document_folder);
    EXPECT_STREQ(x.view_name, y.view_name);
    EXPECT_STREQ(x.output_name, y.output_name);
    EXPECT_STREQ(x.output_folder, y.output_folder);
    EXPECT_STREQ(x.movie_name, y.movie_name);
    EXPECT_EQ(x.render_type, y.render_type);
    EXPECT_EQ(x.ray_tracing, y.ray_tracing);
    EXPECT_EQ(x.transparency, y.transparency);
    EXPECT_EQ(x.shadows, y.shadows);
    EXPECT_EQ(x.alpha_channel, y.alpha_channel);
    EXPECT_EQ(x.antialiasing, y.antialiasing);
    EXPECT_EQ(x.reflection_depth, y.reflection_depth);
    EXPECT_EQ(x.refraction_depth, y.refraction_depth);
    EXPECT_EQ(x.width, y.width);
    EXPECT_EQ(x.height, y.height);
    EXPECT_EQ(x.render_all, y.render_all);
    EXPECT_EQ(a.last_rendered, b.last_rendered);
    EXPECT_EQ(a.last_to_render, b.last_to_render);
    // Codec, quality and depth are compared for these three kinds only. An animation's text has no
    // such lines, so a difference there would say nothing about the reader.
    if (a.kind == job_kind_image || a.kind == job_kind_pano || a.kind == job_kind_object) {
        EXPECT_EQ(x.codec, y.codec);
        EXPECT_EQ(x.spatial_quality, y.spatial_quality);
        EXPECT_EQ(x.depth, y.depth);
    }
    EXPECT_EQ(x.group_index, y.group_index);
    EXPECT_EQ(x.pano_index, y.pano_index);
    EXPECT_EQ(x.pano_resolution, y.pano_resolution);
    EXPECT_EQ(x.anim_start, y.anim_start);
    EXPECT_EQ(x.anim_end, y.anim_end);
    EXPECT_EQ(x.anti_flicker, y.anti_flicker);
    EXPECT_EQ(x.pv_use_scale, y.pv_use_scale);
    EXPECT_EQ(x.pv_scale, y.pv_scale);
    EXPECT_EQ(x.pv_resolution, y.pv_resolution);
}

using WorkingFile = JobTest;

// Compares the text twice, once straight from the record and once after it has gone through a
// save, so a fault in formatting can be told from one in writing.
TEST_F(WorkingFile, WriterGivesTheHandWrittenBytes) {
    for (const Kind &k : kinds) {
        RenderJob j = record_of(k.kind);
        std::strcpy(j.name, k.file);
        EXPECT_EQ(batch_job_text(j), golden(k.file)) << k.file;
        // through the save, into Scripts
        RenderJob *saved = batch_new_job_for_file(k.file);
        ASSERT_NE(saved, nullptr);
        std::string name = saved->name;
        *saved = j;
        // Writing and closing are separate steps that can each fail. The file is compared after
        // both, when its contents have to be complete.
        ASSERT_EQ(batch_write_job(saved), 1);
        ASSERT_EQ(batch_close_job_file(saved), 1);
        // The job from batch_new_job_for_file is deleted by the caller here; it was never put in
        // the queue.
        delete saved;
        EXPECT_EQ(held(k.file), golden(k.file)) << k.file;
    }
}

// Sends a record through text and back. Fields outside the format get values other than zero
// first, so finding zero or an empty string afterwards proves they were not carried.
TEST_F(WorkingFile, RoundTripOfEveryKind) {
    for (const Kind &k : kinds) {
        RenderJob j = record_of(k.kind);
        std::strcpy(j.name, k.file);
        // fields the file never carries
        j.settings.key_frame_rate = 5, j.settings.temporal_quality = 7, j.settings.frame_rate = 12.5f;
        std::strcpy(j.infos, "infos");
        j.settings.output_volume = 3, j.settings.pano_batch = 1;
        // The text is placed in the folder directly, without the save, so a failure here points at
        // the formatting or the reader.
        put(k.file, batch_job_text(j));
        RenderJob *back = batch_read_job_file(k.file);
        ASSERT_NE(back, nullptr) << k.file;
        expect_same(j, *back, k.file);
        EXPECT_EQ(back->settings.key_frame_rate, 0);
        EXPECT_EQ(back->settings.temporal_quality, 0);
        EXPECT_EQ(back->settings.frame_rate, 0.0f);
        EXPECT_STREQ(back->infos, "");
        EXPECT_EQ(back->settings.output_volume, 0);
        EXPECT_EQ(back->settings.pano_batch, 0);
        // The absence of -Codec and -Depth is checked in the text itself, since expect_same leaves
        // those fields out for an animation.
        if (k.kind == job_kind_anim) {
            std::string text = held(k.file);
            EXPECT_EQ(text.find("-Codec"), std::string::npos);
            EXPECT_EQ(text.find("-Depth"), std::string::npos);
            EXPECT_TRUE(back->avi_read);
            EXPECT_EQ(back->avi[1], avi_code("MJPG"));
        }
        delete back;
    }
    // render types: IMAGE clamps 9 to 8 on the way out; PANO keeps it
    struct TypeCase {
        std::int32_t kind;
        int type, written;
    };
    // A value outside a kind's range becomes 8 rather than the nearest end: an object job with -3
    // is also written as 8. Nine is kept for a panorama.
    for (const TypeCase &c : {TypeCase{job_kind_image, 9, 8}, TypeCase{job_kind_pano, 9, 9},
                              TypeCase{job_kind_object, -3, 8}, TypeCase{job_kind_parallel, 7, 7}}) {
        RenderJob j = record_of(c.kind);
        j.settings.render_type = c.type;
        std::string text = batch_job_text(j);
        // The line break in the search text makes the number end there, so 8 is not found inside a
        // longer number.
        EXPECT_NE(text.find("-RenderType " + std::to_string(c.written) + "\n"), std::string::npos) << c.type;
    }
}

// Small files on the image golden: the reader's keyword rules.
TEST_F(WorkingFile, ReaderRules) {
    const std::string base = golden("image.txt");
    // Swaps the first match only. When the text is missing, the expectation names it and the
    // replace then throws, so a changed golden file cannot quietly make a case test nothing.
    auto with = [&](const std::string &from, const std::string &to) {
        std::string t = base;
        std::size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return t.replace(at, from.size(), to);
    };
    std::string view40 = "-View \"" + std::string(40, 'v') + "\"";
    struct Case {
        const char *what;
        std::string text;
        std::int32_t kind;
        // A plain function pointer is enough because the checks capture nothing; a lambda with
        // captures would not convert to it.
        void (*check)(const RenderJob &);
    };
    // A slash works in place of the dash, but the lower-case -index is unknown and takes the rest
    // of its line with it. Of two sizes the last wins, packed as 640 * 10000 + 480 = 6400480. A
    // view name of 40 characters is cut to 31, and a missing final slash is added to a folder.
    const Case cases[] = {
        {"/Index", with("-Index 0", "/Index 7"), job_kind_image,
         [](const RenderJob &j) { EXPECT_EQ(j.index, 7); }},
        {"-index skipped with its line", with("-Index 0", "-index 7 -Shadows"), job_kind_image,
         [](const RenderJob &j) { EXPECT_EQ(j.index, 0); }},
        {"two sizes", with("-Size 64 48", "-Size 100 100\n-Size 640 480"), job_kind_image,
         [](const RenderJob &j) { EXPECT_EQ(j.settings.width * 10000 + j.settings.height, 6400480); }},
        {"40-byte view", with("-View \"Camera 1\"", view40), job_kind_image,
         [](const RenderJob &j) { EXPECT_EQ(std::strlen(j.settings.view_name), 31u); }},
        {"-END without a line break", base.substr(0, base.size() - 2), job_kind_image,
         [](const RenderJob &j) { EXPECT_EQ(j.settings.width, 64); }},
        {"a folder without its final slash", with("\"/tmp/out/\"", "\"/tmp/out\""), job_kind_image,
         [](const RenderJob &j) { EXPECT_STREQ(j.settings.output_folder, "/tmp/out/"); }},
        {"frame rate and comments", with("-Size 64 48", "-FrameRate 12.5 # a comment\n-Size 64 48"),
         job_kind_image, [](const RenderJob &j) { EXPECT_EQ(j.settings.frame_rate, 12.5f); }},
    };
    for (const Case &c : cases) {
        put("case.txt", c.text);
        RenderJob *j = batch_read_job_file("case.txt");
        // The checks dereference the job, so a refused file has to end the test here.
        ASSERT_NE(j, nullptr) << c.what;
        EXPECT_EQ(j->kind, c.kind) << c.what;
        SCOPED_TRACE(c.what);
        c.check(*j);
        delete j;
    }
    // 999 as the last to render means every view, except for an animation
    for (const char *word : {"IMAGE", "PANO", "OBJECT", "PARALLEL", "ANIM"}) {
        // One text serves the five kinds: the two pv_ lines are added for all of them, although
        // record_of sets those fields for the parallel kind alone.
        std::string t = with("-LastToRender 1", "-pv_scale 1\n-pv_resolution 1\n-LastToRender 999");
        // The first IMAGE in the text is the one after -BEGIN, so this changes the kind and
        // nothing else.
        t.replace(t.find("IMAGE"), 5, word);
        put("case.txt", t);
        RenderJob *j = batch_read_job_file("case.txt");
        ASSERT_NE(j, nullptr) << word;
        EXPECT_EQ(j->settings.render_all, std::strcmp(word, "ANIM") != 0) << word;
        delete j;
    }
    // None of these odd but readable files may have been reported as damaged.
    EXPECT_EQ(new_log_lines(), 0);
}

// A damaged file must never become a job, yet it stays on disk unchanged, since it may be the only
// copy of the user's work.
TEST_F(WorkingFile, DamagedFilesAreKeptReportedOnceAndNeverRun) {
    const std::string base = golden("image.txt");
    auto with = [&](const std::string &from, const std::string &to) {
        std::string t = base;
        // A text that is not found makes find return npos, and replace then throws, so a case
        // cannot run on an undamaged file.
        return t.replace(t.find(from), from.size(), to);
    };
    struct Case {
        const char *what;
        std::string text;
    };
    // Each text departs from the good image file in one place, so a refusal has a single cause.
    // The index 99999999999, for instance, is far above 2147483647, the largest signed 32-bit
    // number.
    const Case cases[] = {
        {"cut off", base.substr(0, base.find("-LastRendered"))},
        {"no keyword first", "hello\n" + base},
        {"unknown kind", with("-BEGIN IMAGE", "-BEGIN FOO")},
        {"name outside its folder",
         with("-OutFile \"room.tga\" \"/tmp/out/\"", "-OutFile \"../x\" \"/home/u/out/\"")},
        {"relative folder", with("\"/tmp/out/\"", "\"out/\"")},
        {"dot-dot folder", with("\"/tmp/docs/\"", "\"/tmp/../etc/\"")},
        {"zero size", with("-Size 64 48", "-Size 0 1")},
        {"percent", with("-PercentDone 0", "-PercentDone 300")},
        {"overflow", with("-Index 0", "-Index 99999999999")},
        {"frame rate NaN", with("-Size 64 48", "-FrameRate NaN\n-Size 64 48")},
        {"unknown AVI handler", with("-Size 64 48", "-AviSettings 1 12345 0 9500 0 8\n-Size 64 48")},
        {"control character", with("Camera 1", "Cam\x01")},
        {"document named with a slash", with("\"room.qdl\"", "\"a/room.qdl\"")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the memory of files already reported. Without this, damaged.txt could count as
        // known from the previous case and its log line would be missing.
        batch_damaged_forget();
        fs::remove_all(scripts);
        fs::create_directories(scripts);
        put("damaged.txt", c.text);
        put("good.txt", base);
        int before = log_lines();
        // Loading again has to replace the queue, not add to it, and must recognise the damaged
        // file: both counts stay at 1 over three loads.
        for (int load = 0; load < 3; ++load) {
            batch_load_queue();
            EXPECT_EQ(batch_queue_count(), 1);
            EXPECT_EQ(batch_find_by_file("damaged.txt"), nullptr);
            EXPECT_EQ(batch_damaged_count(), 1);
        }
        EXPECT_EQ(log_lines() - before, 1) << "one error-log line over three loads";
        EXPECT_EQ(held("damaged.txt"), c.text) << "kept byte for byte";
        // Saving the whole queue must not touch a file that gave no job.
        batch_save_all();
        EXPECT_EQ(held("damaged.txt"), c.text);
    }
    // two names that differ only in case: one of them is damaged
    batch_damaged_forget();
    fs::remove_all(scripts);
    fs::create_directories(scripts);
    put("A.txt", base);
    put("a.txt", base);
    // Job names are compared without regard to case, so the second of the two files is refused
    // although its contents are good. Both remain on disk, as the listing shows.
    batch_load_queue();
    EXPECT_EQ(batch_queue_count(), 1);
    EXPECT_EQ(batch_damaged_count(), 1);
    EXPECT_EQ(listing(), "A.txt a.txt ");
}

// Every golden file cut at every length, beside two good jobs.
TEST_F(WorkingFile, CutFilesBesideGoodOnes) {
    const std::string good = golden("image.txt");
    for (const Kind &k : kinds) {
        const std::string whole = golden(k.file);
        // Starts with an empty file and ends with the whole one, so each possible cut is tried.
        for (std::size_t n = 0; n <= whole.size(); ++n) {
            fs::remove_all(scripts);
            fs::create_directories(scripts);
            batch_damaged_forget();
            std::string cut = whole.substr(0, n);
            put("cut.txt", cut);
            std::string g1 = good, g2 = good;
            // The two good jobs get indexes 10 and 11 in place of the golden file's 0, which keeps
            // them apart from each other and from the image job being cut.
            put("good1.txt", g1.replace(g1.find("-Index 0"), 8, "-Index 10"));
            put("good2.txt", g2.replace(g2.find("-Index 0"), 8, "-Index 11"));
            batch_load_queue();
            // "-END" complete: the whole file, or cut just after "-END" or its first line break
            bool whole_job = n >= whole.size() - 2;
            // A golden file ends with two line-break characters after -END. Losing one or both
            // still gives a job; one character less cuts into the keyword, and the file counts as
            // damaged.
            EXPECT_EQ(batch_find_by_file("cut.txt") != nullptr, whole_job) << k.file << " cut at " << n;
            EXPECT_NE(batch_find_by_file("good1.txt"), nullptr);
            EXPECT_NE(batch_find_by_file("good2.txt"), nullptr);
            if (!whole_job) {
                EXPECT_EQ(batch_damaged_count(), 1) << k.file << " cut at " << n;
                EXPECT_EQ(held("cut.txt"), cut);
            }
            // Empties the queue before the folder is rebuilt, so the next length starts without
            // jobs from this one.
            batch_clear_queue();
        }
    }
}

// The AVI numbers of a job belong to that job. Loading it must not change the global options,
// which are first set to values that differ from the file's.
TEST_F(WorkingFile, LoadingAnAnimJobLeavesTheAviOptions) {
    AviCompressOptions kept = avi_options;
    avi_options.handler = avi_code("mrle");
    avi_options.quality = 1234;
    put("anim.txt", golden("anim.txt"));
    batch_load_queue();
    ASSERT_EQ(batch_queue_count(), 1);
    EXPECT_EQ(avi_options.handler, avi_code("mrle"));
    EXPECT_EQ(avi_options.quality, 1234u);
    // and the job writes back the numbers it was read with
    batch_job_at(0)->to_render = 1;
    // The job was just marked for rendering, which the file does not say, so it differs from its
    // file and is really written; an unchanged job would be left alone.
    batch_save_all();
    // The codes are written as decimal numbers with the first letter in the highest byte: "vids"
    // is 0x76696473, which is 1986618483, and "MJPG" is 0x4D4A5047, which is 1296715847.
    EXPECT_NE(held("anim.txt").find("-AviSettings 1986618483 1296715847 0 9500 0 8\n"), std::string::npos);
    avi_options = kept;
}

// An ANIM job of all frames ends at the total frame count of the marked animations; a last
// frame of 0 made the job look finished, and the next load deleted its file.
TEST_F(WorkingFile, AnAnimJobOfAllFramesEndsAtTheTotalFrameCount) {
    // The sine table is shared by the whole program, so it is built only when no earlier test has
    // done so.
    if (!SinTable)
        trig_tables_init();
    // The animation's key at 4 seconds sets its length, which at 25 frames a second gives the 100
    // frames expected below.
    TestAnim walk(straight_points(1), false, {KeySpec{4, 0, 0.0f}});
    anim_table[0] = walk.a;
    anim_count = 1;
    anim_render_settings.fps = 25;
    anim_render_settings.reflection_depth = anim_render_settings.refraction_depth = 1;
    anim_render_settings.width = 64, anim_render_settings.height = 48;
    std::snprintf(still_settings.output_folder, sizeof still_settings.output_folder, "%s", scripts.c_str());
    std::snprintf(still_settings.output_name, sizeof still_settings.output_name, "walk0000.tga");
    ASSERT_EQ(anim_total_frames(), 100) << "4 seconds at 25 frames a second";
    struct Case {
        int render_all, last_frame, expected;
    };
    // With all frames asked for, the last frame of 0 is ignored and the total of 100 is used;
    // otherwise the given 40 stands.
    for (Case c : {Case{1, 0, 100}, Case{0, 40, 40}}) {
        anim_render_settings.render_all = c.render_all;
        anim_render_settings.last_frame = c.last_frame;
        RenderJob *job = batch_new_job_for_file("walk.txt");
        ASSERT_NE(job, nullptr);
        batch_job_from_anim_settings(job, anim_render_settings);
        EXPECT_EQ(job->last_to_render, c.expected) << c.render_all;
        // A half-finished job has to survive the load. With a last frame of 0 it would look
        // complete in spite of the 50 percent.
        job->percent_done = 50;
        ASSERT_EQ(batch_write_job(job), 1);
        ASSERT_EQ(batch_close_job_file(job), 1);
        delete job;
        batch_load_queue();
        EXPECT_EQ(batch_queue_count(), 1) << "the job is kept for its run";
        batch_clear_queue();
    }
    // The table holds a copy of an animation that belongs to this test, so it is cleared before
    // walk goes out of scope.
    anim_table[0] = Animation{};
    anim_count = 0;
}

TEST_F(WorkingFile, AtomicSaves) {
    // a save that fails leaves the old file byte for byte and no temporary
    put("image.txt", golden("image.txt"));
    batch_load_queue();
    ASSERT_EQ(batch_queue_count(), 1);
    RenderJob *job = batch_job_at(0);
    // The long name adds far more than the 16 spare bytes allowed below, so the new text goes over
    // the limit while the old file fits.
    std::strcpy(job->settings.output_name, std::string(200, 'n').c_str());
    struct rlimit kept;
    getrlimit(RLIMIT_FSIZE, &kept);
    struct rlimit small = kept;
    small.rlim_cur = golden("image.txt").size() + 16; // the old file fits, the new one does not
    // Ignoring the signal turns the exceeded limit into a failed write; otherwise the process
    // would end in the middle of the save.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int before = log_lines();
    EXPECT_EQ(batch_save_job(job), 0);
    // The limit is lifted before the checks, so that a failed one cannot leave later writes in
    // this process limited.
    setrlimit(RLIMIT_FSIZE, &kept);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(held("image.txt"), golden("image.txt"));
    // The listing shows that the failed save also removed its temporary file, as just the old one
    // is left.
    EXPECT_EQ(listing(), "image.txt ");
    EXPECT_EQ(log_lines() - before, 1);

    // a stale temporary is removed by the next load; other files are left alone
    put("old.txt.tmp-a1B2c3", "half a job");
    put("README", "notes");
    // A folder whose name ends like a job file is neither read as a job nor removed.
    fs::create_directories(scripts / "sub.txt");
    batch_load_queue();
    EXPECT_EQ(listing(), "README image.txt sub.txt ");

    // a second save of an unchanged queue rewrites nothing
    struct stat first;
    ASSERT_EQ(stat((scripts / "image.txt").c_str(), &first), 0);
    ino_t inode = first.st_ino;
    // Saves, loads and saves again, so that neither a repeated save nor a fresh load makes an
    // unchanged job look changed.
    batch_save_all();
    batch_load_queue();
    batch_save_all();
    struct stat second;
    ASSERT_EQ(stat((scripts / "image.txt").c_str(), &second), 0);
    EXPECT_EQ(second.st_ino, inode) << "the atomic write would give a new file";
    // An inode number can be given out again after a file is replaced, so the time of the last
    // change is compared as a second sign.
    EXPECT_EQ(second.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
}

TEST_F(WorkingFile, NamesMustBePlain) {
    // These names would leave the folder, hide the file, be empty or be too long: the last has 32
    // characters, one more than the limit of 31. Both making and reading a job must refuse them.
    for (const char *name : {"../x.txt", "a/b.txt", ".hidden.txt", "", "a-name-of-more-than-31-bytes.txt"}) {
        EXPECT_EQ(batch_new_job_for_file(name), nullptr) << name;
        EXPECT_EQ(batch_read_job_file(name), nullptr) << name;
    }
    EXPECT_EQ(batch_new_job_for_file(nullptr), nullptr);
}

// Checks the tables in both directions, since they are not plain inverses: a panorama's 7 becomes
// job type 6, but job type 6 goes back to 6.
TEST(JobTypes, ConversionTables) {
    struct Case {
        int (*convert)(int);
        int in, out;
    };
    // A value without a counterpart becomes 2, as -1 does for a panorama and 13 for a render
    // format, so an unknown number still gives a usable type.
    const Case cases[] = {
        {job_type_from_still, 5, 5},        {job_type_from_still, 7, 2},
        {job_type_from_still, 6, 2},        {job_type_to_still, 3, 3},
        {job_type_to_still, 9, 2},          {job_type_from_pano, 7, 6},
        {job_type_from_pano, 8, 9},         {job_type_from_pano, -1, 2},
        {job_type_to_pano, 9, 8},           {job_type_to_pano, 6, 6},
        {job_type_to_pano, 7, 2},           {job_type_from_anim, 8, 8},
        {job_type_to_anim, 9, 2},           {render_format_to_job_type, 6, 7},
        {render_format_to_job_type, 13, 2}, {render_job_type_to_format, 8, 11},
        {render_job_type_to_format, 10, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.convert(c.in), c.out) << c.in;
}

} // namespace
