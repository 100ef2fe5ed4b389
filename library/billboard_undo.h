// The one-step undo of billboard edits: before an edit the billboard dialog, the preview's drag
// and the file drop hand the billboard of the current material and a kind to memorize_billboard;
// the application's undo command replays it through the manager (restore_property). Kinds: 0
// photo settings, 1 angle, scale and camera turn, 2 a deletion, 3 a deletion undone, 4 a move by
// dragging, 5 a copy by dragging, 6 nothing kept. State: the kind, at most one kept clone and
// the photo settings read with it. A member of the billboard manager; user-interface thread only.
#pragma once

#include <memory>

class billboard;
class tes_bb_mgr;

// The photo settings of a billboard's maps, as the manager's getters read them.
struct BillboardPhoto {
    int luminosity = 0, specular = 0, reflection = 0;
    double exponent = 0;
    int map_flags = 0;
};

class tes_bb_undo {
  public:
    tes_bb_undo(tes_bb_mgr *manager, int kind);
    ~tes_bb_undo();
    tes_bb_undo(const tes_bb_undo &) = delete;
    tes_bb_undo &operator=(const tes_bb_undo &) = delete;

    // Answers 0.
    int memorize_billboard(billboard *b, int kind);
    // Throws the failures of the kinds (the manager swallows them).
    void restore_property();

    int kind() const { return kind_; }
    const billboard *kept() const { return kept_.get(); }
    const BillboardPhoto &photo() const { return photo_; }

  private:
    void restore_photo();
    void restore_turn(billboard *c);
    void restore_deleted();
    void delete_again(billboard *c);
    void restore_move(billboard *c);
    void restore_copy(billboard *c);
    void leave_billboard();

    tes_bb_mgr *manager_;
    int kind_;
    std::unique_ptr<billboard> kept_;
    BillboardPhoto photo_;
};

// Reads the five settings, stopping at the first failure (what was read stays).
void billboard_photo_read(billboard *b, BillboardPhoto *out);
// Applies them in the order luminosity, specular, reflection, exponent, map flags (replacing);
// every failure is ignored.
void billboard_photo_apply(billboard *b, const BillboardPhoto &photo);
