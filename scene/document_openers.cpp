// Document openers (see document_openers.h). State: the global list document_openers and the
// document-busy flag.
#include "scene/document_openers.h"

#include "platform/message_box.h"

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

int document_busy = 0;

bool opener_list_open_file(OpenerList &list, const char *path, const CDocumentAction &action, int mode) {
    if (document_busy) {
        plat_beep();
        return false;
    }
    Quenor::IDocumentOpener *opener = list.best(path, mode);
    return opener && opener->open(path, action, mode) == Quenor::open_result_opened;
}
