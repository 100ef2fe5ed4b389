// The image batch conversion tool (commands 130 to 135, types 1 to 6): every picture of a chosen
// folder is rewritten in another format, the new file replacing its source only once it is
// complete on disk. Also the safe picture writer it shares with the pack unpacker. State: the
// running and abort flags and the progress window, in batch_convert.cpp. Called by the command
// dispatcher and the pack unpacker.
#pragma once

#include <cstdint>
#include <string>

struct WindowRecord;

void batch_convert_images(int type);
// The conversion loop over the picture list of the viewer's folder; ext without its dot.
void batch_convert_run(const char *ext);
// The progress window's key callback: the key hook first, then Escape asks the loop to stop after
// the file in hand. The hook's result.
int batch_convert_key(WindowRecord *window, int key);
// Whether a conversion runs (the slide show refuses to start meanwhile).
int batch_convert_running();

// Writes a picture (top row first) to a new file of the current folder named "-outXXXXXX.<ext>",
// unique and created exclusively, through the image-file library (the format from ext), rows in
// the order the format stores them. Every row write and the close are checked and the file is
// flushed to disk. 1 with the file's name in *temp; 0 when anything failed, with the file removed.
int image_write_temp(const char *ext, const std::uint32_t *pixels, int width, int height, std::string *temp);
