// The preference store and the language list (see pref_manager.h). No module state: a store
// object keeps only its folder.
#include "app/pref_manager.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/shell_services.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/scanner.h"
#include "core/strings.h"

// Keeps each preference in a small file of its own, named after the value and holding a type tag
// followed by the text, for example "<integer>42". The constructor settles and creates the folder,
// and the typed setters and getters then go through write_value and read_value, which add and
// check the tag; failures are thrown. The second half builds the language list by reading the
// header of each message file through the shared scanner. It also turns the system locale into a
// language name and a language number into a two-letter code.
constexpr std::size_t pref_read_limit = 65536; // bytes of a value read back

namespace tessarine {

std::string pref_store_folder(const char *application_tag) {
    // A relative XDG folder is ignored, as the desktop's rules say: the program moves its current
    // folder, so a relative one would put the preferences into whatever folder is current.
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char *home = std::getenv("HOME");
        // With HOME unset or empty, the preferences go under /tmp/.config.
        base = std::string(home && home[0] ? home : "/tmp") + "/.config";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/" + application_tag;
}

// A value name is a plain word, so that it names a file of the store's own folder.
static bool pref_name_ok(const char *name) {
    if (!name || !name[0])
        return false;
    for (const char *p = name; *p; ++p) {
        char c = *p;
        // Dots and slashes are refused, so a name such as "../x" can't lead out of the folder.
        // Plain ranges keep the test independent of the locale.
        bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!word)
            return false;
    }
    return true;
}

static bool make_folders(const std::string &folder) {
    // Each slash after the first character, and the end of the string, closes one prefix to
    // create: "/a/b" gives "/a", then "/a/b". The mode 0700 applies only to folders made here.
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/')
            continue;
        std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    // EEXIST is also what mkdir reports for a plain file of that name, hence the folder test.
    // Write permission isn't tested, so a read-only store still opens and fails only when a value
    // is written.
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(folder.c_str(), X_OK) == 0;
}

pref_manager::pref_manager(const char *application_tag) {
    if (!application_tag || !application_tag[0])
        throw std::exception();
    folder_ = pref_store_folder(application_tag);
    if (!make_folders(folder_))
        throw std::runtime_error("can't open ApplTag key");
}

void pref_manager::write_value(const char *name, const char *tag, const char *text) {
    if (!pref_name_ok(name)) {
        error_log_printf("pref_manager: refused the value name \"%s\"", name ? name : "(null)");
        throw std::exception();
    }
    std::string path = folder_ + "/" + name;
    // A null text is stored as an empty value. The tag is part of the compared bytes, so a change
    // of type alone also causes a write.
    std::string data = std::string(tag) + (text ? text : "");
    if (holds(path, data))
        return; // unchanged: nothing to write, and no sync to wait for
    AtomicFile file;
    bool ok = file_atomic_begin(file, path.c_str()) != nullptr;
    // A short write is noted in the file object instead of thrown at once, so that
    // file_atomic_commit still runs and learns of it.
    if (ok && std::fwrite(data.data(), 1, data.size(), file.fp) != data.size())
        file.failed = true;
    if (!ok || !file_atomic_commit(file)) {
        error_log_printf("pref_manager: cannot write the preference %s in %s", name, folder_.c_str());
        throw std::exception();
    }
}

// True when the file holds exactly these bytes.
bool pref_manager::holds(const std::string &path, const std::string &data) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    // The extra byte exposes a longer file: for "<integer>42" up to 12 bytes are requested, so a
    // file holding "<integer>421" yields 12 instead of 11 and doesn't match.
    std::string old(data.size() + 1, '\0');
    std::size_t n = std::fread(old.data(), 1, old.size(), f);
    std::fclose(f);
    return n == data.size() && old.compare(0, n, data) == 0;
}

void pref_manager::set_string(const char *name, const char *text) { write_value(name, "<string>", text); }

void pref_manager::set_integer(const char *name, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    write_value(name, "<integer>", text);
}

// A refused name, a file that can't be opened and a read error all raise the "non_trouvees"
// exception, while a wrong tag raises runtime_error, so a caller can tell an absent value from one
// of another type.
std::string pref_manager::read_value(const char *name, const char *tag) const {
    if (!pref_name_ok(name))
        throw exception_preferences_non_trouvees();
    std::string path = folder_ + "/" + name;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw exception_preferences_non_trouvees();
    // The limit includes the tag; bytes beyond it are silently left out of the value.
    std::string text(pref_read_limit, '\0');
    std::size_t n = std::fread(text.data(), 1, text.size(), f);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        throw exception_preferences_non_trouvees();
    text.resize(n);
    std::size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
    // The first '>' ends the tag and later ones belong to the value: "<string>a>b" gives "a>b".
    // The whole tag must match, so reading "<integer>5" as a string throws.
    std::size_t close = text.find('>');
    if (close == std::string::npos || text.compare(0, close + 1, tag) != 0)
        throw std::runtime_error("Unexpected value type");
    return text.substr(close + 1);
}

std::string pref_manager::get_string(const char *name) const { return read_value(name, "<string>"); }

int pref_manager::get_integer(const char *name) const {
    std::string text = read_value(name, "<integer>");
    // Text without a leading number gives 0, and "12ab" gives 12. The wider type lets "3000000000"
    // be seen as too large and held at INT_MAX instead of wrapping.
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return (int)v;
}

} // namespace tessarine

// ---- The language list ------------------------------------------------------------------------

// Reads one header: the name line, the tag, then up to five font lines.
static LanguageRecord language_read_header(int number) {
    LanguageRecord record;
    record.number = number;
    char line[256];
    scan_read_line(line, (int)sizeof line - 1);
    int quotes = 0;
    // Stops at the second quote, drops the quotes and control characters, and keeps bytes above
    // 127 so that UTF-8 names survive. Text before the first quote is kept too: the line ab "cd"
    // ef gives "ab cd".
    for (const char *p = line; *p && quotes < 2; ++p) {
        unsigned char c = (unsigned char)*p;
        if (c == '"')
            ++quotes;
        else if (c >= 32 && c != 127)
            record.name += (char)c;
    }
    record.tag = scan_read_int();
    if (record.tag < 1)
        throw std::exception();
    char token[256];
    scan_read_token(token, sizeof token);
    while (str_compare_nocase(token, "font:") == 0 && (int)record.fonts.size() < language_max_fonts) {
        LanguageFont font;
        scan_read_token(token, sizeof token);
        font.font_name = token;
        scan_read_token(token, sizeof token);
        font.face_name = token;
        font.kind = scan_read_int();
        font.height = scan_read_int();
        font.width = scan_read_int();
        record.fonts.push_back(font);
        // Emptied so that a read that stores nothing can't leave this font's face name to be
        // tested as the next keyword.
        token[0] = '\0';
        scan_read_token(token, sizeof token);
    }
    return record;
}

// Languages whose file is absent are skipped, so a position in the list is not a language number:
// with files 0 and 2 only, list[1].number is 2. A header that throws ends the whole build, and no
// partial list is returned.
std::vector<LanguageRecord> language_list_build() {
    std::vector<LanguageRecord> list;
    for (int i = 0; i < language_max_count; ++i) {
        std::string path = path_mes(i);
        if (path.empty() || !scan_open(path.c_str()))
            continue;
        // A header may be all that a file holds; its end is no error here.
        scan_set_end_allowed(1);
        // The scanner is shared, so it has to be closed and its end setting restored before the
        // exception goes on to the caller.
        try {
            list.push_back(language_read_header(i));
        } catch (...) {
            scan_set_end_allowed(0);
            scan_close();
            throw;
        }
        scan_set_end_allowed(0);
        scan_close();
    }
    return list;
}

struct LanguageNameRow {
    const char *code;
    const char *name;
};
constexpr LanguageNameRow system_language_names[] = {
    {"bg", "Bulgarian"}, {"zh", "Chinese Simp."}, {"cs", "Czech"},  {"de", "Deutch"},     {"en", "English"},
    {"es", "Spanish"},   {"fr", "Français"},      {"hu", "Magyar"}, {"it", "Italiano"},   {"ja", "Japanese"},
    {"ko", "Korean"},    {"nl", "Nederlands"},    {"pl", "Polski"}, {"pt", "Portuguese"}, {"ru", "Russian"},
};

const char *system_language_name() {
    const char *locale = nullptr;
    // The first variable that is set and not empty decides, even if its language is unknown:
    // LC_ALL=C with LANG=fr_FR gives "English".
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *v = std::getenv(variable);
        if (v && v[0]) {
            locale = v;
            break;
        }
    }
    if (!locale)
        return "English";
    // Cuts off territory, encoding and modifier: "pt_BR.UTF-8" becomes "pt". The comparison below
    // is exact and case-sensitive.
    std::size_t n = std::strcspn(locale, "_.@");
    std::string language(locale, n);
    for (const LanguageNameRow &row : system_language_names)
        if (language == row.code)
            return row.name;
    return "English";
}

// Index = language number.
constexpr const char *language_codes[language_max_count] = {
    "fr", "en", "de", "it", "ja", "hu", "cs", "el",    "es",    "pl",
    "ru", "ko", "zh", "zh", "pt", "no", "bg", nullptr, nullptr, nullptr,
};

int language_code(int index) {
    // A number out of range or without a code gives 0, a value no pair of letters can produce.
    if (index < 0 || index >= language_max_count || !language_codes[index])
        return 0;
    const char *code = language_codes[index];
    // The first letter goes into the high byte: "fr" is 0x66 and 0x72, giving 0x6672. Numbers 12
    // and 13 share "zh", so a code can't be turned back into a single language number.
    return ((unsigned char)code[0] << 8) | (unsigned char)code[1];
}
