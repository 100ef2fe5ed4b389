// The texture placement dialog (window 10, panel 4): the image maps of the current material, their
// placement, projection, key colours, colour, shine, exponent, transparency and relief, a picture
// that serves as pipette and offset picker, adding a map from a picture file and deleting one.
// State (texmap_dialog.cpp): the saved map for cancelling, the picture's fitted box, the list, the
// controls and the two mute flags. Called by the shell's panel table, command 50, the texture
// bar, the size dialog and the preview's press with Control; interface thread only.
#pragma once

void texmap_dialog_show();
void texmap_dialog_close();
void texmap_save();    // the current map into the saved copy
void texmap_restore(); // the saved copy back into the current map
void texmap_dialog_refresh();
// The list of the material's maps built again (after a map was added, moved or deleted).
void texmap_dialog_rebuild_list();
int texmap_dialog_is_open();
