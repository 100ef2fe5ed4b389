// Queued animation renders of the sample room, as a user runs them. Working files are written by
// the job writer into a fresh "Scripts" folder, all naming a copy of the sample (with its own
// animation settings at 10 fps in 'jpeg'; a working file of an animation carries no frame rate or
// codec, so a queued render uses the document's), at 64 x 48, on the animation the driver makes
// from the sample's camera.
// - The running program: a QuickTime job (type 7) and an AVI job (type 8) of frames 1 to 10, run
//   from the queue window (command 84, Return). ffprobe and ffmpeg read both movies, the camera
//   moved between the first and last frames, and nothing of the jobs or their frames is left.
// - A job whose range is 10 to 20, with the values render later leaves (LastRendered 9,
//   LastToRender 20), run by tools/jobtool: exactly frames 10 to 20 are written.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "animation/anim_table.h"
#include "core/dirs.h"
#include "jobs/batch_job.h"
#include "tests/scene/document_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string run_capture(const std::string &command, int *status = nullptr) {
    FILE *p = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[256];
    while (p && std::fgets(buffer, sizeof buffer, p))
        text += buffer;
    int raw = p ? ::pclose(p) : -1;
    if (status)
        *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return text;
}

std::string quoted(const fs::path &p) { return "'" + p.string() + "'"; }

std::vector<std::string> names_in(const fs::path &folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What ffprobe counts and reads of a movie's video stream, "key=value" lines in a fixed order.
std::string probe(const fs::path &movie) {
    return run_capture("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                       "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of default=nw=1 " +
                       quoted(movie) + " 2>&1");
}

std::string probed(const std::string &text, const std::string &key) {
    std::size_t at = text.find(key + "=");
    if (at == std::string::npos)
        return "";
    at += key.size() + 1;
    return text.substr(at, text.find('\n', at) - at);
}

struct AnimJob {
    const char *file, *output;
    int type; // the animation output type
    int first, last, last_rendered;
};

class AnimQueueProgram : public DocumentFixture {
  protected:
    fs::path root, scripts, out;
    void SetUp() override {
        DocumentFixture::SetUp();
        dirs_init(); // this process's own "Scripts", where the job writer writes
        root = fs::path(std::getenv("HOME")) /
               ("anim-queue-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        for (const char *d : {"out", "config", "data", "home"})
            fs::create_directories(root / d);
        scripts = root / "data" / "tessarine" / "Scripts";
        out = root / "out";
        fs::create_directories(scripts);
    }
    // The sample, opened and saved with its animation settings at 10 fps in 'jpeg'.
    void make_document() {
        ASSERT_TRUE(open_file(TESSARINE_SOURCE_DIR "/data/samples/room.qdl"));
        anim_render_settings.fps = 10;
        anim_render_settings.codec = 0x6a706567; // 'jpeg'
        ASSERT_NO_THROW(write((root / "room.qdl").string()));
    }
    // The job through the working-file writer, moved from this process's "Scripts" into the run's.
    void write_job(const AnimJob &spec, int index) {
        fs::path own = dirs_scripts_folder(nullptr);
        fs::create_directories(own);
        RenderJob *job = batch_new_job_for_file(spec.file);
        ASSERT_NE(job, nullptr);
        job->kind = job_kind_anim;
        job->index = index;
        job->to_render = 1;
        job->percent_done = 0;
        job->last_rendered = spec.last_rendered;
        job->last_to_render = spec.last;
        RenderJobSettings &s = job->settings;
        std::snprintf(s.document_name, sizeof s.document_name, "room.qdl");
        std::snprintf(s.document_folder, sizeof s.document_folder, "%s/", root.c_str());
        std::snprintf(s.output_name, sizeof s.output_name, "%s", spec.output);
        std::snprintf(s.output_folder, sizeof s.output_folder, "%s/", out.c_str());
        s.render_type = job_type_from_anim(spec.type);
        s.width = 64, s.height = 48;
        s.reflection_depth = s.refraction_depth = 1;
        s.render_all = 0, s.anim_start = spec.first, s.anim_end = spec.last;
        s.frame_rate = 10, s.codec = 0x6a706567;
        // The AVI numbers: video stream, 'MJPG', no key-frame interval, quality 9500, flags 8.
        const std::uint32_t avi[6] = {0x76696473, 0x4d4a5047, 0, 9500, 0, 8};
        std::copy(avi, avi + 6, job->avi);
        job->avi_read = true;
        ASSERT_EQ(batch_write_job(job), 1);
        ASSERT_EQ(batch_close_job_file(job), 1);
        delete job;
        fs::copy_file(own / spec.file, scripts / spec.file, fs::copy_options::overwrite_existing);
        fs::remove(own / spec.file);
    }
    std::string environment() const {
        return "SDL_VIDEODRIVER=dummy XDG_CONFIG_HOME=" + quoted(root / "config") +
               " XDG_DATA_HOME=" + quoted(root / "data") + " HOME=" + quoted(root / "home");
    }
};

// The pixels of frame n of a movie as a PNG, extracted by ffmpeg.
fs::path extract(const fs::path &movie, int n, const fs::path &png) {
    run_capture("ffmpeg -v error -y -i " + quoted(movie) + " -vf 'select=eq(n\\," + std::to_string(n) +
                ")' -frames:v 1 " + quoted(png) + " 2>&1");
    return png;
}

TEST_F(AnimQueueProgram, TheQueueWindowRendersAQuickTimeAndAnAviMovie) {
    make_document();
    const AnimJob jobs[] = {{"mov.txt", "film.mov", 7, 1, 10, 0}, {"avi.txt", "film.avi", 8, 1, 10, 0}};
    for (int i = 0; i < 2; ++i)
        write_job(jobs[i], i);
    ASSERT_EQ(names_in(scripts), (std::vector<std::string>{"avi.txt", "mov.txt"}));
    fs::path mov = out / "film.mov", avi = out / "film.avi", shot = root / "queue.tga";
    std::string steps = "wait 500\nsettle 120000\ncommand 84\nkey Return\nwait-for " + mov.string() +
                        " 240000\nwait-for " + avi.string() + " 240000\nshot " + shot.string() + "\nquit\n";
    std::FILE *f = std::fopen((root / "steps.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(steps.c_str(), f);
    std::fclose(f);
    int status = -1;
    std::string log = run_capture("cd " + quoted(root) + " && TESSARINE_SCRIPT=" + quoted(root / "steps.txt") + " " +
                                      environment() + " timeout -k 10 600 " TESSARINE_BUILD_DIR "/tessarine " +
                                      quoted(root / "room.qdl") + " 2>&1",
                                  &status);
    EXPECT_EQ(status, 0) << log;

    for (const fs::path &movie : {mov, avi}) {
        ASSERT_TRUE(fs::exists(movie)) << movie << " was not written: " << log;
        std::string info = probe(movie);
        EXPECT_EQ(probed(info, "nb_read_frames"), "10") << movie << ": " << info;
        EXPECT_EQ(probed(info, "codec_name"), "mjpeg") << movie << ": " << info;
        EXPECT_EQ(probed(info, "width"), "64") << movie << ": " << info;
        EXPECT_EQ(probed(info, "height"), "48") << movie << ": " << info;
        EXPECT_EQ(probed(info, "r_frame_rate"), "10/1") << movie << ": the document's own rate: " << info;
        int decoded = -1;
        std::string errors = run_capture("ffmpeg -v error -i " + quoted(movie) + " -f null - 2>&1", &decoded);
        EXPECT_EQ(decoded, 0) << movie << ": " << errors;
        // The camera moved: the first and last frames differ in some pixels.
        fs::path first = extract(movie, 0, root / (movie.filename().string() + "-first.png"));
        fs::path last = extract(movie, 9, root / (movie.filename().string() + "-last.png"));
        ASSERT_TRUE(fs::exists(first) && fs::exists(last)) << movie;
        std::string differing = run_capture("compare -metric AE " + quoted(first) + " " + quoted(last) +
                                            " null: 2>&1");
        EXPECT_GT(std::atof(differing.c_str()), 0) << movie << ": " << differing;
    }
    EXPECT_TRUE(fs::is_empty(scripts)) << "every job finished and removed its working file";
    for (const std::string &name : names_in(out))
        EXPECT_EQ(name.find("_tmp"), std::string::npos) << name << ": a frames folder is left";
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"film.avi", "film.mov"}));
    int identified = -1;
    std::string shape = run_capture("identify -format %m:%wx%h " + quoted(shot) + " 2>&1", &identified);
    EXPECT_EQ(identified, 0) << shape;
    EXPECT_EQ(shape.rfind("TGA:", 0), 0u) << shape;
    if (!HasFailure()) // a failed run under TESSARINE_TEST_ROOT keeps its movies and screenshot
        fs::remove_all(root);
}

TEST_F(AnimQueueProgram, ARangeFromTenToTwentyRendersExactlyThoseFrames) {
    make_document();
    write_job({"range.txt", "range.tga", 2, 10, 20, 9}, 0);
    write_job({"whole.txt", "whole.tga", 2, 1, 20, 0}, 1);
    int status = -1;
    std::string log = run_capture("cd " + quoted(root) + " && " + environment() +
                                      " timeout -k 10 600 " TESSARINE_BUILD_DIR "/tools/jobtool run 2>&1",
                                  &status);
    EXPECT_EQ(status, 0) << log;
    std::vector<std::string> want;
    for (int n = 10; n <= 20; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "rang%04d.tga", n);
        want.push_back(name);
    }
    EXPECT_EQ(names_in(out / "range"), want) << log;
    ASSERT_EQ(names_in(out / "whole").size(), 20u) << log;
    // The range's frames are the whole run's frames 10 and 20, not the first frames renumbered.
    for (int n : {10, 20}) {
        char range[32], whole[32];
        std::snprintf(range, sizeof range, "range/rang%04d.tga", n);
        std::snprintf(whole, sizeof whole, "whole/whol%04d.tga", n);
        std::string differing =
            run_capture("compare -metric AE " + quoted(out / range) + " " + quoted(out / whole) + " null: 2>&1");
        EXPECT_EQ(differing, "0") << "frame " << n;
    }
    std::string differing = run_capture("compare -metric AE " + quoted(out / "whole/whol0001.tga") + " " +
                                        quoted(out / "range/rang0010.tga") + " null: 2>&1");
    EXPECT_GT(std::atof(differing.c_str()), 0) << "frame 10 is not frame 1: " << differing;
    EXPECT_TRUE(fs::is_empty(scripts)) << "the finished jobs removed their working files";
    if (!HasFailure())
        fs::remove_all(root);
}

} // namespace
