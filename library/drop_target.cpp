// The drop-target bases and the dropped-item queue (see drop_target.h). State: the queue head,
// the applying flag and the timer slot the queue armed (-1 when none).
#include "library/drop_target.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <strings.h>

#include "app/callback.h"
#include "app/draw.h"
#include "app/timers.h"
#include "core/paths.h"
#include "core/xml/xml.h"
#include "library/download.h"
#include "library/shaderlib.h"
#include "library/xml_dnd.h"

namespace Quenor {

static struct {
    TListHead head; // records in drop order
    bool applying = false;
    int timer = -1; // the armed one-shot slot
} drop_queue;

// ---- CDropRecepteur -------------------------------------------------------------------------------

// The display stands for the original's OLE: it may come up after a failed attempt (tests bring
// it up and down), so each call asks it again.
void ole_init() {
    if (!plat_display_up())
        throw std::runtime_error("Impossible d'initialiser OLE");
}

CDropRecepteur::CDropRecepteur(PlatWindow window) : window_(window) {
    ole_init();
    add_ref(); // the creator's
    if (!plat_drop_target_register(window, this))
        throw std::runtime_error("Impossible d'enregistrer pour glisser/déposer");
}

// The registration held a reference, so it is gone by now; only a drag's data object may be left.
CDropRecepteur::~CDropRecepteur() {
    if (data_)
        data_->release();
}

void CDropRecepteur::add_ref() { count_.fetch_add(1); }

void CDropRecepteur::release() {
    if (count_.fetch_sub(1) == 1)
        delete this;
}

bool CDropRecepteur::registered() const { return plat_drop_target_of(window_) == this; }

bool CDropRecepteur::Dessus() { return true; }
void CDropRecepteur::leave() {}

void CDropRecepteur::store(unsigned keys, PlatPoint screen) {
    key_state_ = keys;
    point_ = plat_screen_to_client(window_, screen);
}

// A refused or failing test keeps the flag as it was.
unsigned CDropRecepteur::drag_enter(PlatDataObject *data, unsigned keys, PlatPoint screen, unsigned) {
    if (data)
        data->add_ref();
    if (data_)
        data_->release();
    data_ = data;
    store(keys, screen);
    try {
        accepting_ = accepts_drag();
    } catch (...) {
    }
    return PLAT_DROP_NONE;
}

static unsigned effect_of_kind(int kind) {
    switch (kind) {
    case 1:
        return PLAT_DROP_COPY;
    case 2:
        return PLAT_DROP_MOVE;
    case 3:
        return PLAT_DROP_LINK;
    default:
        return PLAT_DROP_NONE;
    }
}

unsigned CDropRecepteur::drag_over(unsigned keys, PlatPoint screen, unsigned) {
    store(keys, screen);
    try {
        if (accepting_ && Dessus())
            return effect_of_kind(effect_kind_);
    } catch (...) {
    }
    return PLAT_DROP_NONE;
}

void CDropRecepteur::drag_leave() {
    if (accepting_) {
        accepting_ = false;
        try {
            leave();
        } catch (...) {
        }
    }
    if (data_) {
        PlatDataObject *data = data_;
        data_ = nullptr;
        data->release();
    }
}

// The effect answered is the one the drag showed; leave follows every accepted drop.
unsigned CDropRecepteur::drag_drop(PlatDataObject *data, unsigned keys, PlatPoint screen, unsigned effect) {
    if (data != data_) {
        if (data)
            data->add_ref();
        if (data_)
            data_->release();
        data_ = data;
    }
    store(keys, screen);
    if (accepting_) {
        try {
            Depose();
        } catch (...) {
        }
    }
    drag_leave();
    return effect;
}

// ---- CRecepteurTexture ----------------------------------------------------------------------------

bool CRecepteurTexture::accepts_payload() {
    CXMLDnD payload(data_object());
    CXMLKey shader = payload.key("Qdl-Shader"), billboard = payload.key("Qdl-Billboard");
    for (CXMLElementNode *e = xml_first_element(payload.root()); e; e = xml_next_element(e)) {
        if (!xml_find_element(e, shader) && !xml_find_element(e, billboard))
            return false;
    }
    return true;
}

static const char *text_of(CXMLElementNode *element) {
    CXMLDataNode *data = xml_data(element);
    return data ? data->text() : nullptr;
}

static int index_of(CXMLElementNode *element) {
    int index = -1;
    xml_data_scan(xml_data(element), "%d", &index);
    return index;
}

// A web address of an item list goes to the one downloader, made on first need for this
// receiver; the list is fetched for the receiver of this drop.
static void download_list(CRecepteurTexture *receiver, const char *address) {
    if (!shader_downloader)
        shader_downloader = new CShaderDownloader(receiver);
    shader_downloader->addList(address, receiver);
}

// A "Shader" element: its text is the file URL of an item list, or its "URL" child's "complete"
// attribute is, or is the list's address on a server.
static void queue_shader(CRecepteurTexture *receiver, CXMLDnD &payload, CXMLElementNode *shader) {
    if (const char *url = text_of(shader)) {
        drop_queue_add_file(receiver, file_url_to_path(url).c_str());
        return;
    }
    CXMLAttribute *complete =
        xml_find_attribute(xml_find_element(shader, payload.key("URL")), payload.key("complete"));
    if (!complete || !complete->value())
        return;
    std::string path;
    try {
        path = file_url_to_path(complete->value());
    } catch (const std::invalid_argument &) {
        download_list(receiver, complete->value());
        return;
    }
    drop_queue_add_file(receiver, path.c_str());
}

static const char *name_of(CXMLDnD &payload, CXMLElementNode *shader) {
    CXMLAttribute *name = xml_find_attribute(shader, payload.key("Name"));
    return name ? name->value() : nullptr;
}

// Each "Item" in order, by the first kind it holds (an element of that kind without a text adds
// nothing); a bad index ends the walk, and what was queued before it stays queued.
void CRecepteurTexture::Depose() {
    CXMLDnD payload(data_object());
    CXMLKey shader_key = payload.key("Qdl-Shader"), sdr_key = payload.key("Shader"),
            billboard_key = payload.key("Qdl-Billboard");
    for (CXMLElementNode *item = payload.item(0); item; item = xml_next_element_named(item)) {
        CXMLElementNode *e = nullptr;
        if ((e = xml_find_element(item, shader_key))) {
            if (text_of(e))
                drop_queue_add_index(this, index_of(e), name_of(payload, e));
        } else if ((e = xml_find_element(item, sdr_key))) {
            queue_shader(this, payload, e);
        } else if ((e = xml_find_element(item, billboard_key))) {
            if (text_of(e))
                drop_queue_add_index(this, index_of(e));
        } else if ((e = xml_find_element(item, payload.file_key())) && text_of(e)) {
            drop_queue_add_file(this, file_url_to_path(text_of(e)).c_str());
        }
    }
}

// ---- The queue ------------------------------------------------------------------------------------

static char *copy_text(const char *text) {
    if (!text)
        return nullptr;
    char *copy = static_cast<char *>(std::malloc(std::strlen(text) + 1));
    if (!copy)
        throw std::bad_alloc();
    std::strcpy(copy, text);
    return copy;
}

static void queue_record(CRecepteurTexture *receiver, const char *path, int index, const char *name) {
    if (!receiver)
        return;
    auto *record = new DroppedItem();
    record->receiver = receiver;
    record->index = path ? -1 : index;
    record->path = nullptr;
    record->name = nullptr;
    try {
        record->path = copy_text(path);
        record->name = path ? nullptr : copy_text(name);
    } catch (...) {
        std::free(record->path);
        delete record;
        throw;
    }
    receiver->add_ref();
    tlist_append(drop_queue.head, record);
    drop_queue_arm();
}

void drop_queue_add_file(CRecepteurTexture *receiver, const char *path) {
    if (path)
        queue_record(receiver, path, -1, nullptr);
}

void drop_queue_add_index(CRecepteurTexture *receiver, int index, const char *name) {
    queue_record(receiver, nullptr, index, name);
}

// Whether the slot the queue armed still waits with the queue's callback (the timer table may
// have been cleared since).
static bool timer_armed() {
    if (drop_queue.timer < 0)
        return false;
    const TimerCallback &slot = timer_slot(drop_queue.timer).callback;
    TimerCallback mine = callback_plain(drop_queue_run);
    return slot.object == nullptr && slot.invoke == mine.invoke &&
           std::memcmp(slot.function.bytes, mine.function.bytes, sizeof mine.function.bytes) == 0;
}

// One timer at a time, so that each pass applies at most one record.
void drop_queue_arm() {
    if (!drop_queue.head.first || timer_armed())
        return;
    drop_queue.timer = timer_start(callback_plain(drop_queue_run), 0, 1);
}

// While a record is being applied (its application pumps), the pass does nothing: the
// application arms the timer again when it ends.
void drop_queue_run() {
    drop_queue.timer = -1; // the one-shot slot was freed before this call
    if (drop_queue.applying || !drop_queue.head.first)
        return;
    drop_queue_apply(static_cast<DroppedItem *>(drop_queue.head.first));
}

static void free_record(DroppedItem *record) {
    CRecepteurTexture *receiver = record->receiver;
    std::free(record->path);
    std::free(record->name);
    delete record;
    receiver->release();
}

// An index comes from the payload, and a drop from another program may carry any number: it must
// name an item of the current family, and a shader's file name must be that item's (else the item
// of that name is taken). False when no item fits.
static bool index_fits(DroppedItem *record) {
    int family = family_current(), count = family_item_count(family);
    if (record->index < 0 || record->index >= count)
        return false;
    const char *file = item_file(family, record->index);
    if (!record->name || (file && strcasecmp(file, record->name) == 0))
        return true;
    for (int i = 0; i < count; ++i) {
        if (const char *other = item_file(family, i); other && strcasecmp(other, record->name) == 0) {
            record->index = i;
            return true;
        }
    }
    return false;
}

static void apply_record(DroppedItem *record) {
    try {
        if (record->path)
            record->receiver->apply_file(record->path);
        else if (index_fits(record))
            record->receiver->apply_index(record->index);
        else
            ui_beep();
    } catch (...) {
    }
}

void drop_queue_apply(DroppedItem *record) {
    if (!record)
        return;
    drop_queue.applying = true;
    tlist_unlink(drop_queue.head, record);
    if (record->receiver->registered())
        apply_record(record);
    drop_queue.applying = false;
    drop_queue_arm();
    free_record(record);
}

int drop_queue_count() {
    int n = 0;
    for (TListable *m = drop_queue.head.first; m; m = m->next())
        n++;
    return n;
}

bool drop_queue_applying() { return drop_queue.applying; }

DroppedItem *drop_queue_first() { return static_cast<DroppedItem *>(drop_queue.head.first); }

void drop_queue_clear() {
    while (DroppedItem *record = drop_queue_first()) {
        tlist_unlink(drop_queue.head, record);
        free_record(record);
    }
    if (timer_armed())
        timer_stop(drop_queue.timer);
    drop_queue.timer = -1;
    drop_queue.applying = false;
}

} // namespace Quenor
