// The sun-study render dialog. Least real so far: it keeps the text lists the message catalogue
// hands over and gives them back. The getters are numbered crosswise: messages_3 and _4 give the
// lists of set_messages_2 and _3, messages_1 and _2 those of set_messages_4 and _5.
#pragma once

void ui_render_heliodon_set_messages_1(const char **texts); // its first list (block 20)
void ui_render_heliodon_set_messages_2(const char **texts); // its second list (block 21)
void ui_render_heliodon_set_messages_3(const char **texts); // its third list (block 22)
void ui_render_heliodon_set_messages_4(const char **texts); // render settings, first (block 26)
void ui_render_heliodon_set_messages_5(const char **texts); // render settings, second (block 27)

const char **ui_render_heliodon_messages_1(); // the list of set_messages_4
const char **ui_render_heliodon_messages_2(); // the list of set_messages_5
const char **ui_render_heliodon_messages_3(); // the list of set_messages_2
const char **ui_render_heliodon_messages_4(); // the list of set_messages_3

// The dialog itself (panel 32). Least real so far: opening only makes panel 32 current; the
// revert does nothing.
void ui_render_heliodon_open(int mode);
void ui_render_heliodon_revert();
