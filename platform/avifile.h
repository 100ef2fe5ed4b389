// The AVI file layer: writes AVI 1.0 (RIFF) movie files of one video stream, frame by frame, in
// place of the platform's video file library. The file is a temporary one beside the final name,
// renamed over it only at avif_close; an abandoned movie leaves no file and an existing file of
// that name untouched. State: per open movie an AviFile (the temporary file, the header fields
// still to patch and the index, the only part kept in memory); the size limit below.
// Callers: the AVI writer (imagefiles/avi.cpp) and the movietool developer tool.
#pragma once

#include <cstddef>
#include <cstdint>

struct AviFile;

// Why an open failed.
enum AvifOpenError {
    avif_error_none = 0,
    avif_error_cannot_open = 1, // the folder or the name cannot take the file (ENOENT, EACCES, ...)
    avif_error_other = 2,
};

// Plain AVI files carry 32-bit sizes, and common readers stop at 1 GiB. A frame that would take
// the file (its index included) past this size fails. Tests lower it.
constexpr std::uint64_t avif_file_limit_default = 1ull << 30;
extern std::uint64_t avif_file_limit;

// A writer for path, or null with the reason in *error.
AviFile *avif_open(const char *path, AvifOpenError *error);
// Writes the headers of the one video stream: its four-character handler, frames per second,
// frame size, and the stream format (a 40-byte bitmap header, plus the colour table of 8-bit
// frames). compressed picks the frame chunk id: '00dc', else '00db'. 1, or 0 on a write failure.
int avif_add_video_stream(AviFile *file, std::uint32_t handler, int rate, int width, int height,
                          const void *format, std::size_t format_bytes, int compressed);
// Appends one frame; 0 when it cannot be written or would pass avif_file_limit (the file then
// stays as it was before the frame).
int avif_write_frame(AviFile *file, const void *bytes, std::size_t size, int key);
// Writes the index, patches every size and count, syncs and renames over the final name; frees
// the writer. 1 when the movie is complete; 0 with no file left behind.
int avif_close(AviFile *file);
// Removes the temporary file and frees the writer.
void avif_abandon(AviFile *file);

// The final path, and frames written so far.
const char *avif_path(const AviFile *file);
int avif_frame_count(const AviFile *file);

// Four-character codes as the file stores them: the first character in the lowest byte.
constexpr std::uint32_t avif_fourcc(const char (&s)[5]) {
    return (std::uint32_t)(unsigned char)s[0] | (std::uint32_t)(unsigned char)s[1] << 8 |
           (std::uint32_t)(unsigned char)s[2] << 16 | (std::uint32_t)(unsigned char)s[3] << 24;
}
