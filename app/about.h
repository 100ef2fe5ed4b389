// The about box (interface window 18). Least real so far: no interface window can open yet, so
// the box never opens. No state. Called by the window procedures for system command 666.
#pragma once

// 1 when the box is open (also when it already was), 0 when window 18 cannot open.
int about_open();
