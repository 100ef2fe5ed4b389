// Scripted answers for the file and folder choosers: the platform's test seam. A test queues
// answers (a path, or a cancel); a chooser takes the oldest answer instead of showing itself.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

// A path answer carries the filter a file chooser would report as chosen (1 = the first).
void plat_answer_push(const std::string &path, int filter_index = 1);
void plat_answer_push_cancel();
void plat_answer_clear();

// -1 when no answer is queued, 0 for a scripted cancel, 1 with the path (and its filter index
// when asked for).
int plat_answer_take(std::string &path, int *filter_index = nullptr);

// Scripted answers for question windows: how the next question ends (its accepting button,
// its cancelling button, the Escape key or the close box). Oldest first.
enum class PlatQuestionAnswer { accept, cancel, escape, close };
void plat_question_push(PlatQuestionAnswer answer);
// 0 when no answer is queued.
int plat_question_take(PlatQuestionAnswer *answer);
void plat_question_clear();

// Scripted answers for the movie codec window: accept with these values, or cancel. Oldest
// first; the window checks an answer against its codec table and passes over one it would refuse.
struct PlatCodecAnswer {
    bool accept;
    std::uint32_t code;
    int quality, depth;
    int temporal_quality;
    double fps;
    int key_frame_interval;
};
void plat_codec_answer_push(const PlatCodecAnswer &answer);
void plat_codec_answer_push_cancel();
// 0 when no answer is queued.
int plat_codec_answer_take(PlatCodecAnswer *answer);
void plat_codec_answer_clear();
