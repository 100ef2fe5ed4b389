// The shader downloader (see download.h). State: the one downloader.
#include "library/download.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/callback.h"
#include "app/status.h"
#include "app/timers.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/paths.h"
#include "core/threads.h"
#include "library/name_files.h"
#include "library/shaderlib.h"
#include "library/url_reader.h"
#include "platform/disk.h"
#include "platform/display.h"

CShaderDownloader *shader_downloader = nullptr;

namespace {

namespace fs = std::filesystem;

constexpr int text_download_refused = 1070; // "%s" the address
constexpr const char *list_marker = "#shader files";
constexpr const char *schemes[] = {"http://", "https://"};

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One decoding pass; false for a "%" without two hex digits or an encoded zero byte.
bool percent_decode(const std::string &in, std::string *out) {
    out->clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out->push_back(in[i]);
            continue;
        }
        int high = i + 2 < in.size() ? hex_digit(in[i + 1]) : -1, low = high >= 0 ? hex_digit(in[i + 2]) : -1;
        if (low < 0 || (high == 0 && low == 0))
            return false;
        out->push_back((char)(high * 16 + low));
        i += 2;
    }
    return true;
}

// The scheme's length when address begins with http:// or https:// (any letter case), else 0.
std::size_t scheme_length(const char *address) {
    for (const char *s : schemes) {
        std::size_t n = std::char_traits<char>::length(s);
        if (strncasecmp(address, s, n) == 0)
            return n;
    }
    return 0;
}

void show_refusal(const char *address) {
    msg_format(text_download_refused, address);
    error_log_printf("%s", msg_buffer);
    status_show_pending(1, 1, 1);
}

// Looks for the marker file below a folder, depth levels below the root.
class MarkerSearch : public CRepertoire {
  public:
    MarkerSearch(std::string *found, int depth) : found_(found), depth_(depth) {}
    bool onDirectory(const std::string &folder, const std::string &name) override {
        if (depth_ >= download_walk_depth_max)
            return true;
        MarkerSearch below(found_, depth_ + 1);
        try {
            return below.walk(path_join(folder, name.c_str()));
        } catch (const std::runtime_error &) {
            return true; // a folder that cannot be read is passed over
        }
    }
    bool onFile(const std::string &folder, const std::string &name) override {
        if (name != download_marker_name)
            return true;
        *found_ = folder;
        return false;
    }

  private:
    std::string *found_;
    int depth_;
};

} // namespace

// ---- names and addresses ------------------------------------------------------------------------

std::string download_local_name(const std::string &encoded) {
    std::string name;
    if (!percent_decode(encoded, &name) || name.empty() || name.size() > download_name_bytes_max || name[0] == '.')
        return "";
    if (name.find_first_of("/\\") != std::string::npos || !library_name_is_plain(name.c_str()))
        return "";
    return name;
}

std::string download_name_in_address(const std::string &name) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            out.push_back((char)c);
            continue;
        }
        out.push_back('%');
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

bool download_address_acceptable(const char *address) {
    if (!address)
        return false;
    std::size_t start = scheme_length(address);
    if (!start)
        return false;
    std::string text = address;
    if (text.find_first_of("?#") != std::string::npos)
        return false;
    std::size_t host_end = text.find('/', start);
    if (host_end == std::string::npos || host_end == start)
        return false;
    if (text.substr(start, host_end - start).find('@') != std::string::npos)
        return false; // a user name or password
    return !download_local_name(text.substr(text.rfind('/') + 1)).empty();
}

// ---- the folder walker --------------------------------------------------------------------------

bool CRepertoire::onDirectory(const std::string &, const std::string &) { return true; }
bool CRepertoire::onFile(const std::string &, const std::string &) { return true; }

bool CRepertoire::walk(const std::string &folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec)
        throw std::runtime_error("FindFirstFile fail");
    std::vector<std::pair<std::string, bool>> entries; // name, a real folder (not a link)
    for (; it != end; it.increment(ec)) {
        std::error_code kind;
        fs::file_status st = it->symlink_status(kind);
        entries.emplace_back(it->path().filename().string(), !kind && fs::is_directory(st));
    }
    if (ec)
        throw std::runtime_error("FindNextFile fail");
    std::sort(entries.begin(), entries.end());
    bool go_on = true;
    for (const auto &[name, is_folder] : entries) {
        go_on = is_folder ? onDirectory(folder, name) : onFile(folder, name);
        if (!go_on)
            break;
    }
    return go_on;
}

std::string download_folder_find(const std::string &root) {
    std::string found;
    MarkerSearch search(&found, 0);
    try {
        search.walk(root);
    } catch (const std::runtime_error &) {
        found.clear();
    }
    if (!found.empty())
        return found;
    if (FILE *f = std::fopen(path_join(root, download_marker_name).c_str(), "w"))
        std::fclose(f); // a failure to make it is ignored: the root serves all the same
    return root;
}

// ---- the list file ------------------------------------------------------------------------------

std::vector<std::string> CShaderDownloader::readShaderList(const std::string &path) {
    std::error_code ec;
    std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size < 1 || size > download_list_bytes_max)
        throw std::runtime_error("readShaderList: the list is empty, too large or cannot be read");
    std::string text((std::size_t)size, '\0');
    FILE *f = std::fopen(path.c_str(), "rb");
    std::size_t got = f ? std::fread(text.data(), 1, text.size(), f) : 0;
    if (f)
        std::fclose(f);
    if (got != text.size())
        throw std::runtime_error("readShaderList: the list cannot be read");
    if (text.find('\0') != std::string::npos)
        throw std::runtime_error("readShaderList: a zero byte in the list");
    std::size_t at = text.find('#');
    while (at != std::string::npos && text.compare(at, std::char_traits<char>::length(list_marker), list_marker) != 0)
        at = text.find('#', at + 1);
    if (at == std::string::npos)
        throw std::runtime_error("readShaderList: no \"#shader files\" marker");
    std::vector<std::string> names;
    for (std::size_t open = text.find('"', at); open != std::string::npos; open = text.find('"', open)) {
        std::size_t close = text.find('"', open + 1);
        if (close == std::string::npos)
            throw std::runtime_error("readShaderList: a quote left open");
        std::string name = text.substr(open + 1, close - open - 1);
        if (download_local_name(name).empty())
            throw std::runtime_error("readShaderList: a name that is not a plain file name");
        names.push_back(name);
        if (names.size() > download_list_names_max)
            throw std::runtime_error("readShaderList: too many names");
        open = close + 1;
    }
    return names;
}

// ---- the downloader -----------------------------------------------------------------------------

namespace {

constexpr int text_download_failed = 1071; // "%s" the address
constexpr int drain_tenths = 1;
constexpr const char *part_infix = ".part-";

bool ends_with_txt(const std::string &address) {
    return address.size() >= 4 && strcasecmp(address.c_str() + address.size() - 4, ".TXT") == 0;
}

void show_failure(const std::string &address) {
    msg_format(text_download_failed, address.c_str());
    error_log_printf("%s", msg_buffer);
    status_show_pending(1, 1, 1);
}

} // namespace

// One list being fetched: its address as dropped, the local copy of the address's tail, the
// receiver of its drop (one reference), the files not done yet, whether one failed, and the
// bytes its files took.
struct listToDownload {
    std::string name, local;
    Quenor::CRecepteurTexture *receiver;
    int pending = 0;
    bool failed = false;
    long long bytes = 0;
};

// A finished list waiting for the user-interface thread.
struct DownloadHandOver {
    std::string name, local;
    Quenor::CRecepteurTexture *receiver;
    bool completed;
};

struct CShaderDownloader::Impl {
    CShaderDownloader *owner;
    std::thread::id ui_thread = std::this_thread::get_id();
    Quenor::outils::task_pool *pool = nullptr;
    mutable std::mutex mutex;
    std::vector<std::unique_ptr<listToDownload>> lists;          // guarded
    std::map<std::string, std::vector<std::string>> in_transfer; // guarded; local path: lists waiting on it
    std::vector<DownloadHandOver> handed;                        // guarded
    int timer = -1;                                              // user-interface thread only

    // The first record of that name, null when none (the mutex is held, as in every operation
    // below that says so).
    listToDownload *find(const std::string &name) {
        for (auto &l : lists)
            if (l->name == name)
                return l.get();
        return nullptr;
    }
    // The first record of that name leaves for the hand-over queue: completed there (queued for
    // its receiver) unless it failed, or forgotten with the status-line error (mutex held).
    void hand_over(const std::string &name, bool completed) {
        for (auto it = lists.begin(); it != lists.end(); ++it) {
            if ((*it)->name != name)
                continue;
            handed.push_back({(*it)->name, (*it)->local, (*it)->receiver, completed && !(*it)->failed});
            lists.erase(it);
            return;
        }
    }
    void finishList(const std::string &name) { hand_over(name, true); }
    void forgetList(const std::string &name) { hand_over(name, false); }
    // One file of the list is done; at 0 the list is finished, or forgotten when one of its
    // files failed (mutex held).
    void fileDone(const std::string &name) {
        listToDownload *l = find(name);
        if (!l || --l->pending != 0)
            return;
        if (l->failed)
            forgetList(name);
        else
            finishList(name);
    }
    void markFailed(const std::string &name) { // mutex held
        if (listToDownload *l = find(name)) {
            l->failed = true;
            fileDone(name);
        }
    }
    // The transfer of a local file ended: every list waiting on it counts it.
    void transfer_ended(const std::string &local, bool ok) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            std::vector<std::string> waiting;
            auto it = in_transfer.find(local);
            if (it != in_transfer.end()) {
                waiting = std::move(it->second);
                in_transfer.erase(it);
            }
            for (const std::string &name : waiting)
                ok ? fileDone(name) : markFailed(name);
        }
        after_change();
    }
    // A list whose own file failed, or that cannot be read, is forgotten at once.
    void forget_now(const std::string &name) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            forgetList(name);
        }
        after_change();
    }
    // On the user-interface thread a completion is handed over at once; from a worker the
    // event wait is woken, and the drain timer hands it over.
    void after_change() {
        if (std::this_thread::get_id() == ui_thread)
            owner->drain();
        else
            plat_wake();
    }
    void push(const std::string &url, const std::string &local, const std::string &list, bool own);
    void process(const std::string &name);
    void downloadFile(const std::string &base, const std::string &name_in_list, const std::string &list);
    void onDownloaded(const std::string &local, const std::string &list, bool own);
    void transfer(const std::string &url, const std::string &local, const std::string &list, bool own);
    void start_timer();
};

// One transfer: the address, its local copy, the list it belongs to and whether it is that
// list's own file. failed is the worker's call when run threw.
class fileToDownload : public Quenor::outils::i_task {
  public:
    fileToDownload(CShaderDownloader::Impl *d, std::string url, std::string local, std::string list, bool own)
        : d_(d), url_(std::move(url)), local_(std::move(local)), list_(std::move(list)), own_(own) {}
    void run() override {
        d_->transfer(url_, local_, list_, own_);
        d_->onDownloaded(local_, list_, own_);
    }
    void failed() override {
        if (own_)
            d_->forget_now(list_);
        else
            d_->transfer_ended(local_, false);
    }

  private:
    CShaderDownloader::Impl *d_;
    std::string url_, local_, list_;
    bool own_;
};

void CShaderDownloader::Impl::push(const std::string &url, const std::string &local, const std::string &list,
                                   bool own) {
    task_list_push(pool, new fileToDownload(this, url, local, list, own));
}

void CShaderDownloader::Impl::start_timer() {
    if (timer < 0)
        timer = timer_start(callback_method(owner, &CShaderDownloader::drain), drain_tenths, 0);
}

// A list's own file is processed when its address ends in ".TXT" (any letter case); a single
// file is fetched and not applied; a file of a list counts for every list waiting on it.
void CShaderDownloader::Impl::onDownloaded(const std::string &local, const std::string &list, bool own) {
    if (!own) {
        transfer_ended(local, true);
        return;
    }
    if (ends_with_txt(list)) {
        process(list);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    forgetList(list);
    handed.back().local.clear(); // forgotten without a message
}

// One file of a list (mutex held): counted at once when present; else it waits on a transfer
// of the same file for another list, or is fetched.
void CShaderDownloader::Impl::downloadFile(const std::string &base, const std::string &name_in_list,
                                           const std::string &list) {
    std::string plain = download_local_name(name_in_list);
    if (!path_is_inside(owner->folder_, plain)) { // never, for a plain name; checked all the same
        markFailed(list);
        return;
    }
    std::string file = path_join(owner->folder_, plain.c_str());
    if (path_exists(file)) {
        fileDone(list);
        return;
    }
    auto [it, first] = in_transfer.try_emplace(file);
    it->second.push_back(list);
    if (first)
        push(base + download_name_in_address(plain), file, list, false);
}

// The list file is present: its names are read and each file goes to downloadFile. A list that
// cannot be read, or names nothing, is forgotten.
void CShaderDownloader::Impl::process(const std::string &name) {
    std::string local, base = name.substr(0, name.rfind('/') + 1);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (listToDownload *l = find(name))
            local = l->local;
    }
    std::vector<std::string> names;
    try {
        names = readShaderList(local);
    } catch (const std::exception &) {
        names.clear();
    }
    if (names.empty()) {
        forget_now(name);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        listToDownload *l = find(name);
        if (!l)
            return;
        l->pending = (int)names.size();
        for (const std::string &n : names)
            downloadFile(base, n, name);
    }
    after_change();
}

// Copies url into local through a temporary file of the download folder, renamed into place
// once whole; an existing file means another transfer got there first, and counts as done.
void CShaderDownloader::Impl::transfer(const std::string &url, const std::string &local, const std::string &list,
                                       bool own) {
    UrlReader reader(url.c_str(), own ? (long long)download_list_bytes_max : download_file_bytes_max);
    long long free_bytes = 0;
    if (reader.size() > 0 && plat_disk_free_bytes(owner->folder_.c_str(), &free_bytes) && reader.size() > free_bytes)
        throw std::runtime_error("download: no room for the file");
    std::string temp = path_join(owner->folder_, ("." + std::string(path_file_name(local)) + part_infix + "XXXXXX").c_str());
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        throw std::runtime_error("download: the file cannot be made");
    try {
        char block[1024];
        for (;;) {
            int n = reader.read(block, sizeof block);
            if (!own) {
                std::lock_guard<std::mutex> lock(mutex);
                listToDownload *l = find(list);
                if (l && (l->bytes += n) > download_list_total_max)
                    throw std::runtime_error("download: the list's files are too large");
            }
            for (int at = 0; at < n;) {
                ssize_t w = ::write(fd, block + at, (std::size_t)(n - at));
                if (w <= 0)
                    throw std::runtime_error("erreur lors du dowload");
                at += (int)w;
            }
            if (n < (int)sizeof block)
                break;
        }
        if (::fsync(fd) != 0)
            throw std::runtime_error("erreur lors du dowload");
        int closed = ::close(fd);
        fd = -1;
        if (closed != 0)
            throw std::runtime_error("erreur lors du dowload");
        if (::link(temp.c_str(), local.c_str()) != 0 && errno != EEXIST)
            throw std::runtime_error("download: the file cannot be put in place");
        ::unlink(temp.c_str());
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
}

CShaderDownloader::CShaderDownloader(Quenor::CRecepteurTexture *receiver)
    : CShaderDownloader(receiver, (dirs_user_folder_known() || shaderlib_default_user_folder())
                                      ? std::string(dirs_folders.user.path)
                                      : std::string()) {}

CShaderDownloader::CShaderDownloader(Quenor::CRecepteurTexture *receiver, const std::string &library_root)
    : receiver_(receiver), folder_(download_folder_find(library_root)), impl_(new Impl) {
    url_reader_global_init(); // on the user-interface thread, before any transfer
    impl_->owner = this;
    task_pool_create(impl_->pool, download_workers);
    if (receiver_)
        receiver_->add_ref();
}

CShaderDownloader::~CShaderDownloader() {
    url_reader_set_stop(true);
    delete impl_->pool; // joins the workers; a running transfer ends at once
    url_reader_set_stop(false);
    timer_stop(impl_->timer);
    for (auto &l : impl_->lists)
        l->receiver->release();
    for (DownloadHandOver &h : impl_->handed)
        h.receiver->release();
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder_, ec)) {
        std::string name = e.path().filename().string();
        if (name[0] == '.' && name.find(part_infix) != std::string::npos)
            fs::remove(e.path(), ec);
    }
    delete impl_;
    if (receiver_)
        receiver_->release();
}

std::vector<CShaderDownloader::ListRecord> CShaderDownloader::lists() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<ListRecord> out;
    for (const auto &l : impl_->lists)
        out.push_back({l->name, l->receiver});
    return out;
}

void CShaderDownloader::addList(const char *address, Quenor::CRecepteurTexture *receiver) {
    if (!address || !receiver)
        return;
    if (!download_address_acceptable(address)) {
        show_refusal(address);
        return;
    }
    std::string name = address, tail = download_local_name(name.substr(name.rfind('/') + 1));
    if (!path_is_inside(folder_, tail)) {
        show_refusal(address);
        return;
    }
    std::string local = path_join(folder_, tail.c_str());
    receiver->add_ref();
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        auto record = std::make_unique<listToDownload>();
        record->name = name;
        record->local = local;
        record->receiver = receiver;
        impl_->lists.push_back(std::move(record));
    }
    impl_->start_timer();
    if (!path_exists(local)) {
        impl_->push(name, local, name, true);
        return;
    }
    if (ends_with_txt(name)) {
        impl_->process(name);
        return;
    }
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->forgetList(name); // a single file present: nothing to fetch or apply
    impl_->handed.back().local.clear();
}

void CShaderDownloader::drain() {
    std::vector<DownloadHandOver> handed;
    bool idle = false;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        handed.swap(impl_->handed);
        idle = impl_->lists.empty();
    }
    for (DownloadHandOver &h : handed) {
        if (h.completed && h.receiver->registered())
            Quenor::drop_queue_add_file(h.receiver, h.local.c_str());
        else if (!h.local.empty())
            show_failure(h.name); // a failed list, or one whose receiver went
        h.receiver->release();
    }
    if (idle && impl_->timer >= 0) {
        timer_stop(impl_->timer);
        impl_->timer = -1;
    }
}

void shader_downloader_shutdown() {
    delete shader_downloader;
    shader_downloader = nullptr;
    url_reader_global_cleanup();
}
