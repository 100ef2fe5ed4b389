// The movie writers beside ffmpeg, as a timed run: 250 frames of 640 x 480 (ffmpeg's testsrc2,
// made once as raw BGRA) written by our AVI writer in each codec, timed from avi_create_batch to
// the end of avi_close (its sync included), and by ffmpeg muxing the same raw frames into the same
// folder followed by `sync -f`; the same for our QuickTime writer in 'raw ', 'jpeg' and 'rle '
// beside ffmpeg's .mov. Then the rotation of a 4992 x 1536 run-length Targa (the largest
// panorama). Prints seconds and frames a second; needs ffmpeg on the PATH.
//   movie_bench [FOLDER]     (default: a new folder under /tmp, removed at the end)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "app/app.h"
#include "app/app_image.h"
#include "app/draw.h"
#include "app/itf_reader.h"
#include "app/respack.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "core/pages.h"
#include "imagefiles/avi.h"
#include "imagefiles/fmt_vuri.h"
#include "imagefiles/mif.h"
#include "imagefiles/qt_movie.h"
#include "imagefiles/rotate.h"
#include "platform/display.h"

namespace {

// The ffmpeg command lines spell out 640x480, 25 frames a second and 250 frames as text, so a
// change here has to be made there too.
constexpr int frame_w = 640, frame_h = 480, frame_count = 250;
constexpr int pano_w = 4992, pano_h = 1536;

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Zero frames leaves out the rate, as for the rotation. The timed functions return -1 on failure,
// so a negative time in the table marks a run that failed.
void report(const char *what, double s, int frames) {
    if (frames)
        std::printf("%-34s %7.3f s  %7.1f frames/s\n", what, s, frames / s);
    else
        std::printf("%-34s %7.3f s\n", what, s);
}

// Returns the seconds taken to write all the frames with one codec, or -1 as soon as a checked
// step fails. The handler must have at least four characters, padded with spaces as in "DIB ".
double ours(const std::vector<std::uint32_t> &frames, const std::string &folder, const char *handler) {
    char code[5] = "    ";
    for (int i = 0; i < 4; ++i)
        code[i] = handler[i];
    // Starts from the defaults each time, so that no option set for the previous codec carries
    // over.
    avi_options = avi_options_default;
    avi_options.handler = avi_code(code);
    char path[avi_path_bytes];
    std::snprintf(path, sizeof path, "%s/ours_%c.avi", folder.c_str(), handler[0]);
    // Deleting the old file happens before the clock starts, so a rerun in a kept folder is not
    // charged for it.
    std::filesystem::remove(path);
    auto t0 = std::chrono::steady_clock::now();
    avi_close();
    avi_set_rate(25);
    avi_set_frame_size(frame_w, frame_h);
    if (!avi_create_batch(path))
        return -1;
    for (int i = 0; i < frame_count; ++i)
        if (!avi_add_frame(frames.data() + (std::size_t)i * frame_w * frame_h))
            return -1;
    avi_add_frame(nullptr);
    if (!avi_close())
        return -1;
    return seconds_since(t0);
}

// Runs ffmpeg through the shell and returns the seconds, or -1 when the command fails. The time
// includes starting the processes and reading the raw file, while our writers take frames already
// in memory. The codec text is left unquoted because it holds several options.
double theirs(const std::string &raw, const std::string &folder, const std::string &codec, const char *name) {
    std::string out = folder + "/" + name;
    std::filesystem::remove(out);
    std::string cmd = "ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s 640x480 -r 25 -i '" + raw + "' " +
                      codec + " '" + out + "' && sync -f '" + out + "'";
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0)
        return -1;
    return seconds_since(t0);
}

// Ours, QuickTime: from qt_movie_create to the end of qt_movie_close (its sync included). The
// resident size is sampled after the frames: the sample tables and one encoded frame are all the
// writer holds.
double ours_qt(const std::vector<std::uint32_t> &frames, const std::string &folder, const char *codec,
               int quality, long *writer_kb) {
    char code[5] = "    ";
    for (int i = 0; i < 4; ++i)
        code[i] = codec[i];
    // Only the first letter goes into the name, so 'raw ' and 'rle ' both write ours_r.mov and the
    // later run replaces the earlier file.
    std::string path = folder + "/ours_" + std::string(1, codec[0]) + ".mov";
    std::filesystem::remove(path);
    // ru_maxrss is the highest resident size the process has reached, in kilobytes on Linux, and
    // it never falls. The difference is therefore growth beyond every earlier peak, and is 0 if
    // the writer stays below one.
    rusage before;
    getrusage(RUSAGE_SELF, &before);
    qt_movie_set_codec(avi_code(code), 24, quality);
    auto t0 = std::chrono::steady_clock::now();
    // The track size is passed in 16.16 fixed point: 640 becomes 41,943,040.
    if (!qt_movie_create(path.c_str(), 0, "", 25, frame_w << 16, frame_h << 16) ||
        !qt_movie_frames_begin(frame_w, frame_h))
        return -1;
    for (int i = 0; i < frame_count; ++i)
        if (!qt_movie_frame_add(frames.data() + (std::size_t)i * frame_w * frame_h, frame_w))
            return -1;
    if (!qt_movie_frames_end(0, 0, 1) || !qt_movie_close())
        return -1;
    // Taken after the close, so finishing the file counts, but before the second memory sample.
    double s = seconds_since(t0);
    rusage after;
    getrusage(RUSAGE_SELF, &after);
    *writer_kb = after.ru_maxrss - before.ru_maxrss;
    return s;
}

// Brings up the parts of the program that the writers and the rotation run on. The image library
// is initialised before its handlers and the extra format are registered.
void setup() {
    plat_display_init();
    graphics_init();
    mif_init();
    mif_set_error_handler(app_image_error);
    mif_set_warning_handler(app_image_warning);
    mif_set_memory_handler(app_image_memory);
    mif_register_format(&vuri_format);
    dirs_init();
    // Replaces the application folder chosen by dirs_init, and must come before the message,
    // resource and itf loads below.
    std::snprintf(dirs_folders.app.path, sizeof dirs_folders.app.path, "%s", TESSARINE_DATA_DIR);
    msg_load_language(1);
    respack_load();
    itf_load(0);
    swapper_create(app_memory_alert);
}

// Writes a panorama-sized Targa, then times only its rotation; returns -1 if the file cannot be
// created or rotated.
double rotation(const std::string &folder) {
    std::string path = folder + "/pano.tga";
    MifImage *slot = mif_create("tga", path.c_str(), -1, pano_w, pano_h, 0, nullptr);
    if (!slot)
        return -1;
    std::vector<std::uint32_t> line(pano_w);
    for (int y = 0; y < pano_h; ++y) {
        // Bits 16 to 23 rise from 0 to 254 across the line and bits 8 to 15 do the same down the
        // picture. The low four bits of x ^ y change at every step in x, so no two neighbouring
        // pixels are equal and run-length coding finds no runs. For example, x = 4991, y = 0 gives
        // 0xFE000F.
        for (int x = 0; x < pano_w; ++x)
            line[x] = (std::uint32_t)(x * 255 / pano_w) << 16 | (std::uint32_t)(y * 255 / pano_h) << 8 |
                      ((x ^ y) & 15);
        mif_write_line(slot, line.data(), pano_w);
    }
    // The file has to be closed before the rotation opens it, and closing it stays outside the
    // measured time.
    mif_close(slot);
    auto t0 = std::chrono::steady_clock::now();
    if (!mif_rotate_file("pano.tga", 0, folder.c_str()))
        return -1;
    return seconds_since(t0);
}

} // namespace

int main(int argc, char **argv) {
    // Without an argument the program works in its own folder and removes it at the end. A folder
    // named by the caller is kept, and its frames.bgra is used again by the next run.
    bool own = argc < 2;
    std::string folder = own ? (std::filesystem::temp_directory_path() / "movie-bench").string() : argv[1];
    std::filesystem::create_directories(folder);
    folder = std::filesystem::absolute(folder).string();
    std::string raw = folder + "/frames.bgra";
    if (!std::filesystem::exists(raw)) {
        std::string make =
            "ffmpeg -v error -y -f lavfi -i testsrc2=size=640x480:rate=25 -frames:v 250 -pix_fmt bgra "
            "-f rawvideo '" +
            raw + "'";
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "movie_bench: ffmpeg cannot make the frames\n");
            return 1;
        }
    }
    // Holds the whole clip, 76,800,000 pixels or about 293 MB, so that reading from disk does not
    // count in our writers' times.
    std::vector<std::uint32_t> frames((std::size_t)frame_w * frame_h * frame_count);
    std::ifstream in(raw, std::ios::binary);
    in.read(reinterpret_cast<char *>(frames.data()), (std::streamsize)(frames.size() * 4));
    setup();
    report("ours 'DIB '", ours(frames, folder, "DIB "), frame_count);
    report("ffmpeg rawvideo bgr24 (.avi)", theirs(raw, folder, "-c:v rawvideo -pix_fmt bgr24", "ff_raw.avi"),
           frame_count);
    report("ours 'MJPG' (quality 95)", ours(frames, folder, "MJPG"), frame_count);
    report("ffmpeg mjpeg -q:v 2 (.avi)", theirs(raw, folder, "-c:v mjpeg -q:v 2", "ff_mjpeg.avi"),
           frame_count);
    report("ours 'mrle'", ours(frames, folder, "mrle"), frame_count);
    qt_start();
    // ours_qt sets this only when it succeeds; a failed run leaves the previous figure in place.
    long grew = 0;
    // The order of the QuickTime runs affects the memory lines: each later codec shows only what
    // it needs beyond the peak left by those before it.
    report("ours QuickTime 'raw ' 24", ours_qt(frames, folder, "raw ", 1023, &grew), frame_count);
    std::printf("  peak resident growth while writing: %ld KB\n", grew);
    report("ffmpeg rawvideo rgb24 (.mov)", theirs(raw, folder, "-c:v rawvideo -pix_fmt rgb24", "ff_raw.mov"),
           frame_count);
    report("ours QuickTime 'jpeg' (922)", ours_qt(frames, folder, "jpeg", 922, &grew), frame_count);
    std::printf("  peak resident growth while writing: %ld KB\n", grew);
    report("ffmpeg mjpeg -q:v 2 (.mov)", theirs(raw, folder, "-c:v mjpeg -q:v 2", "ff_mjpeg.mov"),
           frame_count);
    report("ours QuickTime 'rle ' 24", ours_qt(frames, folder, "rle ", 1023, &grew), frame_count);
    std::printf("  peak resident growth while writing: %ld KB\n", grew);
    report("ffmpeg qtrle rgb24 (.mov)", theirs(raw, folder, "-c:v qtrle -pix_fmt rgb24", "ff_qtrle.mov"),
           frame_count);
    report("rotation 4992 x 1536 Targa", rotation(folder), 0);
    rusage use;
    // Covers this process only; the ffmpeg runs are child processes and are not counted.
    getrusage(RUSAGE_SELF, &use);
    std::printf("peak resident size %.1f MB (the raw frames held: %.1f MB)\n", use.ru_maxrss / 1024.0,
                frames.size() * 4 / 1048576.0);
    // Shut down in the reverse of the order used in setup: swapper, graphics, then display.
    swapper_destroy();
    graphics_end();
    plat_display_shutdown();
    if (own)
        std::filesystem::remove_all(folder);
    return 0;
}
