// The interface window class: an object face on an interface window. Constructing one opens
// interface window n and routes the ten callbacks of its window record to virtual operations, so
// that a dialog class overrides only the events it cares about. State: the window record, whose
// owner field names the object while it lives. Callers: class-based dialogs deriving from it.
#pragma once

#include "app/callback.h"

struct WindowRecord;

class CITFWindow : public CCallbackRecepteur {
  public:
    // Opens interface window n; throws a plain std::exception when it cannot be opened or is
    // open already, leaving that window untouched.
    explicit CITFWindow(int n);
    // Silences the window (clears its ten callbacks) without closing it.
    ~CITFWindow() override;
    CITFWindow(const CITFWindow &) = delete;
    CITFWindow &operator=(const CITFWindow &) = delete;

    virtual void idle() {}
    virtual void activate(int) {}
    virtual void draw();
    virtual void close();
    virtual void resize() {}
    virtual void zoom() {}
    virtual void title_double_click() {}
    virtual void moved(int x, int y);
    virtual int key(int) { return 0; }

    // The interface window number; throws when the record no longer names this object.
    int window_number() const;

  protected:
    WindowRecord *record_ = nullptr;
};
