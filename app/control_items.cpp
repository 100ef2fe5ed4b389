// The items of controls (texts of buttons, labels and lists) and list presses. Least real so far:
// no item can be created yet, so a control has none to free or unselect and a press on a list
// finds no item. Called by the control library.
#include "app/controls.h"

void ctl_item_pool_prime() {}
void ctl_items_free(Control *) {}
void ctl_items_unselect_all(Control *) {}
void ctl_list_press(Control *) {}
