// The billboard dialog's hand-over: the manager opens the inspector of the billboard of the
// current material as panel 70 on interface window 70, refreshes it when the current material
// changes, and closes it. State: the manager's dialog pointer. Called by the manager, the
// undo, the drag and the panel table.
#pragma once

class UIBillboard;

// Deletes a dialog the manager held; nothing for none. Never throws.
void billboard_dialog_delete(UIBillboard *dialog);
