// The page provider and its pools (see pages.h). State: app_swapper, the application's one
// provider (null before module set-up and after shutdown). The provider's counters, cache and
// pool list live in the provider object itself.
#include "core/pages.h"

#include <cassert>
#include <stdexcept>

#include "core/errors.h"
#include "core/paged_array.h"
#include "core/services.h"
#include "platform/heap.h"

// Lends 64 KB blocks to paged arrays through pools linked to a provider. A page is created by
// linking its record into the pool and then filling its buffer; dropping it hands the buffer back
// before the record is unlinked and deleted. Returned blocks fill the provider's cache, which is
// drained before the heap is asked again. Teardown must run from the inside out, pages before
// their pool and pools before their provider, because pools and pages reach their owners through
// raw pointers.
CQdlSwappeur *app_swapper = nullptr;

TListable::~TListable() {
    if (listed()) {
        error_log_append("Listable détruit avant d'être retiré");
        assert(!"a listed member was destroyed");
    }
}

void TListable::check_unlisted() const {
    if (listed()) throw std::logic_error("Listable détruit avant d'être retiré");
}

// The new member becomes the head, so a walk meets the newest first. On an empty list the stored
// link is 0, which marks the last member and still counts as listed.
void tlist_push(TListHead &head, TListable *member) {
    member->link = reinterpret_cast<std::uintptr_t>(head.first);
    head.first = member;
}

void tlist_append(TListHead &head, TListable *member) {
    member->link = 0;
    if (!head.first) {
        head.first = member;
        return;
    }
    TListable *last = head.first;
    while (last->next())
        last = last->next();
    last->link = reinterpret_cast<std::uintptr_t>(member);
}

bool tlist_unlink(TListHead &head, TListable *member) {
    if (!member->listed()) return false;
    if (head.first == member) {
        // The successor must be read before the link is overwritten, since one field serves as
        // both chain and membership mark.
        head.first = member->next();
        member->link = TListable::unlisted;
        return true;
    }
    for (TListable *m = head.first; m; m = m->next()) {
        if (m->next() == member) {
            m->link = member->link;
            member->link = TListable::unlisted;
            return true;
        }
    }
    // The member is linked under another head; its link is left as it was.
    return false;
}

PageBuffer::~PageBuffer() { free_block(); }

void PageBuffer::free_block() {
    plat_heap_free(memory);
    memory = nullptr;
}

void PageBuffer::move_from(PageBuffer &source) {
    // Without this test a move onto itself would free the block and leave the buffer null.
    if (&source == this) return;
    free_block();
    memory = source.memory;
    source.memory = nullptr;
}

// Destroys the pools still listed, then frees the cached pages. A pool's failure is written to
// the error log and the next pool is taken: a destructor never throws.
CSwappeur::~CSwappeur() {
    while (pools.first) {
        auto *pool = static_cast<CFicSwap *>(pools.first);
        try {
            pool->close();
        } catch (const std::exception &e) {
            error_log_append(e.what());
        }
        if (pools.first == pool) {
            // close() always unlinks; this only guards against a corrupt list.
            error_log_append("Impossible de détruire les fichiers swap.");
            tlist_unlink(pools, pool);
        }
        // The pool's destructor unlinks once more, which does nothing for a pool already off the
        // list.
        delete pool;
    }
    for (int i = 0; i < cached; ++i) cache[i].free_block();
    cached = 0;
}

void CSwappeur::set_mode(int new_mode) {
    if (new_mode != 100) mode = new_mode;
}

void CSwappeur::fatal(const char *text) { throw std::runtime_error(text); }

void CSwappeur::memory_full() { fatal("La mémoire est saturée"); }

CQdlSwappeur::~CQdlSwappeur() { status_set_mode(0); }

void CQdlSwappeur::set_mode(int new_mode) {
    CSwappeur::set_mode(new_mode);
    if (new_mode == 1 || new_mode == 2) status_set_mode(new_mode);
}

void CQdlSwappeur::fatal(const char *text) {
    // The callback has to run first, because the base version leaves by throwing.
    if (callback) callback(2);
    CSwappeur::fatal(text);
}

void swapper_create(AppMemoryCallback callback) {
    // A second call keeps the existing provider and its callback; a failed allocation leaves the
    // pointer null.
    if (app_swapper) return;
    app_swapper = new (std::nothrow) CQdlSwappeur(callback);
}

void swapper_destroy() {
    delete app_swapper;
    app_swapper = nullptr;
}

void swapper_get_page(CSwappeur *provider, PageBuffer &buffer) {
    if (provider->cached > 0) {
        // The count drops first because it is also the next free slot: with 3 cached, slot 2 is
        // handed out and becomes the next to refill.
        provider->cached--;
        buffer.move_from(provider->cache[provider->cached]);
        return;
    }
    for (;;) {
        auto *memory = (unsigned char *)plat_heap_alloc(page_bytes);
        if (memory) {
            buffer.free_block();
            buffer.memory = memory;
            return;
        }
        // Both provider classes throw here, so the loop goes round again only for an override that
        // returns.
        provider->memory_full();
    }
}

void swapper_release_page(CSwappeur *provider, PageBuffer &buffer) {
    if (!buffer.memory) return;
    if (provider->cached < page_cache_slots) {
        provider->cache[provider->cached].move_from(buffer);
        provider->cached++;
    } else {
        buffer.free_block();
    }
}

long long swapper_spare_bytes() {
    if (!app_swapper) return 0;
    return (long long)(app_swapper->pages_b - app_swapper->pages_a) * page_bytes;
}

void swapper_add_pool(CSwappeur *provider, CFicSwap *pool) { tlist_push(provider->pools, pool); }

void swapper_remove_pool(CSwappeur *provider, CFicSwap *pool) { tlist_unlink(provider->pools, pool); }

CFicSwap::CFicSwap(CSwappeur *owner, const char *name) : provider(owner) {
    (void)name;
    swapper_add_pool(provider, this);
}

void CFicSwap::close() {
    // Unlinking comes before the test, so a pool that fails it is already off the provider's list.
    swapper_remove_pool(provider, this);
    if (pages.first) throw std::runtime_error("CFicSwap détruit ayant encore des pages");
}

CFicSwap::~CFicSwap() {
    swapper_remove_pool(provider, this);
    if (pages.first) {
        // The arrays that own these pages still point at them, so they are left alone.
        error_log_append("CFicSwap détruit ayant encore des pages");
        assert(!"a pool was destroyed while it still owned pages");
    }
}

SwapPage *swap_page_create(PagedArray *owner, int index) {
    auto *page = new SwapPage;
    page->index = index;
    page->owner = owner;
    page->pool = owner->pool;
    tlist_push(page->pool->pages, page);
    try {
        swapper_get_page(page->pool->provider, page->buffer);
    } catch (...) {
        // The page was listed before its buffer was requested, so it must leave the list before
        // deletion; otherwise the pool would keep a dangling pointer.
        tlist_unlink(page->pool->pages, page);
        delete page;
        throw;
    }
    page->pool->provider->pages_a++;
    page->pool->provider->pages_b++;
    return page;
}

void swap_page_drop(SwapPage *page) {
    // Handing the buffer over leaves it null, so deleting the page later frees no block.
    swapper_release_page(page->pool->provider, page->buffer);
    tlist_unlink(page->pool->pages, page);
    page->check_unlisted();
    delete page;
}
