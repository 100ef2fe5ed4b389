// The preference store and the list of interface languages. A store of tag T is the folder
// $XDG_CONFIG_HOME/T (or ~/.config/T), one file a value, named after the value and holding its
// type tag followed by its text ("<integer>12", no terminator). Writes go through a temporary
// file renamed over the old one, so a value is either the old or the new one (a value that is
// unchanged is not written again); every failed write
// is logged and raised. Value names are plain words ([A-Za-z0-9_]+), so no name leaves the folder,
// and what is read back is bounded. The language list is read from the headers of the message
// files "%d.mes". No state beyond the store objects. Called by the application preferences
// (prefs.h), the only user of the store, and by the shader library (language_code).
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace tessarine {

class pref_manager {
  public:
    // A value that cannot be read (missing, unreadable, or a name that is no plain word).
    class exception_preferences_non_trouvees : public std::exception {
      public:
        const char *what() const noexcept override { return "preference not found"; }
    };

    // Opens the store of the tag, creating its folder when missing. A null or empty tag raises a
    // plain std::exception; a folder that cannot be created or entered raises std::runtime_error
    // "can't open ApplTag key".
    explicit pref_manager(const char *application_tag);
    ~pref_manager() = default;
    pref_manager(const pref_manager &) = delete;
    pref_manager &operator=(const pref_manager &) = delete;

    // Write a value with its tag; any failure logs a line and raises a plain std::exception.
    void set_string(const char *name, const char *text);
    void set_integer(const char *name, int value);

    // Read a value: exception_preferences_non_trouvees when it cannot be read, std::runtime_error
    // "Unexpected value type" when its head is not the expected tag. At most 64 KB are read, up
    // to the first zero byte. get_integer converts as a C decimal (no number gives 0).
    std::string get_string(const char *name) const;
    int get_integer(const char *name) const;

    const std::string &folder() const { return folder_; }

  private:
    void write_value(const char *name, const char *tag, const char *text);
    static bool holds(const std::string &path, const std::string &data);
    std::string read_value(const char *name, const char *tag) const;

    std::string folder_; // without a trailing "/"
};

// The folder of the store of that tag: $XDG_CONFIG_HOME/tag, or $HOME/.config/tag when the
// variable is unset or empty.
std::string pref_store_folder(const char *application_tag);

} // namespace tessarine

// The application's store tag.
constexpr const char *app_preferences_tag = "tessarine";

// One font of a language header: the arguments of font_set_by_name.
struct LanguageFont {
    std::string font_name;
    std::string face_name;
    int kind = 0, height = 0, width = 0;
};

// One interface language: the number of its message files and the header of "%d.mes".
struct LanguageRecord {
    std::string name;
    int number = 0;
    std::vector<LanguageFont> fonts;
    int tag = 1;
};

constexpr int language_max_count = 20; // message files 0 to 19
constexpr int language_max_fonts = 5;  // "font:" lines read from a header

// The languages whose message file opens, in number order. A header tag below 1 raises a plain
// std::exception (it ends the preferences load).
std::vector<LanguageRecord> language_list_build();

// The default language name from LC_ALL, LC_MESSAGES or LANG (the first that is set and not
// empty): its language part mapped to the names of the message files; "English" otherwise.
const char *system_language_name();

// The two-letter code of a language number, first letter in the high byte; 0 outside 0 to 19 or
// for a number without a code.
int language_code(int index);
