// Document openers: the objects that rate a path and open it as a document, the lists that hold
// them, and the action a caller asks of them. Least real so far: an opener rates a path with its
// probe alone (no kinds, extensions or file dialog yet), and the best-rated member of a list opens
// it. State: the global list document_openers (all documents), empty until openers register.
// Called by the window procedures (a dropped file) and the command-line open.
#pragma once

#include <memory>
#include <vector>

// What a caller asks an opener to do: kind 1 opens; flags bit 0 says the question was asked.
struct CDocumentAction {
    int kind = 0;
    int flags = 0;
    CDocumentAction(int k, int f) : kind(k), flags(f) {}
};

namespace Quenor {

constexpr int open_result_opened = 3; // the only result callers test for

class IDocumentOpener {
  public:
    virtual ~IDocumentOpener() = default;
    virtual int rate(const char *path, int mode) = 0;
    virtual int open(const char *path, const CDocumentAction &action, int mode) = 0;
};

// An opener whose rating is its probe: 0 refuses the path, higher ratings win.
class CDocumentOpener : public IDocumentOpener {
  public:
    int rate(const char *path, int mode) override { return probe(path, mode); }
    virtual int probe(const char *path, int mode) = 0;
};

} // namespace Quenor

// A list that owns its openers.
class OpenerList {
  public:
    void add(std::unique_ptr<Quenor::IDocumentOpener> opener);
    int count() const { return (int)members.size(); }
    // The member with the highest rating; a later member wins only with a strictly greater one,
    // and a rating of 0 never wins. Null when none rates the path.
    Quenor::IDocumentOpener *best(const char *path, int mode);
    void clear(); // releases the members from the last to the first
    ~OpenerList() { clear(); }

  private:
    std::vector<std::unique_ptr<Quenor::IDocumentOpener>> members;
};

extern OpenerList document_openers;

// Set while a document is read or a plug-in import runs: opening another document then would
// reset the scene under the running work.
extern int document_busy;

// The best member opens the path; true only when it reports the document opened. A throw from
// a member passes to the caller. While the document is busy it beeps and refuses at once.
bool opener_list_open_file(OpenerList &list, const char *path, const CDocumentAction &action, int mode);
