// The document's text converter (see qdl_text_converter.h). State: the two transcoders. A log
// line carries the input as an argument, never as the format.
#include "scene/qdl_text_converter.h"

#include <cstring>
#include <exception>

#include "core/errors.h"
#include "core/paths.h"

namespace {

// The transcoders throw on null, so null input reaches the failure branches, where "%s", strrchr
// and path_join need a real string.
const char *or_empty(const char *text) { return text ? text : ""; }

// The fallback of the text conversions: the input's ASCII bytes, in order.
std::string ascii_only(const char *input) {
    std::string out;
    // Every byte of a multi-byte UTF-8 character is 0x80 or above, so such a character goes whole:
    // the bytes 61 C3 A9 62 leave "ab". The cast matters where char is signed, since a negative
    // byte would pass the test.
    for (const char *p = or_empty(input); *p; ++p)
        if ((unsigned char)*p < 0x80)
            out += *p;
    return out;
}

constexpr const char *empty_url = "file:///";

} // namespace

std::string QdlTextConverter::qdl_to_system(const char *input) const {
    try {
        return text.fromUtf8(input);
    } catch (const std::exception &) {
        error_log_printf("Can't convert from unicode '%s'", or_empty(input));
        return ascii_only(input);
    }
}

std::string QdlTextConverter::qdl_to_unicode(const char *input) const {
    try {
        return text.toUtf8(input);
    } catch (const std::exception &) {
        error_log_printf("Can't convert to unicode '%s'", or_empty(input));
        return ascii_only(input);
    }
}

std::string QdlTextConverter::qdl_to_path(const char *input) const {
    try {
        return url.urlToPath(input);
    } catch (const std::exception &) {
        error_log_printf("Can't convert to path '%s'", or_empty(input));
        // The part after the last "/" is not URL-decoded: qdl_to_system only checks and copies it,
        // so a "%20" in it stays as three characters. Input without a "/" is used whole.
        const char *slash = std::strrchr(or_empty(input), '/');
        const char *last = slash ? slash + 1 : or_empty(input);
        return last[0] ? qdl_to_system(last) : std::string();
    }
}

std::string QdlTextConverter::qdl_to_url(const char *input) const {
    try {
        return url.pathToUrl(input);
    } catch (const std::exception &) {
        error_log_printf("Can't convert to url '%s'", or_empty(input));
    }
    // Second try with the file name alone. It is relative, so pathToUrl joins it to the current
    // folder: the result names a file there, not in the folder that was asked for.
    try {
        return url.pathToUrl(path_file_name(or_empty(input)));
    } catch (const std::exception &) {
        return empty_url;
    }
}

std::string QdlTextConverter::qdl_url_of(const char *folder, const char *name) const {
    try {
        return url.pathToUrl(path_join(or_empty(folder), or_empty(name)).c_str());
    } catch (const std::exception &) {
        error_log_printf("Can't convert to url '%s' '%s'", or_empty(folder), or_empty(name));
        return empty_url;
    }
}

// A part that does not fit whole is a failure: cutting it would name another file.
void QdlTextConverter::qdl_split_path(const char *input, char *folder_out, char *name_out) const {
    if (folder_out)
        folder_out[0] = '\0';
    if (name_out)
        name_out[0] = '\0';
    try {
        std::string path = url.urlToPath(input);
        std::string folder = path_folder(path);
        const char *name = path_file_name(path);
        std::size_t name_len = std::strlen(name);
        // A part of 255 bytes fits with its terminator, one of 256 throws into the catch below.
        // Both lengths are tested before either copy, so a caller never gets a folder without its
        // name.
        if (folder.size() >= (std::size_t)qdl_split_bytes || name_len >= (std::size_t)qdl_split_bytes)
            throw std::length_error("path part too long");
        if (folder_out)
            std::memcpy(folder_out, folder.c_str(), folder.size() + 1);
        if (name_out)
            std::memcpy(name_out, name, name_len + 1);
    } catch (const std::exception &) {
        error_log_printf("Can't convert to path & name '%s'", or_empty(input));
        if (folder_out)
            folder_out[0] = '\0';
        if (name_out)
            name_out[0] = '\0';
    }
}
