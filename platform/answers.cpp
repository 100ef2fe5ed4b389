// Scripted chooser answers (see answers.h). State: the queue of answers, oldest first; a cancel
// is an answer without a path.
#include "platform/answers.h"

#include <deque>
#include <optional>

static std::deque<std::optional<std::string>> answer_queue;

void plat_answer_push(const std::string &path) { answer_queue.emplace_back(path); }
void plat_answer_push_cancel() { answer_queue.emplace_back(std::nullopt); }
void plat_answer_clear() { answer_queue.clear(); }

int plat_answer_take(std::string &path) {
    if (answer_queue.empty()) return -1;
    std::optional<std::string> answer = std::move(answer_queue.front());
    answer_queue.pop_front();
    if (!answer) return 0;
    path = *answer;
    return 1;
}
