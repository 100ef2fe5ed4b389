// Per-render state of the final renders. For now only the rendering flag, which the still render
// and the job renders set for their duration; the camera, the shading switches, texture lookups
// and ray casting read it.
#pragma once

extern int final_render_active;
