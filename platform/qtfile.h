// The QuickTime file layer: our own movie model (a movie of tracks, each with an edit list,
// references and one media of samples) and the atom writer, in place of the platform's movie
// library. Sample data is appended to a temporary file beside the final name as it is added; only
// the sample tables stay in memory; qtf_movie_write appends 'moov', syncs and renames over the
// final name, and a disposed unwritten movie leaves no file. State: per movie a QtfMovie; the
// remembered last error; the 64-bit threshold below. A track can be copied into another open
// movie: its samples keep naming the first movie's file until the second is written, which
// copies their bytes into its own 'mdat'. Callers: the QuickTime movie writer
// (imagefiles/qt_movie.cpp), the VR writers (imagefiles/qtvr_*), the movietool developer tool.
#pragma once

#include <cstddef>
#include <cstdint>

struct QtfMovie;
struct QtfTrack;
struct QtfMedia;

// Error codes of the remembered last error (0: none).
enum QtfError {
    qtf_ok = 0,
    qtf_error_file = -36,  // the file could not be created, written or renamed
    qtf_error_param = -50, // a bad argument: a size, a time scale, an edit outside the media
    qtf_error_memory = -108,
};

// Past this file size the 'mdat' size takes its 64-bit form and chunk offsets become 'co64'.
// Tests lower it.
constexpr std::uint64_t qtf_large_threshold_default = 0xFFFFFFFFull;
extern std::uint64_t qtf_large_threshold;

int qtf_last_error();
void qtf_clear_error();

// Creates the temporary file beside path with 'ftyp', the 'wide' placeholder and the 'mdat'
// header. Null when the file cannot be made or the time scale is below 1.
QtfMovie *qtf_movie_create(const char *path, std::int32_t time_scale);
std::int32_t qtf_movie_time_scale(const QtfMovie *movie);
// A new track of a 16.16 size (each side 1 to 32768) and 8.8 volume; null on a bad size.
QtfTrack *qtf_track_new(QtfMovie *movie, std::int32_t width, std::int32_t height, std::int16_t volume);
// The track's media of a type ('vide', ...) and time scale; null when it has one or the scale is bad.
QtfMedia *qtf_media_new(QtfTrack *track, std::uint32_t type, std::int32_t time_scale);
// A sample description given whole (its own size and format first); equal descriptions share
// one index. Returns the index from 1, or 0.
int qtf_media_add_description(QtfMedia *media, const void *bytes, std::size_t size);
// Appends one sample's data to the file: 1, with its media start time in *start; 0 on a write
// failure or a duration below 1.
int qtf_media_add_sample(QtfMedia *media, const void *data, std::size_t size, std::int32_t duration,
                         int description, std::int64_t *start);
std::int64_t qtf_media_duration(const QtfMedia *media);
int qtf_media_sample_count(const QtfMedia *media);
// Appends (track start -1) a segment of the media to the track's edits at a 16.16 rate; 0 for a
// duration below 1 or a segment outside the media.
int qtf_track_insert_media(QtfTrack *track, std::int64_t track_start, std::int64_t media_time,
                           std::int64_t media_duration, std::int32_t rate);
void qtf_track_set_enabled(QtfTrack *track, int enabled);
// A copy in dest of a track of another open movie: size, volume, enabled state, media type,
// scale, descriptions, samples and edits. The samples still name the source movie's file until
// dest is written, which copies their bytes in (the source must stay open until then).
QtfTrack *qtf_track_copy(QtfMovie *dest, const QtfTrack *src);
// The track's length in its movie's scale.
std::int64_t qtf_track_duration(const QtfTrack *track);
// Stretches or shrinks the track's segments so that the track lasts duration (movie scale); the
// media segments stay as they are, so each edit's track duration then differs from its media's.
int qtf_track_scale(QtfTrack *track, std::int64_t duration);
// A reference of a type to another track of the movie; *index gets its number from 1.
int qtf_track_add_reference(QtfTrack *track, std::uint32_t type, QtfTrack *target, int *index);
int qtf_movie_set_user_data(QtfMovie *movie, std::uint32_t type, const void *bytes, std::size_t size);
// Finishes the file: 1 when 'moov' was written, the file synced and renamed over the final name.
// On 0 the temporary file is removed. Either way the movie can only be disposed afterwards.
int qtf_movie_write(QtfMovie *movie);
// Frees the movie; an unwritten one's temporary file is removed.
void qtf_movie_dispose(QtfMovie *movie);

// Four-character codes as the program holds them ('raw ' = 0x72617720).
constexpr std::uint32_t qtf_code(const char (&s)[5]) {
    return (std::uint32_t)(unsigned char)s[0] << 24 | (std::uint32_t)(unsigned char)s[1] << 16 |
           (std::uint32_t)(unsigned char)s[2] << 8 | (std::uint32_t)(unsigned char)s[3];
}
