// The transcoders (see qdl_transcoder.h). No state. The original converted through wide
// characters between two code pages; with UTF-8 on both sides only the validity check and the
// bounded copy remain.
#include "scene/qdl_transcoder.h"

#include <cstring>

#include "core/paths.h"
#include "core/utf8.h"

// Checks the text and copies it through a bounded array of its length and a terminator.
std::string CQdlUtf8Transcoder::copy_checked(const char *text, const char *failure) {
    std::size_t n = std::strlen(text);
    if (!utf8_valid(text, n) || n >= 0xFFFFFFFFu)
        throw std::runtime_error(failure);
    TQdlStackArray<char> bytes((unsigned)n + 1);
    for (unsigned i = 0; i < n; ++i)
        bytes[i] = text[i];
    bytes[(unsigned)n] = '\0';
    return std::string(&bytes[0], n);
}

std::string CQdlUtf8Transcoder::toUtf8(const char *text) const {
    if (!text)
        throw std::invalid_argument("CQdlUtf8Transcoder: inOS is NULL");
    if (!text[0])
        return std::string();
    return copy_checked(text, "CQdlUtf8Transcoder: Can't translate to unicode");
}

std::string CQdlUtf8Transcoder::fromUtf8(const char *text) const {
    if (!text)
        throw std::invalid_argument("CQdlUtf8Transcoder: inUtf8 is NULL");
    if (!text[0])
        return std::string();
    return copy_checked(text, "CQdlUtf8Transcoder: Can't translate to OS");
}

std::string CQdlUrlTranscoder::pathToUrl(const char *path) const {
    if (!path)
        throw std::invalid_argument("CQdlUrlTranscoder: path is NULL");
    // An empty path names no file: its URL is the bare "file:///".
    std::string absolute =
        path[0] == '/' || !path[0] ? std::string(path) : path_join(path_current_folder(), path);
    return toUtf8(path_to_file_url(absolute).c_str());
}

std::string CQdlUrlTranscoder::urlToPath(const char *url) const {
    std::string text = fromUtf8(url);
    return file_url_to_path(text.c_str());
}
