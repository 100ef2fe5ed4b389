// Scripted input for the running program (see script.h). State: the steps, the index of the next
// one and its due time on the wall clock.
#include "platform/script.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/answers.h"
#include "platform/display.h"
#include "platform/dnd.h"

namespace {

// Three independent holds can keep the next step back: due_ms by the clock, settle_until_ms by the
// probe (-1 when none waits) and until_path by a file. The wait steps only set these fields;
// plat_script_run_due tests them before it takes another step.
struct ScriptState {
    bool tried = false;
    std::vector<std::string> steps;
    std::size_t next = 0;
    long long due_ms = 0;
    long long settle_until_ms = -1; // while a settle step waits: the latest time it waits to
    bool (*settled)() = nullptr;
    bool running = false; // re-entry guard: a step's injection may pump
    std::string until_path;  // wait-for / wait-gone: the file watched, "" none
    bool until_gone = false; // wait until it is gone (else until it exists)
    long long until_ms = 0;  // the latest the next step waits
};
ScriptState script;

// The steady clock never jumps when the system time is changed, so only differences between two
// readings mean anything.
long long wall_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void run_step(const std::string &line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "wait") {
        long ms = 0;
        in >> ms;
        // A missing, unreadable or negative count gives no delay. With the clock at 10000, "wait
        // 500" sets 10500, and the loop in plat_script_run_due stops on its next test.
        script.due_ms = wall_ms() + (ms > 0 ? ms : 0);
    } else if (verb == "settle") {
        long ms = 0;
        in >> ms;
        script.settle_until_ms = wall_ms() + (ms > 0 ? ms : 0);
    } else if (verb == "wait-for" || verb == "wait-gone") {
        // The path is read up to the first blank, so unlike the paths of shot, drop and answer it
        // cannot contain one.
        long ms = 0;
        in >> script.until_path >> ms;
        script.until_gone = verb == "wait-gone";
        script.until_ms = wall_ms() + (ms > 0 ? ms : 0);
    } else if (verb == "key") {
        std::string name;
        // Skipping the blanks and then taking the rest of the line keeps key names of several
        // words whole, such as "Left Shift".
        std::getline(in >> std::ws, name);
        SDL_Keycode key = SDL_GetKeyFromName(name.c_str());
        if (key == SDLK_UNKNOWN) {
            std::fprintf(stderr, "script: unknown key \"%s\"\n", name.c_str());
            return;
        }
        plat_inject_key(key, 0, true);
        plat_inject_key(key, 0, false);
    } else if (verb == "text") {
        std::string text;
        std::getline(in >> std::ws, text);
        plat_inject_text(text);
    } else if (verb == "click") {
        int x = 0, y = 0;
        in >> x >> y;
        plat_inject_pointer(x, y);
        plat_inject_button(true);
        plat_inject_button(false);
    } else if (verb == "press" || verb == "move" || verb == "release") {
        PlatPoint frame;
        in >> frame.x >> frame.y;
        PlatPoint screen = plat_frame_to_screen(frame);
        // The pointer moves first, so that the button change happens at the new place.
        plat_inject_pointer(screen.x, screen.y);
        if (verb != "move")
            plat_inject_button(verb == "press");
    } else if (verb == "command") {
        PlatEvent e;
        e.type = PlatEventType::command;
        e.target = PLAT_FRAME;
        in >> e.command;
        plat_post_event(e);
    } else if (verb == "shot") {
        std::string file;
        std::getline(in >> std::ws, file);
        if (!plat_screenshot(file))
            std::fprintf(stderr, "script: the screenshot \"%s\" failed\n", file.c_str());
    } else if (verb == "quit") {
        plat_inject_quit();
    } else if (verb == "drop") {
        PlatPoint frame;
        std::string path;
        in >> frame.x >> frame.y;
        std::getline(in >> std::ws, path);
        plat_inject_drop({path}, plat_frame_to_screen(frame));
    } else if (verb == "droptext") {
        PlatPoint frame;
        std::string text;
        in >> frame.x >> frame.y;
        std::getline(in >> std::ws, text);
        plat_inject_drop_text(text, plat_frame_to_screen(frame));
    } else if (verb == "answer") {
        std::string path;
        std::getline(in >> std::ws, path);
        // Only the exact word cancels; a file of that name can still be given as "./cancel".
        if (path == "cancel")
            plat_answer_push_cancel();
        else
            plat_answer_push(path);
    } else {
        std::fprintf(stderr, "script: unknown step \"%s\"\n", line.c_str());
    }
}

// Whether a settle step still holds the next one back; ends the wait when it no longer does.
bool settling() {
    if (script.settle_until_ms < 0)
        return false;
    // Without a probe nothing holds the step back, whatever time was given.
    if (wall_ms() < script.settle_until_ms && script.settled && !script.settled())
        return true;
    // Ends this wait for good: if the program becomes unsettled again, only another settle step
    // holds the script.
    script.settle_until_ms = -1;
    return false;
}

} // namespace

bool plat_script_load(const std::string &path) {
    std::ifstream in(path);
    if (!in)
        return false;
    // Cleared only after the file has opened, so a failed load leaves the earlier script in place.
    plat_script_clear();
    std::string line;
    while (std::getline(in, line)) {
        std::size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#')
            continue;
        // Trims both ends, including the carriage return of a CRLF file: in "  wait 500\r" start
        // is 2 and end is 9, which keeps the 8 characters "wait 500".
        std::size_t end = line.find_last_not_of(" \t\r");
        script.steps.push_back(line.substr(start, end - start + 1));
    }
    script.due_ms = wall_ms();
    return true;
}

bool plat_script_load_from_environment() {
    // Steps stay in the list after they have run, so this still answers true once the script has
    // finished, until it is cleared.
    if (script.tried)
        return !script.steps.empty();
    script.tried = true;
    const char *path = std::getenv("TESSARINE_SCRIPT");
    if (!path || !*path)
        return false;
    if (!plat_script_load(path)) {
        std::fprintf(stderr, "script: \"%s\" cannot be read\n", path);
        return false;
    }
    return true;
}

// Keeps the probe and the tried flag, so clearing does not make the environment variable be read
// again.
void plat_script_clear() {
    script.steps.clear();
    script.next = 0;
    script.due_ms = 0;
    script.settle_until_ms = -1;
    script.until_path.clear();
}

void plat_script_set_settled_probe(bool (*probe)()) { script.settled = probe; }

void plat_script_run_due() {
    if (script.running)
        return;
    script.running = true;
    // The tests are repeated after each step, so steps with no wait between them run in one pass,
    // while a wait takes effect at once.
    while (script.next < script.steps.size() && wall_ms() >= script.due_ms && !settling()) {
        if (!script.until_path.empty()) {
            std::error_code ec;
            bool there = std::filesystem::exists(script.until_path, ec);
            // Equality means still waiting: wait-for holds while the file is absent (false ==
            // false), wait-gone while it exists (true == true). A failed lookup counts as absent.
            if (there == script.until_gone && wall_ms() < script.until_ms) {
                // Moving the due time also makes plat_script_ms_until_due report the pause instead
                // of 0. The deadline is therefore noticed up to about 100 ms late.
                script.due_ms = wall_ms() + 100; // looked at again a tenth of a second later
                break;
            }
            script.until_path.clear();
        }
        // The index advances before the step runs, so a nested call to plat_script_ms_until_due
        // already sees the following step.
        run_step(script.steps[script.next++]);
    }
    script.running = false;
}

long plat_script_ms_until_due() {
    // A wait on the last line delays nothing, as no step is left to hold.
    if (script.next >= script.steps.size())
        return -1;
    long long left = script.due_ms - wall_ms();
    if (left <= 0 && script.settle_until_ms >= 0)
        return 20; // the probe is asked again at the next pass
    return left > 0 ? (long)left : 0;
}
