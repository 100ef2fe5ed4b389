// The preview window's drop target: shaders and billboards dragged onto the preview from the
// library, the desktop or the preview itself. It accepts them while a panel that edits materials
// or billboards is open, gives feedback while the pointer moves (a dragged billboard follows the
// pointer over the scene, a shader lights its library cell), and on the drop applies a shader to
// the material of the face under the point or places a billboard there. State: the object's own
// two fields; one object per preview window, made by preview_window_open and released when the
// window is made again. Called by the platform's drag loop and desktop drops (through its bases)
// and by the dropped-item queue (apply_file, apply_index).
#pragma once

#include "library/drop_target.h"
#include "library/xml_dnd.h"

class CPreviewRecepteur : public Quenor::CRecepteurTexture {
  public:
    explicit CPreviewRecepteur(PlatWindow window) : CRecepteurTexture(window) {}

    ~CPreviewRecepteur() override = default;
    bool accepts_drag() override; // the payload test; the window activated when it passes
    bool Dessus() override;
    void leave() override;
    void Depose() override;
    void apply_file(const char *path) override;
    void apply_index(int index) override;
    bool accepts_payload() override;

    bool billboard_payload() const { return billboard_payload_; }
    const float *reference_point() const { return reference_point_; }

  private:
    bool finish_billboard_drag(int id, int copy, int source);
    bool add_billboard_file(const char *path);
    bool billboard_item(Quenor::CXMLDnD &payload);
    bool file_item(Quenor::CXMLDnD &payload);

    bool billboard_payload_ = false;              // the payload is billboards or files
    float reference_point_[3] = {0.0f, 0.0f, 0.0f}; // where the last placement went
};
