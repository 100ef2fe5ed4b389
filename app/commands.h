// The command dispatcher: every menu item, shortcut and frame close request arrives here as a
// command number. It refuses a command whose enabled bit is clear, cancels the two-point mapping
// pick, leaves the current tool's own command alone, makes a material current for 800 to 998, and
// otherwise runs the command's row of the command table. It also owns the three preview options
// (commands 60, 61, 62) with their option-change notice, the quit request and its answer, the
// record/play state and command 156. A standard exception from an operation it calls is logged
// and beeped here, so it never reaches the window procedures. State (commands.cpp): the quit flag
// and the question-pending flag, the preview options, the notice's reference time, the record/play
// state and flags. Called by the window procedures, the menu bar, shortcuts and tests.
#pragma once

extern int quit_requested; // the quit flag: the main loop ends when it is set

// 1 handled, 0 refused (disabled, outside 0 .. 1279) or not in the table.
int cmd_dispatch(int command);
inline int command_dispatch(int command) { return cmd_dispatch(command); }
// 1 when the command has a row of the command table (800 to 998 included).
int cmd_in_table(int command);

// ---- Preview options ------------------------------------------------------------------------------

extern int preview_options[3]; // commands 60 (ray tracing), 61 (transparency), 62 (shadow maps)
inline int &ray_tracing_enabled = preview_options[0];
inline int &transparency_enabled = preview_options[1];
inline int &shadow_maps_enabled = preview_options[2];
// Warning 13 in the status line with its beep, when at least 6 s of wall clock passed since the
// previous call (the first call always shows); a call within 6 s only moves the reference.
void option_change_notice();
void option_change_notice_reset(); // the next call shows (start-up, tests)

// ---- Quitting -------------------------------------------------------------------------------------

void quit_request();          // command 999
void quit_answer(int answer); // 0 quit, 2 save then quit, others cancel
int quit_question_pending();
void quit_reset();          // no question pending, no quit asked or kept (tests)
void quit_kept_carry_out(); // the event pump: a quit kept while 999 was disabled, once it is enabled
int quit_kept();
// The cancel (what Escape does) of each modal window that is up, the latest on top. A quit that
// arrives under a modal window is kept and runs the top window's cancel; when that window goes
// and the quit is still kept, the one below is cancelled in turn, and a modal window that opens
// while a quit is kept is cancelled at once, so that the program quits once it can.
void modal_cancel_push(void (*cancel)());
void modal_cancel_remove(void (*cancel)()); // the latest entry of that cancel
int modal_cancel_depth();                    // modal windows up
// A modal loop's cancel for the length of its run.
class ModalCancel {
  public:
    explicit ModalCancel(void (*cancel)()) : cancel(cancel) { modal_cancel_push(cancel); }
    ~ModalCancel() { modal_cancel_remove(cancel); }
    ModalCancel(const ModalCancel &) = delete;
    ModalCancel &operator=(const ModalCancel &) = delete;

  private:
    void (*cancel)();
};

// ---- Record and play ------------------------------------------------------------------------------

enum class RecordPlayState { idle, recording, playing };
RecordPlayState record_play_state();
int record_play_flags(); // bits 0 .. 3 enable commands 115 .. 118; 5 at start
void record_play_set_flags(int flags);
void record_play_menu_update();
void record_play_reset();
// The empty hooks: the recording and the playing receive the file name, the playing its end.
extern char record_play_last_file[32];
void record_play_end(); // the end (or a failure) of the playing
