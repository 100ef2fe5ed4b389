// Document openers (see document_openers.h). State: the global list document_openers.
#include "scene/document_openers.h"

OpenerList document_openers;

void OpenerList::add(std::unique_ptr<Quenor::IDocumentOpener> opener) {
    if (opener)
        members.push_back(std::move(opener));
}

Quenor::IDocumentOpener *OpenerList::best(const char *path, int mode) {
    Quenor::IDocumentOpener *winner = nullptr;
    int best_rating = 0;
    for (auto &member : members) {
        int rating = member->rate(path, mode);
        if (rating > best_rating) {
            best_rating = rating;
            winner = member.get();
        }
    }
    return winner;
}

void OpenerList::clear() {
    while (!members.empty())
        members.pop_back();
}

bool opener_list_open_file(OpenerList &list, const char *path, const CDocumentAction &action, int mode) {
    Quenor::IDocumentOpener *opener = list.best(path, mode);
    return opener && opener->open(path, action, mode) == Quenor::open_result_opened;
}
