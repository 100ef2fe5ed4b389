// The drop-target bases of the windows that take shaders and billboards, and the dropped-item
// queue. CDropRecepteur turns the platform's drag events of one window into simpler operations
// in client coordinates (accepts_drag on entry, Dessus while over, leave, Depose on the drop);
// what they throw means "no effect" and never leaves the event. CRecepteurTexture accepts
// library payloads and, on a drop, applies nothing inside the drag: it queues one record per item
// (a web address goes to the shader downloader instead) and arms a one-shot timer of period 0,
// whose passes apply the records one by one, each through its receiver's apply_file or
// apply_index. A record holds a reference on its receiver until it is applied, and the record of
// a receiver whose window went (its registration revoked) is dropped unapplied; a library index
// is checked against the current family first. The platform's data object is COleDataObject
// here, and its drag loop is the drop source. State (drop_target.cpp): the queue, the applying
// flag and the armed timer slot. Called by the platform's drag loop and desktop drops, the timer
// pass, the downloader, the preview's drop target and the other windows' targets, and the
// program's end.
#pragma once

#include <atomic>

#include "core/pages.h"
#include "platform/dnd.h"

namespace Quenor {

// The data object of drags and drops is the platform's own.
using COleDataObject = PlatDataObject;

// The drag layer is the display's: without it, runtime_error "Impossible d'initialiser OLE".
void ole_init();

class CDropRecepteur : public PlatDropTarget {
  public:
    // Registers on the window and holds its creator's reference. Without the display it throws
    // ole_init's error; a refused registration (no such window, or one that has a target)
    // throws runtime_error "Impossible d'enregistrer pour glisser/déposer". Nothing stays
    // registered after either.
    explicit CDropRecepteur(PlatWindow window);
    CDropRecepteur(const CDropRecepteur &) = delete;
    CDropRecepteur &operator=(const CDropRecepteur &) = delete;

    void add_ref() override;
    void release() override; // the last reference deletes the object
    unsigned drag_enter(PlatDataObject *data, unsigned keys, PlatPoint screen, unsigned allowed) override;
    unsigned drag_over(unsigned keys, PlatPoint screen, unsigned allowed) override;
    void drag_leave() override;
    unsigned drag_drop(PlatDataObject *data, unsigned keys, PlatPoint screen, unsigned effect) override;

    virtual ~CDropRecepteur();
    virtual bool accepts_drag() = 0; // once per drag, on entry
    virtual bool Dessus();          // true: show the effect kind
    virtual void leave();
    virtual void Depose() = 0;

    // Whether the window still has this target registered (false once revoked or destroyed).
    bool registered() const;
    PlatWindow window() const { return window_; }
    bool accepting() const { return accepting_; }
    PlatDataObject *data_object() const { return data_; }
    unsigned key_state() const { return key_state_; }
    PlatPoint point() const { return point_; }
    int effect_kind() const { return effect_kind_; }
    void set_effect_kind(int kind) { effect_kind_ = kind; }
    long references() const { return count_.load(); }

  protected:
    void set_point(PlatPoint client) { point_ = client; }

  private:
    void store(unsigned keys, PlatPoint screen);

    std::atomic<long> count_{0};
    bool accepting_ = false;
    PlatWindow window_;
    PlatDataObject *data_ = nullptr; // one reference held during a drag
    unsigned key_state_ = 0;
    PlatPoint point_;     // client coordinates
    int effect_kind_ = 1; // 1 copy, 2 move, 3 link
};

class CRecepteurTexture : public CDropRecepteur {
  public:
    explicit CRecepteurTexture(PlatWindow window) : CDropRecepteur(window) {}
    bool accepts_drag() override { return accepts_payload(); }
    void Depose() override; // the payload's items into the queue
    virtual void apply_file(const char *path) = 0;
    virtual void apply_index(int index) = 0;
    // Every element child of the payload's root has a "Qdl-Shader" or a "Qdl-Billboard" child
    // (true too for a root without children).
    virtual bool accepts_payload();
};

// One queued drop: a file path (owned, C heap) or a library index (-1 with a path). A shader's
// index comes with the item's file name ("Name", owned, or null), which the index is checked by.
struct DroppedItem : TListable {
    CRecepteurTexture *receiver; // one reference held while queued
    char *path;
    int index;
    char *name;
};

// A record {receiver, copy of path, -1} at the end of the queue, and the timer armed.
void drop_queue_add_file(CRecepteurTexture *receiver, const char *path);
void drop_queue_add_index(CRecepteurTexture *receiver, int index, const char *name = nullptr);
// Starts the one-shot timer of period 0 when the queue holds a record and none is armed.
void drop_queue_arm();
void drop_queue_run(); // the timer's callback: the first record, unless one is being applied
// Applies the record through its receiver and frees it. An index outside the current family,
// or a name that no item of it has, drops the record with a beep.
void drop_queue_apply(DroppedItem *record);
int drop_queue_count();
bool drop_queue_applying();
DroppedItem *drop_queue_first(); // null when empty
// Every record freed unapplied and its reference released, the timer stopped (the program's end,
// before the windows go, and tests).
void drop_queue_clear();

} // namespace Quenor
