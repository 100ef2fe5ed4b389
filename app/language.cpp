// The language change's part above core/: the receivers of the message blocks (the render and
// view windows of jobs/) and the refresh of the window texts once a language's texts are loaded.
// State: none; the routes are a fixed table. Called by the message catalogue (core/msg.cpp)
// through core/services.h.
#include "app/expert_menus.h"
#include "app/menu_file.h"
#include "core/services.h"
#include "jobs/parallel_view.h"
#include "jobs/ui_render.h"
#include "jobs/ui_render_heliodon.h"
#include "jobs/ui_render_view_object.h"
#include "jobs/ui_view_object.h"

extern constexpr MsgBlockRoute msg_block_routes[msg_block_count] = {
    {true, nullptr, nullptr},                                                  // 0 general texts
    {true, nullptr, nullptr},                                                  // 1 status-line hints
    {true, nullptr, nullptr},                                                  // 2 status-line warnings
    {true, nullptr, nullptr},                                                  // 3 error texts
    {true, parallel_view_set_render_messages_a, nullptr},                      // 4 still-render list
    {true, nullptr, nullptr},                                                  // 5
    {true, nullptr, nullptr},                                                  // 6 still-render list
    {true, nullptr, nullptr},                                                  // 7 colour picker list
    {true, nullptr, nullptr},                                                  // 8 texture placement list
    {true, nullptr, nullptr},                                                  // 9 panorama render lists
    {true, nullptr, nullptr},                                                  // 10
    {true, nullptr, nullptr},                                                  // 11
    {true, ui_render_set_messages_1, nullptr},                                 // 12 antialiasing names
    {true, ui_render_set_messages_2, nullptr},                                 // 13 reflection depths
    {true, ui_render_set_messages_3, nullptr},                                 // 14 refraction depths
    {true, nullptr, nullptr},                                                  // 15 animation render lists
    {true, nullptr, nullptr},                                                  // 16
    {true, nullptr, nullptr},                                                  // 17 animation panel popup
    {true, nullptr, nullptr},                                                  // 18 panorama node names
    {true, nullptr, nullptr},                                                  // 19 camera palette names
    {true, ui_render_heliodon_set_messages_1, nullptr},                        // 20 lights window list
    {false, ui_render_heliodon_set_messages_2, ui_render_heliodon_messages_3}, // 21
    {false, ui_render_heliodon_set_messages_3, ui_render_heliodon_messages_4}, // 22
    {false, ui_render_view_object_set_messages_a, ui_render_view_object_messages_a}, // 23
    {false, ui_render_view_object_set_messages_b, ui_render_view_object_messages_b}, // 24
    {false, ui_view_object_set_messages, ui_view_object_messages},                   // 25
    {false, ui_render_heliodon_set_messages_4, ui_render_heliodon_messages_1},       // 26
    {false, ui_render_heliodon_set_messages_5, ui_render_heliodon_messages_2},       // 27
    {true, nullptr, nullptr},                                                        // 28
    {false, parallel_view_set_editor_messages, parallel_view_editor_messages},       // 29
    {false, parallel_view_set_messages_1, parallel_view_messages_1},                 // 30
    {false, parallel_view_set_messages_2, parallel_view_messages_2},                 // 31
    {false, parallel_view_set_render_messages_b, parallel_view_render_messages_b},   // 32
};

// The status line is reset here once the status window exists.
void app_language_changed(int language) {
    expert_reset_menus();
    menu_load_file(language);
    expert_build_menus();
    expert_show_menus();
}
