// Document openers (see document_openers.h). State: the two global lists and the document-busy
// flag. The document-format opener's open road lives in document_read.cpp.
#include "scene/document_openers.h"

#include <unistd.h>

#include <cstring>

#include "app/shell_services.h"
#include "app/sysdialogs.h"
#include "app/tools_panels.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/paths.h"
#include "core/strings.h"
#include "editors/insertion.h"
#include "platform/message_box.h"
#include "platform/qdl/qdl.h"
#include "plugins/plug_abi.h"
#include "preview/document_reset.h"
#include "preview/preview_control.h"
#include "scene/plugins/plug_host_callback.h"
#include "scene/qdl_streams.h"
#include "scene/scene_document.h"

// Decides which opener handles a path and runs it. Openers rate a path, a rating of 0 means no,
// and the highest rating wins; the composite passes both the rating and the opening on to the
// other members of its list. Registration creates the openers from the library's file types and
// from the plug-in registry, so the registry must be filled before it and the lists are of use
// only after it. The chooser turns the same lists into dialog filters and gives back a path with
// its opener. The plug-in opener also finishes the scene after its import.
OpenerList document_openers;
OpenerList qdl_document_openers;
int document_busy;

namespace Quenor {

// The text from the last dot is compared, dot included: "/d/a.old.abc" gives ".abc", so an
// extension must be stored with its dot. A null path matches nothing.
bool opener_extension_matches(const char *path, const std::string &extension) {
    const char *dot = path ? std::strrchr(path, '.') : nullptr;
    return dot && str_compare_nocase(dot, extension.c_str()) == 0;
}

// Kind 0 always probes, 2 needs the mode, 3 needs mode and extension, 4 needs either, and the
// remaining kinds, 1 among them, need the extension alone. A path that fails its rule rates 0
// without a probe, which saves opening the file for openers whose probe reads it.
int CDocumentOpener::rate(const char *path, int mode) {
    bool same_mode = mode == mode_;
    switch (kind_) {
    case 0:
        return probe(path, mode);
    case 2:
        return same_mode ? probe(path, mode) : 0;
    case 3:
        return same_mode && opener_extension_matches(path, extension_) ? probe(path, mode) : 0;
    case 4:
        if (same_mode)
            return probe(path, mode);
        return opener_extension_matches(path, extension_) ? probe(path, mode) : 0;
    default:
        return opener_extension_matches(path, extension_) ? probe(path, mode) : 0;
    }
}

// The kind stays 0, so rate goes straight to probe and the ".*" set here is never compared with a
// path.
CDocumentOpeners::CDocumentOpeners(OpenerList *list, const char *description) : list(list) {
    extension_ = ".*";
    description_ = description ? description : "";
}

std::string CDocumentOpeners::extension() {
    buffer.clear();
    for (int i = 0; i < list->count(); ++i) {
        IDocumentOpener *member = list->get(i);
        // The test for itself must come first: asking this object for its extension again would
        // recurse without end.
        if (member == this || !member->enabled())
            continue;
        std::string ext = member->extension();
        if (!ext.empty())
            buffer += ext + ";*";
    }
    // Members .qdl and .abc build ".qdl;*.abc;*", cut to ".qdl;*.abc". The test for empty keeps
    // the size from wrapping below zero.
    if (!buffer.empty())
        buffer.resize(buffer.size() - 2); // the last ";*"
    return buffer;
}

// Skipping itself is what ends the recursion, since its own rate leads back here through probe.
// Among equal ratings the earliest member wins, and with no rating above 0 the result is null and
// the rating 0.
IDocumentOpener *CDocumentOpeners::best_other(const char *path, int mode, int *rating) {
    IDocumentOpener *winner = nullptr;
    *rating = 0;
    for (int i = 0; i < list->count(); ++i) {
        IDocumentOpener *member = list->get(i);
        if (member == this)
            continue;
        int r = member->rate(path, mode);
        if (r > *rating) {
            *rating = r;
            winner = member;
        }
    }
    return winner;
}

int CDocumentOpeners::probe(const char *path, int mode) {
    int rating;
    best_other(path, mode, &rating);
    return rating;
}

// The members are rated anew here, as no winner is kept from an earlier probe; the open therefore
// does not depend on a rate call before it.
int CDocumentOpeners::open(const char *path, const IDocumentAction &action, int mode) {
    int rating;
    IDocumentOpener *winner = best_other(path, mode, &rating);
    return winner ? winner->open(path, action, mode) : open_result_none;
}

} // namespace Quenor

// ---- the library's file types ----

tes_qdl_opener::tes_qdl_opener(const QnQdl::CQdlFileType &type) {
    // Kind 1 makes rate test the extension before probe opens the file; the stored mode plays no
    // part in that. The null tests below are needed because a std::string cannot be built from a
    // null pointer.
    kind_ = 1;
    mode_ = type.getMode();
    word_ = type.getWord();
    extension_ = type.getExtension() ? type.getExtension() : "";
    description_ = type.getDescription() ? type.getDescription() : "";
}

int tes_qdl_opener::probe(const char *path, int /*mode*/) {
    CTesQdlFileStream stream(path, 0); // a file that cannot be opened throws to the caller
    return QnQdl::CQdlMgr::checkFormat(&stream, nullptr, 0) ? 100 : 0;
}

// ---- the plug-in data types ----

// Walks the registry to entry `index`: its name and its pattern. The registry is a list of text
// pairs ended by an empty name, all inside its fixed buffer; a text that runs past the buffer is
// malformed.
static void plug_registry_entry(int index, std::string *name, std::string *pattern) {
    // Example: "Abc", "*.abc" and an empty name take 4, 6 and 1 bytes with their ends. Index 0
    // gives the first pair and leaves the position at 10; index 1 finds the empty name there and
    // throws.
    const char *text = plug_registry_text();
    std::size_t at = 0;
    auto next_text = [&](std::string *out) {
        std::size_t room = (std::size_t)plug_registry_size - at;
        // strnlen returns the whole room when it meets no end, which the test below catches. At
        // the very end of the buffer the room is 0 and the same test throws, so nothing is read
        // outside.
        std::size_t length = at < (std::size_t)plug_registry_size ? strnlen(text + at, room) : room;
        if (length >= room)
            throw std::runtime_error("tes_quenor_plug_opener: registry entry without its end");
        *out = std::string(text + at, length);
        at += length + 1;
    };
    for (int i = 0;; ++i) {
        next_text(name);
        if (name->empty())
            throw std::runtime_error("tes_quenor_plug_opener: no such data type");
        next_text(pattern);
        if (pattern->empty())
            throw std::runtime_error("tes_quenor_plug_opener: data type without a pattern");
        if (i == index)
            return;
    }
}

tes_quenor_plug_opener::tes_quenor_plug_opener(int index) : index(index) {
    std::string name, pattern;
    plug_registry_entry(index, &name, &pattern);
    // The walk has already refused an empty pattern, so the first character exists. Dropping the
    // star turns "*.abc" into ".abc", the form that the extension test compares.
    if (pattern[0] != '*')
        throw std::runtime_error("tes_quenor_plug_opener: pattern without '*'");
    kind_ = 1;
    extension_ = pattern.substr(1);
    description_ = name;
}

// The file is not looked at: the extension has already matched under kind 1. The value lies just
// under the 100 of a library opener, so a file that the library accepts goes to the library even
// when a plug-in claims the same extension.
int tes_quenor_plug_opener::probe(const char * /*path*/, int /*mode*/) { return 99; }

// The error text of a plug-in result; 0, 12 and 13 never reach it.
static int plug_result_error_text(int result) {
    // The result is the index into the table: 2 gives 101, 5 gives 104 and 11 gives 110. A
    // negative result or one past the table gives the general 102.
    constexpr int texts[] = {102, 102, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110};
    return result >= 0 && result < (int)(sizeof texts / sizeof texts[0]) ? texts[result] : 102;
}

static void show_error_text(int n) {
    msg_format_error(n);
    error_show(0);
}

int tes_quenor_plug_opener::open(const char *path, const Quenor::IDocumentAction &action, int /*mode*/) {
    if (action.kind() != 1)
        return Quenor::open_result_failed;
    if (!(action.flags() & Quenor::action_flag_asked) && !document_load_confirm(true))
        return Quenor::open_result_refused;
    // The returns above come before the suspension; each return below must be preceded by its own
    // resume.
    scene_modified_suspend();
    // The hook gets a writable buffer, which the const path cannot offer. It also takes the data
    // type counted from 1, so index 0 is passed as 1.
    std::string path_copy = path ? path : "";
    int result = plg_script_fich_hook(index + 1, path_copy.data());
    if (result == 0 || result == 13) {
        // Results 0 and 13 count as success only when the scene has faces; an import that leaves
        // none is reset and reported like a failure.
        if (!scene_has_faces()) {
            preview_reset_for_document();
            show_error_text(102);
            scene_modified_resume();
            return Quenor::open_result_failed;
        }
        dirs_set_document(0, document_folder_of(path_copy).c_str());
        scene_modified_resume();
        // A scene that already has a path keeps it, so importing into an open document does not
        // rename it.
        if (scene_root->path.empty())
            document_set_path(path_copy.c_str());
        insertion_default_points();
        preview_restart(0);
        tool_default_after_load();
        return Quenor::open_result_opened;
    }
    preview_reset_for_document();
    // Result 12 resets the document like other failures but shows no message.
    if (result != 12)
        show_error_text(plug_result_error_text(result));
    scene_modified_resume();
    return Quenor::open_result_failed;
}

// ---- lists ----

void OpenerList::add(Quenor::IDocumentOpener *opener) {
    if (opener)
        members.push_back(opener);
}

Quenor::IDocumentOpener *OpenerList::get(int i) const {
    if (i < 0 || i >= count())
        throw std::out_of_range("OpenerList::get: index out of range");
    return members[(std::size_t)i];
}

// In document_openers the composite is registered first and rates as high as its best member, so
// with strict comparison it wins there whenever a path is accepted, and its open then finds the
// member.
Quenor::IDocumentOpener *OpenerList::best(const char *path, int mode) {
    Quenor::IDocumentOpener *winner = nullptr;
    int best_rating = 0;
    for (Quenor::IDocumentOpener *member : members) {
        int rating = member->rate(path, mode);
        if (rating > best_rating) {
            best_rating = rating;
            winner = member;
        }
    }
    return winner;
}

// The search stops at the first non-zero rating, so order in the list decides and later members
// are not probed.
Quenor::IDocumentOpener *OpenerList::first_accepting(const char *path, int mode) {
    for (Quenor::IDocumentOpener *member : members) {
        if (member->rate(path, mode) != 0)
            return member;
    }
    return nullptr;
}

void OpenerList::clear() {
    while (!members.empty()) {
        Quenor::IDocumentOpener *last = members.back();
        // The pointer leaves the list before the object is deleted, so the list never holds a dead
        // opener, even while a destructor runs.
        members.pop_back();
        last->release();
    }
    members.shrink_to_fit();
}

bool opener_list_open_file(OpenerList &list, const char *path, const Quenor::IDocumentAction &action,
                           int mode) {
    // The busy test comes before the rating, because rating can already open the file.
    if (document_busy) {
        plat_beep();
        return false;
    }
    Quenor::IDocumentOpener *opener = list.best(path, mode);
    return opener && opener->open(path, action, mode) == Quenor::open_result_opened;
}

OpenerChoice opener_list_choose(OpenerList &list, int title_message) {
    FilterText filter;
    filter_list_init(&filter);
    // This list grows in step with the filters, so positions agree even when members are skipped.
    // With the second of three members disabled, filter 2 is shown[1], the third member.
    std::vector<Quenor::IDocumentOpener *> shown;
    for (int i = 0; i < list.count(); ++i) {
        Quenor::IDocumentOpener *member = list.get(i);
        if (!member->enabled())
            continue;
        filter_list_add(&filter, member->description().c_str(), member->extension().c_str());
        shown.push_back(member);
    }
    std::string path;
    int filter_index = 1;
    if (!dlg_open_file(msg_text(title_message), filter, 1, path, &filter_index))
        throw OpenerChoiceCancelled();
    // Every member is enabled, so the filter's position is the member's; a position the filter
    // never had falls back to the first one rather than outside the list.
    if (filter_index < 1 || filter_index > (int)shown.size())
        filter_index = 1;
    // With no member shown, the fallback position 1 would still lie outside the list, so this case
    // ends as a cancel.
    if (shown.empty())
        throw OpenerChoiceCancelled();
    // The opener still belongs to the list; the caller must not release it, and it is valid only
    // until the list is cleared.
    return {path, shown[(std::size_t)filter_index - 1]};
}

void document_openers_register() {
    // Being first makes the composite the chooser's preselected filter, number 1. A second call of
    // this function would add every opener again.
    document_openers.add(new Quenor::CDocumentOpeners(&document_openers, msg_text(415)));
    for (const QnQdl::CQdlFileType *const *type = QnQdl::CQdlMgr::getFileTypeList(); *type; ++type) {
        // Each list deletes its own members, so each needs its own object; one shared by both
        // would be deleted twice.
        document_openers.add(new tes_qdl_opener(**type));
        qdl_document_openers.add(new tes_qdl_opener(**type));
    }
    // In registry order up to its empty name; a malformed entry throws and ends the walk there.
    const char *text = plug_registry_text();
    std::size_t at = 0;
    for (int i = 0; at < (std::size_t)plug_registry_size && text[at] != '\0'; ++i) {
        // The constructor has checked that both texts of the pair end inside the buffer, so the
        // two steps below cannot carry the position past its end.
        document_openers.add(new tes_quenor_plug_opener(i));
        for (int k = 0; k < 2; ++k)
            at += strnlen(text + at, (std::size_t)plug_registry_size - at) + 1;
    }
}

std::string document_folder_of(const std::string &path) {
    if (path.find('/') != std::string::npos)
        return path_folder(path);
    // getcwd gives null when the folder's path does not fit the buffer or the folder is gone; "./"
    // then still names the current folder.
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) + "/" : std::string("./");
}

void document_path(std::string *path, std::string *folder, std::string *name) {
    std::string p = scene_root ? scene_root->path : std::string();
    if (path)
        *path = p;
    // "/d/a.qdl" gives the folder "/d/" and the name "a.qdl". Without a slash the folder is empty
    // and the whole text is the name; without a scene all three are empty. Each result may be left
    // out by passing null.
    std::size_t slash = p.rfind('/');
    if (folder)
        *folder = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
    if (name)
        *name = slash == std::string::npos ? p : p.substr(slash + 1);
}
