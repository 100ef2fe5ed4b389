// Drag and drop between the program's own windows, files and text dropped from the desktop, and
// the clipboard of the program's own formats. A data object carries a drag's formats (the
// program's registered ones, UTF-8 text, a file list); a window may register one drop target,
// which hears a drag enter, move over it (repeated while the pointer rests), leave it and drop
// on it, and answers the effect it would take. A source runs plat_do_drag while the button is
// held: the loop takes the pointer, button and key input itself and runs the program's event
// turn for everything else, so paints and timers go on. Files and text dropped from the desktop
// onto a window with a target reach that target in one data object (enter, over, drop);
// elsewhere they go to the frame as its drop event. The clipboard of the program's formats is
// in-process: no other program reads it. State (dnd.cpp): the format names, the registrations,
// the drag in progress, the event turn the loop runs, the desktop drops' texts and the
// clipboard. Called by the library's drop bases, payloads and drag sources, the display layer's
// event pump and window destruction, and tests.
#pragma once

#include <atomic>
#include <cstddef>
#include <list>
#include <string>
#include <vector>

#include "platform/display.h"

// ---- Formats and data objects ---------------------------------------------------------------------

using PlatFormat = int;
constexpr PlatFormat PLAT_FORMAT_TEXT = 1;   // UTF-8 text
constexpr PlatFormat PLAT_FORMAT_FILES = 15; // a file list (plat_file_list_pack)

// The same name gives the same id, from 0xC000 up; an empty name gives 0, no format.
PlatFormat plat_format_register(const std::string &name);

// Entries of (format, bytes), newest first; the same format set twice is kept twice, and the
// newer answers. Setting copies the caller's bytes; getting answers a view of the object's own
// bytes, valid while the caller holds a reference (later sets never move it). Reference-counted:
// a new object holds its creator's reference; the last release deletes it.
class PlatDataObject {
  public:
    static PlatDataObject *create();
    void add_ref();
    void release();
    long references() const { return count_.load(); }

    // False (nothing kept) for format 0, which is no format.
    bool set(PlatFormat format, std::string bytes);
    bool set(PlatFormat format, const void *bytes, std::size_t size);
    // The newest entry of the format, or null.
    const std::string *get(PlatFormat format) const;
    std::vector<PlatFormat> formats() const; // newest first

  private:
    PlatDataObject() = default;
    ~PlatDataObject() = default;
    struct Entry {
        PlatFormat format;
        std::string bytes;
    };
    std::atomic<long> count_{1};
    std::list<Entry> entries_; // newest first
};

// The formats the object offers, newest first, duplicates included; none for null.
std::vector<PlatFormat> plat_data_formats(const PlatDataObject *data);

// A file list as bytes: each path with a NUL after it. Unpacking ignores empty names.
std::string plat_file_list_pack(const std::vector<std::string> &paths);
std::vector<std::string> plat_file_list_unpack(const std::string &bytes);

// ---- Drop targets -----------------------------------------------------------------------------------

// Effects, as bits of the allowed set.
constexpr unsigned PLAT_DROP_NONE = 0;
constexpr unsigned PLAT_DROP_COPY = 1;
constexpr unsigned PLAT_DROP_MOVE = 2;
constexpr unsigned PLAT_DROP_LINK = 4;

// Key state bits given with every event.
constexpr unsigned PLAT_DRAG_BUTTON = 1;
constexpr unsigned PLAT_DRAG_SHIFT = 2;
constexpr unsigned PLAT_DRAG_CTRL = 4;
constexpr unsigned PLAT_DRAG_ALT = 8;

// A window's drop target. Points are screen coordinates. The platform holds a reference while the
// target is registered and another while a drag is over it. What a target throws is caught and
// logged by the platform, and counts as no effect.
class PlatDropTarget {
  public:
    virtual void add_ref() = 0;
    virtual void release() = 0;
    virtual unsigned drag_enter(PlatDataObject *data, unsigned keys, PlatPoint screen, unsigned allowed) = 0;
    virtual unsigned drag_over(unsigned keys, PlatPoint screen, unsigned allowed) = 0;
    virtual void drag_leave() = 0;
    // effect: what the last drag_over answered (the effect the user was shown).
    virtual unsigned drag_drop(PlatDataObject *data, unsigned keys, PlatPoint screen, unsigned effect) = 0;

  protected:
    ~PlatDropTarget() = default;
};

// False (nothing taken) for a window that does not exist, a null target or a window that has one.
bool plat_drop_target_register(PlatWindow window, PlatDropTarget *target);
// Drops the registration's reference; nothing when none is registered. Destroying a window does it.
void plat_drop_target_revoke(PlatWindow window);
PlatDropTarget *plat_drop_target_of(PlatWindow window); // null when none

// ---- The drag loop --------------------------------------------------------------------------------

// Runs while the button is held: enter, over (on every move and every 50 ms while the pointer
// rests) and leave as the pointer crosses registered windows; a release drops on the target under
// the pointer and answers its effect (masked by allowed). Escape, or a release over no target,
// cancels (PLAT_DROP_NONE). While it runs plat_next_event hands out no pointer, button or key
// event. A drag inside a drag, or without the display, answers PLAT_DROP_NONE at once.
unsigned plat_do_drag(PlatDataObject *data, unsigned allowed);
bool plat_drag_running();
constexpr int PLAT_DRAG_OVER_MS = 50;

// ---- Desktop drops and the clipboard of the program's formats --------------------------------------

// A desktop drop of text (another program's selection) at that screen point, after the files of
// the same drop when there are any (tests and the scripted input).
void plat_inject_drop_text(const std::string &text, PlatPoint screen,
                           const std::vector<std::string> &paths = {});

// The in-process clipboard of the program's own formats, beside the picture clipboard (no other
// program reads them): setting a format replaces what it held; null for a format never set.
void plat_clipboard_set_data(PlatFormat format, const std::string &bytes);
const std::string *plat_clipboard_data(PlatFormat format);

// The program's event turn (one message and the timer pass) that the loop runs between its own
// input; the shell sets it. Without one the loop only keeps the screen presented.
void plat_drag_set_turn(void (*turn)());
