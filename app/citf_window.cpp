// The interface window class (see citf_window.h) and its plain-callback forwarders. An event
// reaching a record without owner is logged and ignored: an exception would leave through the
// window procedure and the event turn, where nothing catches it.
#include "app/citf_window.h"

#include <exception>

#include "app/itf_window.h"
#include "app/window_table.h"
#include "core/errors.h"

// The cast is unchecked, so owner must hold the CITFWindow pointer that the constructor stored. A
// null record and a null owner both give null after the log entry, and each forwarder tests for
// that before calling the object.
static CITFWindow *citf_owner(WindowRecord *record) {
    CITFWindow *owner = record ? static_cast<CITFWindow *>(record->owner) : nullptr;
    if (!owner)
        error_log_append("CITFWindow: an event reached a window without owner");
    return owner;
}

static int citf_idle(WindowRecord *r) {
    if (CITFWindow *o = citf_owner(r))
        o->idle();
    return 0;
}
// Activation and deactivation arrive as two callbacks but end in one method, told apart by its
// argument: 1 here, 0 from citf_deactivate.
static void citf_activate(WindowRecord *r) {
    if (CITFWindow *o = citf_owner(r))
        o->activate(1);
}
static void citf_deactivate(WindowRecord *r) {
    if (CITFWindow *o = citf_owner(r))
        o->activate(0);
}
static void citf_draw(WindowRecord *r) {
    if (CITFWindow *o = citf_owner(r))
        o->draw();
}
static void citf_close(WindowRecord *r) {
    if (CITFWindow *o = citf_owner(r))
        o->close();
}
static void citf_resize(WindowRecord *r) {
    if (CITFWindow *o = citf_owner(r))
        o->resize();
}
static void citf_zoom(WindowRecord *r) {
    if (CITFWindow *o = citf_owner(r))
        o->zoom();
}
static void citf_title(WindowRecord *r) {
    if (CITFWindow *o = citf_owner(r))
        o->title_double_click();
}
static void citf_moved(WindowRecord *r, int x, int y) {
    if (CITFWindow *o = citf_owner(r))
        o->moved(x, y);
}
// The result of key() goes back to the caller unchanged; without an owner the answer is 0.
static int citf_key(WindowRecord *r, int code) {
    CITFWindow *o = citf_owner(r);
    return o ? o->key(code) : 0;
}

CITFWindow::CITFWindow(int n) {
    if (!itf_window_open(n, citf_draw, nullptr, citf_close, citf_resize, citf_zoom, citf_moved, nullptr))
        throw std::exception();
    record_ = itf_window_handle(n);
    if (!record_)
        throw std::exception();
    // Set before the remaining callbacks are registered, so that each of them finds the object
    // from its first event.
    record_->owner = this;
    win_set_idle_callback(record_, citf_idle);
    win_set_activate_callback(record_, citf_activate);
    win_set_deactivate_callback(record_, citf_deactivate);
    win_set_title_dblclick_callback(record_, citf_title);
    win_set_key_callback(record_, citf_key);
}

// Detaches the object from its record without closing the window. If owner names another object by
// now, the record is left alone, so that object keeps its callbacks.
CITFWindow::~CITFWindow() {
    if (!record_ || record_->owner != this)
        return;
    record_->idle = nullptr;
    record_->activate = record_->deactivate = record_->draw = record_->close = nullptr;
    record_->resize = record_->zoom = record_->title_dblclick = nullptr;
    record_->moved = nullptr;
    record_->key = nullptr;
    record_->owner = nullptr;
}

void CITFWindow::draw() { itf_window_draw_callback(record_); }

void CITFWindow::close() { itf_window_close(record_->id); }

void CITFWindow::moved(int x, int y) { itf_window_moved_callback(record_, x, y); }

// Throws once the record no longer names this object. The forwarders catch nothing, so code
// running inside an event must handle the exception itself.
int CITFWindow::window_number() const {
    if (!record_ || record_->owner != this)
        throw std::exception();
    return record_->id;
}
