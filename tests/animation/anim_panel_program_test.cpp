// The whole animation road in the running program, on a copy of the sample room written with
// three marked cameras round the room: the animation tool makes a loop through them and opens the
// panel and the plan view; the frame number moves the cursor, the plan view's tool button inserts
// a control point there, the panel opens and reverses the path and sets the timing (2 s at 10 fps,
// 20 frames); the panel's Render button opens the render dialog over the mode, which renders a
// QuickTime movie at 64 x 48 in 'jpeg'. ffprobe and ffmpeg read the movie, ImageMagick the
// screenshots and the first and last frames. Every point comes from the shipped description and
// the window layer's placement, opened here, and from the popup list's own layout.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "animation/anim_render_dialog.h"
#include "app/app.h"
#include "app/toggles.h"
#include "core/fastmath.h"
#include "core/pages.h"
#include "core/msg.h"
#include "editors/camera_table.h"
#include "editors/planview.h"
#include "scene/document_openers.h"
#include "scene/document_read.h"
#include "materials/material_table.h"
#include "materials/texture.h"
#include "preview/preview_store.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"
#include "tests/app/standard_windows_fixture.h"

namespace fs = std::filesystem;

namespace {

// Runs a shell command and returns what it wrote to standard output; callers add 2>&1 when they
// want the errors too. Output is read to its end before pclose, so a talkative child cannot block
// on a full pipe.
std::string run_capture(const std::string &command, int *status) {
    FILE *p = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[256];
    while (p && std::fgets(buffer, sizeof buffer, p))
        text += buffer;
    // If popen fails, raw is -1, which does not count as a normal exit, so the status becomes -1,
    // the same as for a child ended by a signal.
    int raw = p ? ::pclose(p) : -1;
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return text;
}

// Picks one value out of ffprobe's key=value lines, or an empty string if the key is absent. For
// "width=64\nheight=48" and width, at moves from 0 to 6, the newline is at 8, and the two
// characters "64" are returned. A last line without a newline works as well, because substr stops
// at the end of the text.
std::string probed(const std::string &text, const std::string &key) {
    std::size_t at = text.find(key + "=");
    if (at == std::string::npos)
        return "";
    at += key.size() + 1;
    return text.substr(at, text.find('\n', at) - at);
}

std::string pair(PlatPoint p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

struct Rect {
    int x, y, w, h;
    // ImageMagick's geometry form puts the size before the offset: x 10, y 20, w 64, h 48 becomes
    // "64x48+10+20".
    std::string crop() const {
        return std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
    }
};

// Turns items of the shipped windows into points for the script, reads colours from screenshots,
// and prepares the document the program opens. The windows are opened in this process just to be
// measured; the clicks happen later in a separate one.
class AnimPanelProgram : public std_windows::StandardWindows {
  protected:
    // Measures a live control, so its window must be open at the time. A missing control is
    // reported with EXPECT, since ASSERT cannot be used in a function that returns a value, and
    // the point falls back to 0, 0.
    static PlatPoint centre_of(int window, int item) {
        Control *c = item_control(window, item);
        EXPECT_NE(c, nullptr) << window << " " << item;
        return c ? screen_of(c->window, c->x + c->w / 2, c->y + c->h / 2) : PlatPoint{0, 0};
    }
    // Takes the item's place from the window description instead of from a control. The window
    // must still be open, because its handle is what places the point on the screen.
    static PlatPoint described_centre(int window, int item) {
        int x = 0, y = 0, w = 0, h = 0;
        EXPECT_EQ(itf_item_position(window, item, &x, &y), 1) << window << " " << item;
        itf_item_size(window, item, &w, &h);
        return screen_of(itf_window_handle(window), x + w / 2, y + h / 2);
    }
    static Rect described_rect(int window, int x, int y, int w, int h) {
        PlatPoint p = screen_of(itf_window_handle(window), x, y);
        return {p.x, p.y, w, h};
    }
    // Subtracts the screen position of the frame's corner. With the corner at (5, 30), screen
    // point (105, 130) becomes (100, 100). The press, move and release steps need points in this
    // form.
    static PlatPoint frame_point(PlatPoint screen) {
        PlatPoint origin = plat_frame_to_screen({0, 0});
        return {screen.x - origin.x, screen.y - origin.y};
    }
    // Script steps that replace a field's text: click it, go to the end, and delete backwards 30
    // times, which empties any text of up to 30 characters. No Return is sent, so a caller that
    // needs one adds it.
    static std::string typed(PlatPoint field, const std::string &text) {
        std::string s = "click " + pair(field) + "\nkey End\n";
        for (int i = 0; i < 30; ++i)
            s += "key Backspace\n";
        return s + "text " + text + "\n";
    }
    // Pixels of one colour (0xRRGGBB) inside a rectangle of a screenshot.
    long colour_in(const fs::path &shot, const Rect &r, unsigned colour) const {
        int status = -1;
        // The same scratch file is overwritten by each call; root must be set before.
        fs::path raw = root / "crop.rgb";
        run_capture("convert " + shot.string() + " -crop " + r.crop() + " +repage -depth 8 rgb:" + raw.string(),
                    &status);
        EXPECT_EQ(status, 0);
        std::ifstream in(raw, std::ios::binary);
        std::vector<unsigned char> px((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        long n = 0;
        // Three bytes make a pixel, red first, so 73 2C 09 packs to 0x732C09. The i + 2 bound
        // ignores an incomplete pixel at the end and gives 0 for an empty file.
        for (std::size_t i = 0; i + 2 < px.size(); i += 3)
            n += ((unsigned)px[i] << 16 | (unsigned)px[i + 1] << 8 | px[i + 2]) == colour;
        return n;
    }
    // The sample with three marked cameras round the room, written by the document writer.
    void write_document() {
        error_interface_up = 0; // an error of the sample's reading goes to the log, not to a window
        swapper_create(app_memory_alert);
        rsqrt_table_init();
        scene_recreate();
        // Both lists are emptied before registering, and again once the document is written, so
        // that no opener is listed twice or left over for the rest of the test.
        document_openers.clear();
        qdl_document_openers.clear();
        document_openers_register();
        // A failed ASSERT returns from this function alone, which is why the caller tests
        // HasFatalFailure before going on.
        ASSERT_TRUE(opener_list_open_file(document_openers, TESSARINE_SOURCE_DIR "/data/samples/room.qdl",
                                          Quenor::CDocumentAction(1, 0), -1));
        // Drops the cameras that came with the sample, so that the loop goes through the three
        // added below and no others.
        cameras_reset();
        // Three eyes inside the room's box at eye height, each looking at the middle.
        scene_bounds_update();
        const Box3d &b = scene_bounds;
        // The eyes lie a quarter of the box's size from its middle: for x from -200 to 200, cx is
        // 0 and dx is 100, so they stand at -100 and 100. Their height is 150 above the floor, or
        // 60% of the room's height if that is less: a room 200 high gives 120.
        double cx = (b.xmin + b.xmax) / 2, cz = (b.zmin + b.zmax) / 2, dx = (b.xmax - b.xmin) / 4,
               dz = (b.zmax - b.zmin) / 4, y = b.ymin + std::min(150.0, (b.ymax - b.ymin) * 0.6);
        const double eyes[3][3] = {{cx - dx, y, cz - dz}, {cx + dx, y, cz}, {cx - dx, y, cz + dz}};
        for (const auto &eye : eyes) {
            CameraRecord c = camera_record_default();
            for (int k = 0; k < 3; ++k)
                c.eye[k] = eye[k];
            // The common target is 40 below the eyes, so every camera looks slightly down.
            c.target[0] = cx, c.target[1] = y - 40, c.target[2] = cz;
            c.flags = 2;
            ASSERT_GE(camera_add_record(&c), 0);
        }
        QdlSceneBinder(scene_root, nullptr).write((root / "room.qdl").string().c_str());
        ASSERT_TRUE(fs::exists(root / "room.qdl"));
        // The scene was needed just to write the file. Its cameras, materials, textures and stores
        // are released here so that the rest of the test does not run on top of them.
        document_openers.clear();
        qdl_document_openers.clear();
        cameras_reset();
        materials_free_trees();
        materials_clear();
        texture_free_all();
        delete scene_root;
        scene_root = nullptr;
        preview_store_free();
        swapper_destroy();
        error_interface_up = 1;
    }
    fs::path root;
};

// Works in three stages: measure the windows and write the document in this process, drive the
// real program with a script built from those points, then examine the movie and screenshots it
// left behind.
TEST_F(AnimPanelProgram, TheAnimationRoadFromThePanelToAMovie) {
    // The plan view's tool button 22 (insert a control point).
    PlanView *plan = planview_create(53, nullptr);
    ASSERT_NE(plan, nullptr);
    planview_add_button(plan, 22, 0);
    // Starts at zero so that the assertion after the loop notices if button 22 or its control was
    // not found.
    PlatPoint insert{};
    for (const PlanUserButton &b : plan->user_buttons)
        if (b.item == 22 && b.control)
            insert = plat_screen_to_frame(
                screen_of(b.control->window, b.control->x + b.control->w / 2, b.control->y + b.control->h / 2));
    // Covers the plan view's drawing area and not its whole window, and has to be taken before the
    // plan view is destroyed.
    Rect plan_rect{0, 0, 0, 0};
    {
        PlatPoint p = screen_of(plan->window, 0, 0);
        plan_rect = {p.x, p.y, plan->width, plan->height};
    }
    planview_destroy(plan);
    ASSERT_NE(insert.x, 0);
    // The panel's items.
    ASSERT_TRUE(itf_window_open(52, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    // All points of the panel are collected while window 52 is open, as they depend on where the
    // window layer placed it.
    PlatPoint frame = described_centre(52, 456), closed = described_centre(52, 256),
              reverse = described_centre(52, 258), seconds = described_centre(52, 411),
              rate = described_centre(52, 460), render_button = described_centre(52, 501);
    Rect graph = described_rect(52, 104, 250, 173, 112);
    itf_window_close(52);
    // The render dialog, its type popup's row 6 and the alert's "Don't save".
    ASSERT_EQ(anim_dlg_open(1), 1);
    // These are live controls of the render dialog, so they are read between its opening and its
    // closing.
    PlatPoint width = centre_of(32, 40), name = centre_of(32, 10), folder = centre_of(32, 170),
              render = centre_of(32, 142), type = centre_of(32, 20);
    anim_dlg_close();
    const char *types[16];
    int count = 0;
    // The type list ends with a null entry; the limit of 16 keeps the copy inside the array. The
    // count and rows are needed to work out where row 6 will appear when the popup opens.
    for (; count < 16 && msg_block(15)[count]; ++count)
        types[count] = msg_block(15)[count];
    PlatPoint row{};
    ASSERT_EQ(ctl_popup_row_point(32, 1020, count, types, 0, 6, type, &row.x, &row.y), 1);
    ASSERT_TRUE(itf_window_open(21, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    PlatPoint dont_save = described_centre(21, 22);
    itf_window_close(21);

    root = fs::path(std::getenv("HOME")) / "anim_panel_program";
    // A failed run leaves its folder in place, so an old movie or screenshot could otherwise pass
    // for a result of this one.
    fs::remove_all(root);
    for (const char *d : {"out", "config", "data"})
        fs::create_directories(root / d);
    write_document();
    if (HasFatalFailure())
        return;
    fs::path out = root / "out", movie = out / "walk.mov", a = root / "a.tga", b = root / "b.tga";
    std::ostringstream steps;
    // The order matters. The cursor is moved to frame 13 before the insert button adds a point
    // there, the folder's answer is queued before the click that asks for it, and the popup row is
    // chosen by holding, moving and releasing. The movie's existence does not yet mean it is
    // complete, so the script also waits for the _tmp file to disappear before the second
    // screenshot and quitting.
    steps << "wait 500\nsettle 120000\ncommand 87\nwait 1500\nsettle 20000\nshot " << a.string() << "\n"
          << typed(frame, "13") << "key Return\nwait 500\nclick " << pair(insert) << "\nwait 800\nclick "
          << pair(closed) << "\nwait 500\nclick " << pair(reverse) << "\nwait 500\n"
          << typed(seconds, "2") << "wait 300\n"
          << typed(rate, "10") << "wait 300\nclick " << pair(render_button) << "\nwait 1000\n"
          << typed(width, "64") << "press " << pair(frame_point(type)) << "\nwait 300\nmove "
          << pair(frame_point(row)) << "\nwait 200\nrelease " << pair(frame_point(row))
          << "\nwait 800\nkey Return\nwait 500\n"
          << typed(name, "walk") << "answer " << out.string() << "\nclick " << pair(folder) << "\nwait 300\nclick "
          << pair(render) << "\nwait-for " << movie.string() << " 240000\nwait-gone " << movie.string()
          << "_tmp 60000\nwait 1500\nsettle 20000\nshot " << b.string() << "\nquit\nwait 1500\nclick "
          << pair(dont_save) << "\nwait 2000\n";
    // The temporary stream closes at the end of this statement, so the script is fully on disk
    // before the program starts.
    std::ofstream(root / "steps.txt") << steps.str();
    int status = -1;
    // Runs inside root, so the relative steps.txt is found, with its own settings folders and
    // SDL's dummy video driver. timeout ends a hung program after 400 seconds, and kills it 10
    // seconds later if it is still there; either way the status is not 0.
    std::string log = run_capture("cd " + root.string() + " && TESSARINE_SCRIPT=steps.txt SDL_VIDEODRIVER=dummy" +
                                      " XDG_CONFIG_HOME=" + (root / "config").string() +
                                      " XDG_DATA_HOME=" + (root / "data").string() + " timeout -k 10 400 " +
                                      TESSARINE_BUILD_DIR "/tessarine " + (root / "room.qdl").string() + " 2>&1",
                                  &status);
    EXPECT_EQ(status, 0) << log;
    for (const fs::path &shot : {a, b})
        EXPECT_EQ(run_capture("identify -format %wx%h " + shot.string() + " 2>/dev/null", &status), "1280x1024")
            << shot;
    constexpr unsigned current_path = 0x732C09; // window 53's entry 5, the current path
    constexpr unsigned panel_grey = 0xDDDDDD;   // window 52's background
    EXPECT_GT(colour_in(a, plan_rect, current_path), 0) << "the loop through the cameras in the plan view";
    // More than half of the graph's 173 x 112 = 19376 pixels, that is over 9688, must have the
    // background colour.
    EXPECT_GT(colour_in(b, graph, panel_grey), graph.w * graph.h / 2)
        << "the panel is back, the graph's place painted over for a camera key";

    ASSERT_TRUE(fs::exists(movie)) << log;
    // With -count_frames ffprobe decodes the stream and counts what it gets, so nb_read_frames
    // does not rest on the number stated in the file's header.
    std::string info = run_capture("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                   "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of default=nw=1 " +
                                       movie.string() + " 2>&1",
                                   &status);
    EXPECT_EQ(probed(info, "codec_name"), "mjpeg") << info;
    EXPECT_EQ(probed(info, "width"), "64") << info;
    // The script types the width alone; 48 is the height that keeps 4:3, 64 x 3 / 4.
    EXPECT_EQ(probed(info, "height"), "48") << info;
    EXPECT_EQ(probed(info, "r_frame_rate"), "10/1") << info;
    // 2 seconds at 10 frames per second.
    EXPECT_EQ(probed(info, "nb_read_frames"), "20") << info;
    // Decodes the whole movie and throws the pictures away, so damaged frames show up as errors.
    std::string errors = run_capture("ffmpeg -v error -i " + movie.string() + " -f null - 2>&1", &status);
    EXPECT_EQ(status, 0) << errors;
    fs::path first = root / "first.png", last = root / "last.png";
    // The comma in eq(n\,0) is escaped because ffmpeg would otherwise take it as the start of the
    // next filter.
    run_capture("ffmpeg -v error -y -i " + movie.string() + " -vf 'select=eq(n\\,0)' -vframes 1 " + first.string() +
                    " 2>&1",
                &status);
    EXPECT_EQ(status, 0);
    // Frames count from 0, so 19 is the last of the 20.
    run_capture("ffmpeg -v error -y -i " + movie.string() + " -vf 'select=eq(n\\,19)' -vframes 1 " + last.string() +
                    " 2>&1",
                &status);
    EXPECT_EQ(status, 0);
    // compare writes its pixel count to standard error, hence 2>&1. It also exits with 1 when the
    // pictures differ, the result wanted here, so the status is not checked. A message that is not
    // a number reads as 0 and fails the test.
    std::string ae = run_capture("compare -metric AE " + first.string() + " " + last.string() + " null: 2>&1", &status);
    EXPECT_GT(std::atof(ae.c_str()), 0) << "the camera moved along the path: " << ae;
    if (HasFailure())
        fs::copy(root, TESSARINE_BUILD_DIR "/anim_panel_program_failed",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    else
        fs::remove_all(root);
}

} // namespace
