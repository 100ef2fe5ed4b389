// The panorama render driver: renders one panorama node (or every node of the batch) with the
// panorama render settings. Least real until the driver exists: it renders nothing and records
// nothing. State: none. Called by the panorama dialog and the render queue.
#pragma once

void render_panorama(int batch, int group, int node);
