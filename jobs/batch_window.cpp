// The render queue window and render later (see batch_window.h). State: the one struct below
// (the window's controls, the list font, the row geometry, the first shown row and the scroll
// gate) and the render-later call count.
#include "jobs/batch_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "animation/anim_time.h"
#include "app/control_draw.h"
#include "app/controls.h"
#include "app/control_items.h"
#include "app/dlg_text_input.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/menu.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "app/tools_panels.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/clock.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "core/paths.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "editors/camera_table.h"
#include "jobs/batch_queue.h"
#include "jobs/render_frames.h"
#include "platform/files.h"
#include "preview/preview_keys.h"
#include "scene/document_openers.h"
#include "scene/scene_document.h"

// Shows the queued jobs in lists whose rows have the same index as the queue, and turns current
// settings into new job files. Opening loads the queue and fill_lists builds the rows; deleting a
// job rebuilds them, while a flipped mark or a scroll works on the existing rows. Marks stay in
// memory until batch_save_all: a run and batch_window_close save, the close box does not. Render
// later needs no window: render_later parks a job in the pending slot, and render_later_end takes
// it once the name dialog ends and writes its file.
constexpr int window_queue = 55;
constexpr int panel_render_queue = 61;
constexpr int command_render_queue = 84;
constexpr int item_mark = 10, item_name = 11, item_kind = 12, item_slider = 13, item_delete = 14;
constexpr int item_up = 15, item_down = 16, item_close = 20, item_run = 21;
constexpr int item_spare_a = 30, item_spare_b = 31;
constexpr int scroll_gate_ticks = 126; // an arrow held down steps at most this often
constexpr int text_name_prompt = 440;
constexpr int text_damaged_files = 919; // general texts: the count of damaged working files
constexpr int name_field_limit = 32;
constexpr int typed_name_cut = 27; // a longer typed name keeps this many bytes
constexpr int key_return = 13, key_escape = 27;

long batch_render_later_calls = 0;

static struct {
    Control *lists[3];  // mark, name, kind
    Control *spares[2]; // items 30 and 31, shown empty
    Control *slider, *remove, *up, *down, *close, *run;
    FontEntry *font;
    int row_height, visible_rows, first_row;
    long long last_scroll_tick;
    int selecting; // the lists' own selections do not report back
} bw;

// ---- controls ----

static Control **every_control(int k) {
    // These are addresses of static fields, so the returned pointer outlives the local array. The
    // null at the end stops the loop in destroy_controls; a control added to bw must be added here
    // to be destroyed with the rest.
    Control **all[] = {&bw.lists[0], &bw.lists[1], &bw.lists[2], &bw.spares[0], &bw.spares[1], &bw.slider,
                       &bw.remove,   &bw.up,       &bw.down,     &bw.close,     &bw.run};
    return k < (int)(sizeof all / sizeof all[0]) ? all[k] : nullptr;
}

// Leaves the slider and buttons standing, so on_delete can have the rows rebuilt without
// destroying the button whose callback is running.
static void destroy_lists() {
    for (Control **c : {&bw.lists[0], &bw.lists[1], &bw.lists[2], &bw.spares[0], &bw.spares[1]})
        if (*c)
            ctl_destroy(*c);
}

static void destroy_controls() {
    // The former value is put back rather than 1, so a caller that had already switched erasing
    // off keeps it off.
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    for (int k = 0; Control **c = every_control(k); ++k)
        if (*c)
            ctl_destroy(*c);
    ctl_erase_enabled = erase;
}

static Control *button(int item, void (*action)(Control *)) {
    Control *c = itf_create_item_widget(window_queue, item, CTL_PUSH_BUTTON, nullptr);
    if (!c)
        return nullptr;
    ctl_set_release_on_up(c, 1);
    ctl_set_text_over_image(c, 1);
    ctl_on_mouse_up(c, callback_plain(action));
    ctl_show(c, 1);
    return c;
}

// ---- the lists ----

void batch_window_fit_text(const char *text, int width, char *out, int size) {
    str_copy_bounded(out, text, (std::size_t)size);
    if (gr_text_width(out, bw.font) <= width)
        return;
    std::size_t keep = std::strlen(out);
    // Each turn drops at least one byte and measures the rest with the dots: ten plain letters are
    // tried as 9, then 8, and so on. At 0 the bare dots are written even if too wide, which ends
    // the loop.
    while (keep > 0) {
        keep = utf8_cut(out, keep - 1);
        std::string shortened = std::string(out, keep) + "...";
        if (gr_text_width(shortened.c_str(), bw.font) <= width || keep == 0) {
            str_copy_bounded(out, shortened.c_str(), (std::size_t)size);
            return;
        }
    }
}

// The pointers in texts point into store, so store must stay alive and unchanged while they are
// used. Only the last extension is dropped: "house.v2.txt" becomes "house.v2" before it is fitted
// to the column.
static void job_texts(const RenderJob &job, const char *texts[3], std::string store[3]) {
    store[0] = job.to_render ? "x" : " ";
    store[1] = job.name;
    std::size_t dot = store[1].rfind('.');
    if (dot != std::string::npos)
        store[1].resize(dot);
    char fitted[256];
    batch_window_fit_text(store[1].c_str(), bw.lists[1] ? bw.lists[1]->w - 4 : 0, fitted, sizeof fitted);
    store[1] = fitted;
    const JobKindRow *row = job_kind_row(job.kind);
    store[2] = row ? msg_text(row->message) : "";
    for (int k = 0; k < 3; ++k)
        texts[k] = store[k].c_str();
}

// Keeps the three columns selected alike by setting or clearing the flag of each item. The guard
// makes on_row_change return at once if these changes trigger it.
static void select_row(int row) {
    bw.selecting = 1;
    for (Control *list : bw.lists) {
        if (!list)
            continue;
        for (int i = 0; i < ctl_item_count(list); ++i)
            ctl_select_item_flag(list, i, i == row);
        ctl_redraw(list);
    }
    bw.selecting = 0;
}

static void show_first_row(int first) {
    bw.first_row = std::max(0, first);
    for (Control *list : bw.lists)
        if (list)
            ctl_scroll_to(list, bw.first_row);
}

static void on_row_change(Control *list);
static void on_mark_press(Control *list);
static void nothing(Control *) {}

static Control *column(int item) {
    Control *c = itf_create_item_widget(window_queue, item, CTL_LIST, nullptr);
    if (c)
        ctl_show(c, 1);
    return c;
}

// Rebuilds the rows from the queue, so it must run after a change in which jobs the queue holds.
// Without a window the old lists are destroyed and nothing is built.
static void fill_lists() {
    destroy_lists();
    if (!itf_window_handle(window_queue))
        return;
    for (int k = 0; k < 3; ++k)
        bw.lists[k] = column(item_mark + k);
    bw.spares[0] = column(item_spare_a);
    bw.spares[1] = column(item_spare_b);
    tes_color c[6] = {};
    itf_item_colours(window_queue, item_mark, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]);
    bw.row_height = bw.font ? bw.font->line_height + 2 : 0;
    // Integer division leaves out a partly visible row: a list 200 high with rows of 18 gives 11.
    // Without a font the row height is 0, and the test avoids dividing by it.
    bw.visible_rows = bw.row_height > 0 && bw.lists[0] ? bw.lists[0]->h / bw.row_height : 0;
    int count = batch_queue_count();
    for (int i = 0; i < count; ++i) {
        RenderJob *job = batch_job_at(i);
        if (!job)
            break;
        const char *texts[3];
        std::string store[3];
        job_texts(*job, texts, store);
        for (int k = 0; k < 3; ++k)
            if (Control *list = bw.lists[k])
                ctl_add_item_full(list, texts[k], 0, i * bw.row_height, list->w, bw.row_height, bw.font, 0, 0, 1, 0,
                                  c[0], c[1], c[2], c[3], c[4], c[5], 0);
    }
    for (int k = 0; k < 3; ++k) {
        if (!bw.lists[k])
            continue;
        ctl_set_colour(bw.lists[k], c[1]);
        ctl_on_change(bw.lists[k], callback_plain(on_row_change));
    }
    if (bw.lists[0])
        ctl_on_press(bw.lists[0], callback_plain(on_mark_press));
    if (bw.lists[1])
        ctl_on_double_click(bw.lists[1], callback_plain(nothing));
    // The selection is read from the queue, not from the old lists, so it survives the rebuild.
    int selected = batch_selected_index();
    if (selected >= 0 && selected < count)
        select_row(selected);
    bool fits = count <= bw.visible_rows;
    for (Control *c2 : {bw.slider, bw.up, bw.down})
        if (c2)
            ctl_enable(c2, fits ? 0 : 1);
    if (fits) {
        tes_color frame{};
        if (itf_item_frame_colour(window_queue, item_mark, &frame))
            for (Control *list : bw.lists)
                if (list)
                    ctl_set_colours(list, frame, frame, frame, frame, frame, frame);
        bw.first_row = 0;
    }
    // Keeps the scroll position where it can. With 8 visible rows and first row 12 of 20 jobs,
    // deleting one leaves 19 and moves the first row to 11.
    show_first_row(std::min(bw.first_row, std::max(0, count - bw.visible_rows)));
    if (bw.run)
        ctl_enable(bw.run, count > 0 ? 1 : 0);
}

// ---- selection, presses, deleting, scrolling ----

static void on_row_change(Control *list) {
    // Without this test the flags set by select_row could be taken for clicks and flip a mark.
    if (bw.selecting)
        return;
    int x = 0, y = 0;
    ctl_mouse_position(&x, &y);
    int row = ctl_item_at_point(list, x, y);
    RenderJob *job = batch_job_at(row);
    if (!job)
        return;
    mouse_button_state_clear();
    // A click in the mark column flips to_render; in the other columns it just selects. The text
    // is changed in place, without a rebuild, and the job file is not written here.
    if (list == bw.lists[0]) {
        job->to_render = job->to_render ? 0 : 1;
        ctl_set_item_text(list, row, job->to_render ? "x" : " ", CTL_NEVER);
    }
    batch_select(row);
    select_row(row);
}

// Drops the capture set by on_mark_press before it looks at the row, so one press leads to one
// call. It selects the row under the pointer but leaves the mark alone; flipping is done in
// on_row_change.
static void on_mark_capture(Control *) {
    int x = 0, y = 0;
    ctl_mouse_position(&x, &y);
    int row = bw.lists[0] ? ctl_item_at_point(bw.lists[0], x, y) : -1;
    ctl_set_capture(PointerCallback{});
    ctl_set_hover(nullptr);
    if (row >= 0 && batch_job_at(row)) {
        batch_select(row);
        select_row(row);
    }
}

static void on_mark_press(Control *) {
    ctl_set_capture(callback_plain(on_mark_capture));
}

static void on_delete(Control *) {
    int slot = batch_selected_index();
    if (batch_queue_count() < 1 || slot < 0)
        return;
    mouse_button_state_clear();
    // The file goes first because slot still names this job; after batch_remove_at the index no
    // longer does.
    batch_delete_job_file(slot);
    batch_remove_at(slot);
    fill_lists();
}

static void on_slider(Control *slider) {
    int count = batch_queue_count();
    // The slider stands at 1 for the top. With 20 jobs and 8 visible rows, 0.5 gives 6.5, cut to
    // 6, and 0 gives 13, which the next line lowers to 12, the last full page.
    int first = (int)((1.0 - ctl_get_y(slider)) * (count - bw.visible_rows + 1));
    first = std::min(first, count - bw.visible_rows);
    if (first >= 0)
        show_first_row(first);
}

static void arrow_step(int step) {
    long long now = clock_ms();
    // Steps that come too soon are dropped, not saved up. The time is stored before the range
    // test, so a press at either end also restarts the wait.
    if (now - bw.last_scroll_tick < scroll_gate_ticks)
        return;
    bw.last_scroll_tick = now;
    int count = batch_queue_count();
    int first = bw.first_row;
    if (step < 0 && first > 0)
        --first;
    else if (step > 0 && first + bw.visible_rows < count)
        ++first;
    else
        return;
    show_first_row(first);
    int range = count - bw.visible_rows;
    // Moves the thumb to match the row: first row 3 in a range of 12 gives 0.75. The range test
    // also prevents a division by zero.
    if (bw.slider && range > 0)
        ctl_set_y(bw.slider, 0, 1, 1.0 - (double)first / range, CTL_NEVER);
}
static void on_up(Control *) { arrow_step(-1); }
static void on_down(Control *) { arrow_step(1); }

// ---- running ----

static void leave_window() {
    destroy_controls();
    if (current_panel_id == panel_render_queue) {
        itf_window_close(window_queue);
        current_panel_id = 0;
    }
    menu_enable(command_render_queue, 1);
}

// The marks are saved before the run, so the files hold what the user chose. The second save
// stores what the run changed before the jobs are freed.
static void run_queue() {
    leave_window();
    batch_save_all();
    batch_run_queue();
    batch_save_all();
    batch_clear_queue();
    // leave_window has reset this id, so finding it here means the window was opened again during
    // the run. The queue has just been cleared, hence the fresh load before the rows are rebuilt.
    if (current_panel_id == panel_render_queue) {
        batch_load_queue();
        fill_lists();
    }
}
static void on_run(Control *) { run_queue(); }
static void on_close_button(Control *) { tool_default(); }

// ---- the window ----

static void draw(WindowRecord *record) {
    itf_window_draw_callback(record);
    if (bw.lists[0])
        for (Control *list : bw.lists)
            if (list)
                ctl_redraw(list);
}

// The close box: the marks changed since the last save are given up.
static void close_box(WindowRecord *) {
    leave_window();
    batch_clear_queue();
}
static void close_for_reload(WindowRecord *) { tool_default(); }
static void reopen(int number) {
    if (number == window_queue)
        batch_window_open();
}

static int on_key(WindowRecord *, int key) {
    // Return and Escape count as handled even when their button does not exist; other keys go on
    // to the shared hook.
    if (key == key_return) {
        if (bw.run)
            run_queue();
        return 1;
    }
    if (key == key_escape) {
        if (bw.close)
            tool_default();
        return 1;
    }
    return key_sequence_hook(key);
}

static void build_controls() {
    bw.slider = itf_create_item_slider(window_queue, item_slider);
    if (bw.slider) {
        ctl_set_ranges(bw.slider, 0, 1, 0, 1, CTL_NEVER);
        ctl_set_y(bw.slider, 0, 1, 1, CTL_NEVER);
        ctl_show_thumb(bw.slider, 1);
        ctl_on_change(bw.slider, callback_plain(on_slider));
        ctl_show(bw.slider, 1);
    }
    bw.close = button(item_close, on_close_button);
    bw.run = button(item_run, on_run);
    if (bw.close)
        ctl_set_latched(bw.close, 1);
    if (bw.run)
        ctl_set_latched(bw.run, 1);
    bw.remove = button(item_delete, on_delete);
    bw.up = button(item_up, on_up);
    bw.down = button(item_down, on_down);
}

void batch_window_open() {
    panel_close();
    if (!itf_window_open(window_queue, draw, close_for_reload, close_box, nullptr, nullptr, itf_window_moved_callback,
                         reopen))
        return;
    itf_window_set_callback(window_queue, on_key);
    win_bring_to_top(itf_window_handle(window_queue));
    build_controls();
    bw.font = nullptr;
    itf_item_font(window_queue, item_mark, &bw.font);
    bw.first_row = 0;
    // Puts the last step one full gate in the past, so the first arrow press works at once: the
    // difference is 126, which is not below 126.
    bw.last_scroll_tick = clock_ms() - scroll_gate_ticks;
    batch_clear_queue();
    batch_load_queue();
    fill_lists();
    current_panel_id = panel_render_queue;
    menu_enable(command_render_queue, 0);
    if (int damaged = batch_damaged_count(); damaged > 0) {
        msg_format(text_damaged_files, damaged);
        status_show_pending(1, 1, 0);
    }
}

void batch_window_close() {
    // Saving must come before batch_clear_queue, which gives up the jobs together with their
    // marks.
    batch_save_all();
    destroy_controls();
    if (current_panel_id == panel_render_queue) {
        itf_window_close(window_queue);
        current_panel_id = 0;
    }
    menu_enable(command_render_queue, 1);
    batch_clear_queue();
}

int batch_window_is_open() { return bw.lists[0] ? 1 : 0; }

Control *batch_window_control(int item) {
    switch (item) {
    case item_mark: case item_name: case item_kind:
        // Works because items 10, 11 and 12 are consecutive and in the order of bw.lists;
        // fill_lists relies on the same.
        return bw.lists[item - item_mark];
    case item_slider: return bw.slider;
    case item_delete: return bw.remove;
    case item_up: return bw.up;
    case item_down: return bw.down;
    case item_close: return bw.close;
    case item_run: return bw.run;
    default: return nullptr;
    }
}
int batch_window_visible_rows() { return bw.visible_rows; }
int batch_window_first_row() { return bw.first_row; }

// ---- render later ----

int batch_render_later_validator(int ok, const char *text) {
    // With ok at 0 the text passes untested, so a bad name cannot block the way out of the dialog.
    if (!ok)
        return 1;
    std::string name = text ? text : "";
    if (name.empty() || name[0] == '.' || name.find_first_of("/\\") != std::string::npos) {
        ui_beep();
        return 0;
    }
    return filename_validator(ok, text);
}

// A file of that name in "Scripts", whatever the letter case.
static bool scripts_file_exists(const char *name) {
    return plat_resolve_nocase(path_join(dirs_scripts_folder(nullptr), name)).has_value();
}

void batch_render_later_file_name(const char *typed, char *file_name) {
    char name[32] = {};
    str_copy_bounded(name, typed ? typed : "", sizeof name);
    // Cuts on a character boundary: 30 plain letters become 27, and a multi-byte character lying
    // across that limit is dropped whole.
    if (std::strlen(name) > (std::size_t)typed_name_cut - 1)
        name[utf8_cut(name, typed_name_cut)] = 0;
    render_bounded_name(file_name, 32, name, ".txt");
    for (int n = 1; scripts_file_exists(file_name) && n < 100000; ++n) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "_%d.txt", n);
        render_bounded_name(file_name, 32, name, suffix);
    }
}

static void render_later_end(int answer) {
    RenderJob *job = batch_take_pending();
    if (!job)
        return;
    if (answer != 1) {
        delete job;
        return;
    }
    batch_clear_queue();
    batch_load_queue();
    batch_render_later_file_name(dlg_text_result(), job->name);
    job->index = 0;
    job->to_render = 1;
    int queued = batch_insert_job(0, job);
    if (job->kind == job_kind_anim) {
        // With all frames, 0 counts as the last one rendered, so the range is 1 to the total. A
        // start of 10 and an end of 50 give last_rendered 9 and last_to_render 50.
        if (job->settings.render_all) {
            job->last_rendered = 0;
            job->last_to_render = anim_total_frames();
        } else {
            // The queue renders from last_rendered + 1: the range starts at its first frame.
            job->last_rendered = job->settings.anim_start - 1;
            job->last_to_render = job->settings.anim_end;
        }
    }
    if (batch_open_job_file(job)) {
        batch_write_job(job);
        batch_close_job_file(job);
    }
    // A job the queue did not keep is freed here. One it holds is left to batch_clear_queue below;
    // deleting it here as well would free it twice.
    if (!queued || batch_index_of(job) < 0)
        delete job;
    batch_clear_queue();
}

static void render_later(std::int32_t kind) {
    if (!scene_has_faces())
        return;
    RenderJob *job = new RenderJob();
    job_settings_from_current(kind, job->settings);
    job->kind = kind;
    RenderJobSettings &s = job->settings;
    switch (kind) {
    case job_kind_image:
    case job_kind_pano:
        job->last_to_render = s.render_all ? 999 : 1;
        break;
    case job_kind_anim:
        job->last_to_render = anim_total_frames();
        break;
    default:
        job->last_rendered = -1;
        job->last_to_render = 1;
        break;
    }
    // These three kinds take the current camera's name; for the others view_name keeps what
    // job_settings_from_current left there.
    if (kind == job_kind_image || kind == job_kind_pano || kind == job_kind_anim) {
        if (CameraRecord *record = camera_current_record())
            str_copy_bounded(s.view_name, record->name, sizeof s.view_name);
    }
    std::string proposed = s.document_name;
    std::size_t dot = proposed.rfind('.');
    if (dot != std::string::npos)
        proposed.resize(dot);
    char name[32];
    str_copy_bounded(name, proposed.c_str(), sizeof name);
    // The job goes into the slot before the dialog opens, because render_later_end has no other
    // way to get it.
    batch_set_pending(job);
    if (!dlg_text_input(text_name_prompt, name, 1, 1, 0, batch_render_later_validator, render_later_end,
                        name_field_limit, 0)) {
        batch_set_pending(nullptr);
        ui_beep();
    }
}

void batch_render_later_image() {
    // Counted before render_later tests for faces, so a call that does nothing counts as well.
    ++batch_render_later_calls;
    render_later(job_kind_image);
}
void batch_render_later_pano() { render_later(job_kind_pano); }
void batch_render_later_anim() { render_later(job_kind_anim); }
void batch_render_later_object() { render_later(job_kind_object); }
void batch_render_later_parallel() { render_later(job_kind_parallel); }
