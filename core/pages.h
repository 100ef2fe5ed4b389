// The page provider and its page pools. Large collections of small fixed-size records live in
// pages of 64 KB; the one provider of the application hands pages out and takes them back,
// keeps up to 8 free pages cached, owns the named pools, and is where a page shortage turns
// into the application's out-of-memory road. Each pool owns the pages of the paged arrays built
// on it (paged_array.h). Main thread only.
#pragma once

#include <cstdint>
#include <mutex>

constexpr int page_bytes = 65536;
constexpr int page_cache_slots = 8;

// Membership of an intrusive singly linked list: the link is the next member (null after the
// last), or "unlisted" while the member is in no list.
struct TListable {
    static constexpr std::uintptr_t unlisted = ~std::uintptr_t(0);
    std::uintptr_t link = unlisted;

    TListable() = default;
    TListable(const TListable &) = delete;
    TListable &operator=(const TListable &) = delete;
    // Never throws: a member destroyed while listed is written to the error log.
    ~TListable();

    bool listed() const { return link != unlisted; }
    TListable *next() const { return listed() ? reinterpret_cast<TListable *>(link) : nullptr; }
    // Throws logic_error "Listable détruit avant d'être retiré" while the member is listed;
    // owners call it before destroying a member.
    void check_unlisted() const;
};

// The head of a list: {first member, lock}. Pools and pages never take the lock; the XML tree's
// lists do.
struct TListHead {
    TListable *first = nullptr;
    std::mutex lock;
};

void tlist_push(TListHead &head, TListable *member);
void tlist_append(TListHead &head, TListable *member); // at the end: the list keeps its order
bool tlist_unlink(TListHead &head, TListable *member); // false when it was not listed there

// Owner of one block of exactly 65536 bytes from the C heap, or null.
struct PageBuffer {
    unsigned char *memory = nullptr;

    PageBuffer() = default;
    PageBuffer(const PageBuffer &) = delete;
    PageBuffer &operator=(const PageBuffer &) = delete;
    ~PageBuffer();
    // Frees this buffer's old block, takes the source's block, leaves the source null.
    void move_from(PageBuffer &source);
    void free_block();
};

class CFicSwap;

// The page provider.
class CSwappeur {
  public:
    TListHead pools;
    int pages_a = 0; // both counters rise for every page handed out; nothing lowers them
    int pages_b = 0;
    int cached = 0;
    PageBuffer cache[page_cache_slots];
    int mode = 0;

    CSwappeur() = default;
    CSwappeur(const CSwappeur &) = delete;
    CSwappeur &operator=(const CSwappeur &) = delete;
    virtual ~CSwappeur();
    virtual void set_mode(int new_mode);              // 100 is ignored
    virtual void fatal(const char *text); // throws runtime_error(text)
    virtual void memory_full();           // fatal("La mémoire est saturée")
};

using AppMemoryCallback = int (*)(int event_code);

// The application's provider: adds the memory callback (app_memory_alert).
class CQdlSwappeur : public CSwappeur {
  public:
    AppMemoryCallback callback;

    explicit CQdlSwappeur(AppMemoryCallback memory_callback) : callback(memory_callback) {}
    ~CQdlSwappeur() override;
    void set_mode(int new_mode) override;
    void fatal(const char *text) override;
};

extern CQdlSwappeur *app_swapper;

void swapper_create(AppMemoryCallback callback);
void swapper_destroy();
void swapper_get_page(CSwappeur *provider, PageBuffer &buffer);
void swapper_release_page(CSwappeur *provider, PageBuffer &buffer);
long long swapper_spare_bytes(); // of the application's provider; always 0
void swapper_add_pool(CSwappeur *provider, CFicSwap *pool);
void swapper_remove_pool(CSwappeur *provider, CFicSwap *pool);

struct PagedArray;
struct SwapPage;

// A page pool on a provider. The name given at construction is not kept.
class CFicSwap : public TListable {
  public:
    TListHead pages;
    CSwappeur *provider;

    CFicSwap(CSwappeur *owner, const char *name);
    // Unlinks the pool from its provider and throws runtime_error "CFicSwap détruit ayant encore
    // des pages" when it still owns pages. Owners call it before deleting the pool.
    void close();
    // Never throws: unlinks, and writes a pool that still owns pages to the error log.
    ~CFicSwap();
};

// One page of a paged array.
struct SwapPage : TListable {
    PageBuffer buffer;
    int bytes_used = 0; // offset just past the last record in the page
    int index = 0;      // page index within its array
    PagedArray *owner = nullptr;
    CFicSwap *pool = nullptr;
};

SwapPage *swap_page_create(PagedArray *owner, int index);
// Gives the buffer back to the provider, unlinks the page from its pool and deletes it.
void swap_page_drop(SwapPage *page);
