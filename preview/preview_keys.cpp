// The key hooks (see preview_keys.h). State: the capture of the hidden words.
//
// A capture that ends without a match gives every key it swallowed, as typed, to the edited
// text field, so that typing "((" into a field never loses what follows.
#include "preview/preview_keys.h"

#include <cstring>

#include "app/draw.h"
#include "app/expert_menus.h"
#include "app/text_edit.h"
#include "app/tools_panels.h"
#include "core/clock.h"

constexpr KeyWord key_words[] = {
    {"\xDE\xD4\xCB\xCC\xA3\xBF\xB5", KeyWordAction::expert_mode},
    {"\xC7\xD0\xCA\xDD\xB4\xA8", KeyWordAction::expert_menu},
    {"\xDA\xD8\xC0\xDA\xAA\xAC", KeyWordAction::pixel_menu},
    {"\xC7\xDE\xD6\xCB\xB4\xA8", KeyWordAction::show_menu},
    {"\xD9\xD0\xD4\xCA\xB2", KeyWordAction::none},
};

constexpr int key_open = '(';
constexpr int key_close = ')';
constexpr int key_escape = 27;
constexpr long long second_open_ms = 2000; // the second "(" must follow within this
constexpr long long capture_ms = 4000;     // a capture older than this is abandoned
constexpr int capture_max = 32;            // characters; reaching it abandons the capture
constexpr int swallowed_max = 2 * capture_max + 8;

enum { key_idle, key_opened, key_capturing, key_replaying };

static struct {
    int state = key_idle;
    long long opened_at = 0;
    char word[capture_max + 1] = {};
    int length = 0;
    int swallowed[swallowed_max] = {}; // every key taken since the opening, as typed
    int swallowed_count = 0;
} capture;

int key_word_count() { return (int)(sizeof key_words / sizeof key_words[0]); }
const KeyWord &key_word(int i) { return key_words[i]; }

void key_sequence_reset() { capture = {}; }

static void run_action(KeyWordAction action) {
    switch (action) {
    case KeyWordAction::expert_mode: expert_mode_toggle(); break;
    case KeyWordAction::expert_menu: expert_toggle_expert(); break;
    case KeyWordAction::pixel_menu: expert_toggle_pixel(); break;
    case KeyWordAction::show_menu: expert_toggle_show(); break;
    case KeyWordAction::none: break;
    }
}

static bool word_matches(const char *scrambled, const char *word, int length) {
    if ((int)std::strlen(scrambled) != length)
        return false;
    for (int i = 0; i < length; ++i) {
        if (key_word_scramble(scrambled[i], i) != word[i])
            return false;
    }
    return true;
}

static const KeyWord *find_word() {
    if (capture.length < 3)
        return nullptr;
    for (const KeyWord &w : key_words) {
        if (word_matches(w.scrambled, capture.word, capture.length))
            return &w;
    }
    return nullptr;
}

// The swallowed keys go to the text field in order; then idle.
static void replay() {
    capture.state = key_replaying;
    for (int i = 0; i < capture.swallowed_count; ++i)
        ctl_text_key(capture.swallowed[i]);
    capture = {};
}

static void swallow(int key) {
    if (capture.swallowed_count < swallowed_max)
        capture.swallowed[capture.swallowed_count++] = key;
}

static int capture_key(int key, long long now) {
    if (now - capture.opened_at > capture_ms) {
        replay();
        ctl_text_key(key);
        return 1;
    }
    swallow(key);
    if (key == key_open) { // the capture and its clock start again
        capture.opened_at = now;
        capture.length = 0;
        return 1;
    }
    if (key == key_close) {
        const KeyWord *w = find_word();
        if (!w) {
            replay();
            return 1;
        }
        capture = {};
        ui_beep();
        run_action(w->action);
        return 1;
    }
    int c = key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key;
    capture.word[capture.length++] = (char)c;
    if (capture.length >= capture_max || capture.swallowed_count >= swallowed_max)
        replay();
    return 1;
}

int key_sequence_hook(int key) {
    long long now = clock_ms();
    switch (capture.state) {
    case key_opened:
        if (key == key_open && now - capture.opened_at < second_open_ms) {
            capture.state = key_capturing;
            capture.length = 0;
            swallow(key);
            return 1;
        }
        capture = {};
        ctl_text_key(key_open);
        return ctl_text_key(key) ? 1 : 0;
    case key_capturing: return capture_key(key, now);
    case key_replaying: return ctl_text_key(key) ? 1 : 0;
    default: break;
    }
    if (key == key_open) {
        capture = {};
        capture.state = key_opened;
        capture.opened_at = now;
        swallow(key);
        return 1;
    }
    return ctl_text_key(key) ? 1 : 0;
}

int preview_key_default(WindowRecord *, int key) { return key_sequence_hook(key); }

int key_hook_escape_tool(WindowRecord *, int key) {
    int taken = key_sequence_hook(key);
    if (!taken && key == key_escape)
        tool_default();
    return taken;
}
