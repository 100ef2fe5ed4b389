// Scripted chooser, question and codec answers (see answers.h). State: the three queues, oldest
// first; a chooser cancel is an answer without a path.
#include "platform/answers.h"

#include <deque>
#include <optional>

// Lets a test script what choosers, question windows and the codec window will answer. Each kind
// has its own queue, filled at the back by its push calls and emptied from the front by its take
// call, so clearing one leaves the others as they were. A take on an empty queue reports that
// through its return value and leaves the caller's outputs untouched.
struct PathAnswer {
    std::string path;
    int filter_index;
};
static std::deque<std::optional<PathAnswer>> answer_queue;
static std::deque<PlatQuestionAnswer> question_queue;

void plat_answer_push(const std::string &path, int filter_index) {
    answer_queue.emplace_back(PathAnswer{path, filter_index});
}
void plat_answer_push_cancel() { answer_queue.emplace_back(std::nullopt); }
void plat_answer_clear() { answer_queue.clear(); }

int plat_answer_take(std::string &path, int *filter_index) {
    if (answer_queue.empty())
        return -1;
    // Popped before the cancel check, so a scripted cancel is used up like a path and the next
    // take sees the answer behind it.
    std::optional<PathAnswer> answer = std::move(answer_queue.front());
    answer_queue.pop_front();
    if (!answer)
        return 0;
    path = answer->path;
    if (filter_index)
        *filter_index = answer->filter_index;
    return 1;
}

void plat_question_push(PlatQuestionAnswer answer) { question_queue.push_back(answer); }

int plat_question_take(PlatQuestionAnswer *answer) {
    if (question_queue.empty())
        return 0;
    *answer = question_queue.front();
    question_queue.pop_front();
    return 1;
}

void plat_question_clear() { question_queue.clear(); }

static std::deque<PlatCodecAnswer> codec_queue;

void plat_codec_answer_push(const PlatCodecAnswer &answer) { codec_queue.push_back(answer); }
// The zeros only fill the record; accept being false is what marks the cancel.
void plat_codec_answer_push_cancel() { codec_queue.push_back(PlatCodecAnswer{false, 0, 0, 0, 0, 0, 0}); }

int plat_codec_answer_take(PlatCodecAnswer *answer) {
    if (codec_queue.empty())
        return 0;
    *answer = codec_queue.front();
    codec_queue.pop_front();
    return 1;
}

void plat_codec_answer_clear() { codec_queue.clear(); }
