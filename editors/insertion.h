// Photo insertion: the record that places the scene over a photograph. Least real so far: the
// record and its editor come with the photo-insertion module, so setting its default points has
// nothing to set yet. No state. Called by the document roads and the document reset.
#pragma once

void insertion_default_points();
