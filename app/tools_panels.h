// The current panel and tool: which inspector panel is shown beside the preview. Least real so
// far: only the current panel's id, 0 (none), which the shell's services read to route a material
// change. Called by the panels, which set it when they open and clear it when they close.
#pragma once

extern int current_panel_id; // 0: no panel
