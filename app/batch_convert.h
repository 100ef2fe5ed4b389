// The image batch conversion tool (commands 130 to 135, types 1 to 6). Least real so far: the
// conversion does not exist, so the command beeps. No state. Called by the command dispatcher.
#pragma once

void batch_convert_images(int type);
