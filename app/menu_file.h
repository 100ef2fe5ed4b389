// The menu file reader: reads "%d.mnu" of a language (its menus, sub-menus, items, mnemonics,
// shortcuts and the about-item text) into the menu records of menu.h. Every fault in a menu file
// is fatal: error texts 66 (unknown word), 67 (a quoted token where a keyword belongs, or an
// unquoted title) and 68 (a keyword out of place, or a missing "{"), the missing sub-menu text,
// the unreadable-file text and the arena's text. State (menu_file.cpp): the name of the file being
// read, for the messages. Called by the message catalogue when a language is set.
#pragma once

// Reads the menu file of the language. The first load clears both command sets and the saved
// copies; a reload (a change of language) empties the bar and the records first, then builds the
// bar again and re-applies the sets.
void menu_load_file(int language);
