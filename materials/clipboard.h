// The Edit menu's Cut, Copy and Paste (commands 21, 22 and 23): on the focused text field when it
// takes the command, else in material mode on the current material's shader (its shading tree and
// the names of its shader file). The copied tree is a clone owned here; it holds its own texture
// references, released when the copy is freed, so a cut or a document reset cannot leave it naming
// a freed texture. State (clipboard.cpp): what the clipboard holds, the tree and the two names.
// Called by the command dispatcher, the application start and the document reset; interface thread.
#pragma once

struct PropNode;

enum ClipKind { clip_nothing = -1, clip_text = 1, clip_shader = 2 };

void edit_cut();   // command 21
void edit_copy();  // command 22
void edit_paste(); // command 23
// Empties the clipboard: the copied tree is freed and nothing is held.
void shader_clipboard_reset();

// What the clipboard holds, for the menus and the tests.
ClipKind clip_kind();
const PropNode *clip_tree();
const char *clip_shader_file();
const char *clip_shader_name();
