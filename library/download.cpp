// The shader downloader (see download.h). State: the one downloader.
#include "library/download.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <strings.h>
#include <system_error>

#include "app/status.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/paths.h"
#include "library/name_files.h"
#include "library/url_reader.h"

CShaderDownloader *shader_downloader = nullptr;

namespace {

namespace fs = std::filesystem;

constexpr int text_download_refused = 1070; // "%s" the address
constexpr const char *marker_name = "dl.xml";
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
        if (name != marker_name)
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
    if (FILE *f = std::fopen(path_join(root, marker_name).c_str(), "w"))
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

CShaderDownloader::CShaderDownloader(Quenor::CRecepteurTexture *receiver) : receiver_(receiver) {
    url_reader_global_init(); // on the user-interface thread, before any transfer
    if (receiver_)
        receiver_->add_ref();
}

CShaderDownloader::~CShaderDownloader() {
    for (ListRecord &list : lists_)
        list.receiver->release();
    if (receiver_)
        receiver_->release();
}

void CShaderDownloader::addList(const char *address, Quenor::CRecepteurTexture *receiver) {
    if (!address || !receiver)
        return;
    if (!download_address_acceptable(address)) {
        show_refusal(address);
        return;
    }
    lists_.push_back({address, receiver});
    receiver->add_ref();
}

void shader_downloader_shutdown() {
    delete shader_downloader;
    shader_downloader = nullptr;
    url_reader_global_cleanup();
}
