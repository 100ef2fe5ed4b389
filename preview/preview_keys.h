// The key hooks: the hook every window's key callback runs first (it passes keys to the edited
// text field and watches for a word typed between "((" and ")" that shows the developer menus or
// switches the expert mode), the preview's default key callback and the one that leaves the tool
// on Escape. State (preview_keys.cpp): the capture state, its opening time and its buffer.
// Called by every window's key callback.
#pragma once

struct WindowRecord;

// Non-zero when the key was taken (by the capture or the edited text field).
int key_sequence_hook(int key);
int preview_key_default(WindowRecord *window, int key);
// key_sequence_hook; an Escape it did not take goes back to the default tool.
int key_hook_escape_tool(WindowRecord *window, int key);
inline int key_hook_passthrough(WindowRecord *window, int key) { return preview_key_default(window, key); }

// The words: each stored scrambled; the same transform (its own inverse) reads them back.
constexpr int key_word_max = 31;
enum class KeyWordAction { none, expert_mode, expert_menu, pixel_menu, show_menu };
struct KeyWord {
    const char *scrambled;
    KeyWordAction action;
};
int key_word_count();
const KeyWord &key_word(int i);
// The transform of one byte at position i of a word.
constexpr char key_word_scramble(char c, int i) { return (char)(c ^ (0x80 | ((0x2A + 7 * i) & 0x7F))); }
void key_sequence_reset(); // idle (tests)
