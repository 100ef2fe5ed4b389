// Document openers: the objects that rate how well they can open a path and then open it, the
// lists that own them, the action that travels with the path, and the file chooser built over a
// list. Three kinds: one opener per file type of the document-format library (tes_qdl_opener,
// whose open road is in document_read.cpp), one per data type that the import plug-ins
// registered (tes_quenor_plug_opener), and the composite over a whole list
// (Quenor::CDocumentOpeners). State: the two global lists document_openers (all documents) and
// qdl_document_openers (the library's file types only), built empty before main and released at
// exit, and the document-busy flag. Called by File > Open, the command line, a dropped file, the
// render queue and the settings roads; the application run registers the openers once.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace QnQdl {
class CQdlFileType;
}

namespace Quenor {

// What to do with a path (kind 1 opens) and how: flags bit 0 says the load question was already
// asked, bit 16 takes the settings road.
class IDocumentAction {
  public:
    virtual ~IDocumentAction() = default;
    void release() { delete this; }
    virtual IDocumentAction *clone() const = 0;
    virtual int kind() const = 0;
    virtual int flags() const = 0;
};

constexpr int action_flag_asked = 0x1;
constexpr int action_flag_settings = 0x10000;

class CDocumentAction : public IDocumentAction {
  public:
    CDocumentAction(int kind, int flags) : kind_(kind), flags_(flags) {}
    IDocumentAction *clone() const override { return new CDocumentAction(kind_, flags_); }
    int kind() const override { return kind_; }
    int flags() const override { return flags_; }

  private:
    int kind_;
    int flags_;
};

// Open results: 3 opened; 1 failed (reported), not an open action or cancelled; 2 the load
// question was answered no; 0 no member of a composite rated the path. Callers test only for 3.
constexpr int open_result_none = 0;
constexpr int open_result_failed = 1;
constexpr int open_result_refused = 2;
constexpr int open_result_opened = 3;

class IDocumentOpener {
  public:
    virtual ~IDocumentOpener() = default;
    void release() { delete this; }
    virtual int kind() const = 0;
    virtual int mode() const = 0;
    virtual int word() const = 0;
    virtual std::string extension() = 0;
    virtual std::string description() const = 0;
    virtual bool enabled() const = 0;
    virtual int rate(const char *path, int mode) = 0;
    virtual int open(const char *path, const IDocumentAction &action, int mode) = 0;
};

// An opener with its fields; rate combines the kind's mode rule, the extension test and probe.
class CDocumentOpener : public IDocumentOpener {
  public:
    int kind() const override { return kind_; }
    int mode() const override { return mode_; }
    int word() const override { return word_; }
    std::string extension() override { return extension_; }
    std::string description() const override { return description_; }
    bool enabled() const override { return enabled_ != 0; }
    int rate(const char *path, int mode) override;
    virtual int probe(const char *path, int mode) = 0;

  protected:
    int kind_ = 0;
    int mode_ = 0;
    int word_ = 0;
    std::string extension_;
    std::string description_;
    unsigned char enabled_ = 1;
};

// The path's text from its last "." equals the extension, letters compared without regard to
// case; a path without "." fails.
bool opener_extension_matches(const char *path, const std::string &extension);

} // namespace Quenor

class OpenerList;

namespace Quenor {

// The composite over the list it belongs to: it rates and opens through the other members and
// never through itself.
class CDocumentOpeners : public CDocumentOpener {
  public:
    CDocumentOpeners(OpenerList *list, const char *description);
    // The members' extensions joined: ".qdl;*.abc;*.xyz"; empty without a contributing member.
    std::string extension() override;
    int probe(const char *path, int mode) override;
    int open(const char *path, const IDocumentAction &action, int mode) override;

  private:
    IDocumentOpener *best_other(const char *path, int mode, int *rating);
    OpenerList *list;
    std::string buffer;
};

} // namespace Quenor

// The opener of one file type of the document-format library: 100 when the library accepts the
// file, else 0. Its open is the document open road (document_read.cpp): a document that fails to
// read or build into a scene with content leaves that scene exactly as it was (document_undo.h);
// into an empty scene, the failure resets the document.
class tes_qdl_opener : public Quenor::CDocumentOpener {
  public:
    explicit tes_qdl_opener(const QnQdl::CQdlFileType &type);
    int probe(const char *path, int mode) override;
    int open(const char *path, const Quenor::IDocumentAction &action, int mode) override;
};

// The opener of data type `index` of the plug-in registry: always 99; its open runs the plug's
// import. Construction throws std::runtime_error for an index beyond the registry or a malformed
// entry.
class tes_quenor_plug_opener : public Quenor::CDocumentOpener {
  public:
    explicit tes_quenor_plug_opener(int index);
    int probe(const char *path, int mode) override;
    int open(const char *path, const Quenor::IDocumentAction &action, int mode) override;

  private:
    int index;
};

// The file chooser was cancelled: callers catch it and return without a message.
struct OpenerChoiceCancelled : std::exception {
    const char *what() const noexcept override { return "OpenerList::choose cancelled"; }
};

// A list that owns its openers and releases them from the last to the first.
class OpenerList {
  public:
    OpenerList() = default;
    OpenerList(const OpenerList &) = delete;
    OpenerList &operator=(const OpenerList &) = delete;
    ~OpenerList() { clear(); }

    void add(Quenor::IDocumentOpener *opener); // the list owns it from now on; null is ignored
    int count() const { return (int)members.size(); }
    Quenor::IDocumentOpener *get(int i) const; // throws std::out_of_range outside 0 .. count - 1
    // The member with the highest rating; a later member wins only with a strictly greater one,
    // and a rating of 0 never wins. Null when none rates the path.
    Quenor::IDocumentOpener *best(const char *path, int mode);
    Quenor::IDocumentOpener *first_accepting(const char *path, int mode);
    void clear();

  private:
    std::vector<Quenor::IDocumentOpener *> members;
};

extern OpenerList document_openers;
extern OpenerList qdl_document_openers;

// Set while a document is read or written: the document roads reached from messages pumped
// meanwhile (a drop, a shortcut) must not start another one.
extern int document_busy;

// The best member opens the path; true only when it reports the document opened. A throw from a
// member passes to the caller. While a document is busy: a beep and false.
bool opener_list_open_file(OpenerList &list, const char *path, const Quenor::IDocumentAction &action,
                           int mode);

struct OpenerChoice {
    std::string path;
    Quenor::IDocumentOpener *opener;
};
// The file chooser over the list's enabled members, titled with message title_message (block 0),
// starting in the current folder. Throws OpenerChoiceCancelled on cancel.
OpenerChoice opener_list_choose(OpenerList &list, int title_message);

// Fills the two global lists: the composite (message 415), one opener per library file type in
// each list, one plug-in opener per registered data type in document_openers.
void document_openers_register();

// The folder of a path with its final "/"; a bare file name (a relative command-line path) is in
// the current folder.
std::string document_folder_of(const std::string &path);

// The open document's path, its folder with the final "/", and its file name.
void document_path(std::string *path, std::string *folder, std::string *name);
