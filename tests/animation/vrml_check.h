// A structural check of the VRML97 worlds the panorama render writes: a small tokenizer, not a
// browser. It checks the header line, balanced braces and brackets, names defined once and
// before use, every ROUTE joining an event out (or exposed field) of the first node to an event
// in (or exposed field) of the second with equal field types (taken from the prototypes'
// declarations and the scripts' interfaces), and that every picture a texture names lies
// beside the world. The first problem found is returned; "" when the world passes.
#pragma once

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace vrml_check {

// Reads a world into a flat list of tokens and walks it once from left to right, giving back the
// first problem as text. On the way the walk fills two tables, prototype interfaces by type name
// and node interfaces by DEF name, so a name has to be defined earlier in the text than its use.
// Brackets are balanced before the walk, because the helpers that find the end of a body and
// collect its declarations count depth without telling braces from square brackets. ROUTE ends are
// then resolved against the collected interfaces.
struct Field {
    std::string kind, type; // kind: eventIn, eventOut, field, exposedField
};
using Interface = std::map<std::string, Field>;

// Starts after the first newline, since the header line is checked apart from the rest; a text
// without a newline gives no tokens. Commas count as blanks, as VRML has it. On an unclosed string
// the tokens read so far are returned and the error is set, so the caller must look at the error
// first.
inline std::vector<std::string> tokens(const std::string &text, std::string *error) {
    std::vector<std::string> out;
    std::size_t i = text.find('\n');
    for (i = i == std::string::npos ? text.size() : i + 1; i < text.size();) {
        char c = text[i];
        if (std::isspace((unsigned char)c) || c == ',') {
            ++i;
        } else if (c == '#') {
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (c == '"') {
            // The opening quote stays on the token and the closing one is dropped. That mark tells
            // a string from a word, so a string holding only a brace is not taken for a bracket
            // later.
            std::string s = "\"";
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // The backslash is dropped and the next character is taken as it stands, so an
                // escaped quote does not end the string.
                if (text[i] == '\\' && i + 1 < text.size())
                    ++i;
                s += text[i];
            }
            if (i >= text.size()) {
                *error = "a string is not closed";
                return out;
            }
            ++i;
            out.push_back(s);
        } else if (c == '{' || c == '}' || c == '[' || c == ']') {
            out.emplace_back(1, c);
            ++i;
        } else {
            std::string w;
            // The current character is none of the stopping ones here, so at least one is taken
            // and the outer loop moves on. A dot does not stop a word, which keeps both parts of a
            // ROUTE end in one token.
            while (i < text.size() && !std::isspace((unsigned char)text[i]) &&
                   std::string("{}[]\",#").find(text[i]) == std::string::npos)
                w += text[i++];
            out.push_back(w);
        }
    }
    return out;
}

inline bool is_kind(const std::string &w) {
    return w == "eventIn" || w == "eventOut" || w == "field" || w == "exposedField";
}

// Reads "kind type name" declarations up to the closing bracket or brace at depth 0 of the body.
inline void declarations(const std::vector<std::string> &t, std::size_t from, std::size_t to,
                         Interface *out) {
    // Depth hides what is nested in default values: only declarations directly in the body count.
    // For example, "eventIn SFBool go" stores go with kind eventIn and type SFBool.
    int depth = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (t[i] == "{" || t[i] == "[")
            ++depth;
        else if (t[i] == "}" || t[i] == "]")
            --depth;
        else if (depth == 0 && is_kind(t[i]) && i + 2 < to)
            (*out)[t[i + 2]] = Field{t[i], t[i + 1]};
    }
}

// The index given must be that of an opening brace or bracket. The result is the index of its
// partner, or the token count when there is none, which callers can use as an end bound either
// way.
inline std::size_t closing(const std::vector<std::string> &t, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < t.size(); ++i) {
        if (t[i] == "{" || t[i] == "[")
            ++depth;
        else if ((t[i] == "}" || t[i] == "]") && --depth == 0)
            return i;
    }
    return t.size();
}

// An exact name wins whatever its kind, so the caller still has to check the direction. Otherwise
// the event prefix or suffix is removed and only an exposed field is accepted: set_position finds
// an exposed position, but a plain field of that name gives null.
inline const Field *find_field(const Interface &in, const std::string &name, bool out_side) {
    auto it = in.find(name);
    if (it != in.end())
        return &it->second;
    // An exposed field answers to set_name and name_changed too.
    std::string base = name;
    // More than 8 characters are asked for so that a name remains once "_changed" is cut off.
    if (out_side && base.size() > 8 && base.compare(base.size() - 8, 8, "_changed") == 0)
        base.resize(base.size() - 8);
    if (!out_side && base.compare(0, 4, "set_") == 0)
        base = base.substr(4);
    it = in.find(base);
    return it != in.end() && it->second.kind == "exposedField" ? &it->second : nullptr;
}

inline std::string check_world(const std::filesystem::path &world) {
    // Binary mode keeps line ends as they are, so a header ending in a carriage return and newline
    // fails the comparison. A file that cannot be opened gives an empty text and fails there too.
    std::ifstream in(world, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.compare(0, 16, "#VRML V2.0 utf8\n") != 0)
        return "the header line is missing";
    std::string error;
    std::vector<std::string> t = tokens(text, &error);
    if (!error.empty())
        return error;
    std::vector<char> stack;
    for (const std::string &w : t) {
        if (w == "{" || w == "[")
            stack.push_back(w[0]);
        else if (w == "}" || w == "]") {
            if (stack.empty() || stack.back() != (w == "}" ? '{' : '['))
                return "unbalanced " + w;
            stack.pop_back();
        }
    }
    if (!stack.empty())
        return "a brace or bracket is not closed";
    std::map<std::string, Interface> protos;
    std::map<std::string, Interface> defined;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == "EXTERNPROTO" || t[i] == "PROTO") {
            if (i + 2 >= t.size() || t[i + 2] != "[")
                return "a prototype without its interface";
            // Only the interface between the square brackets is collected. The loop does not jump
            // to its end, so tokens inside a prototype are walked like the others.
            std::size_t end = closing(t, i + 2);
            declarations(t, i + 3, end, &protos[t[i + 1]]);
        } else if (t[i] == "DEF") {
            if (i + 3 >= t.size() || t[i + 3] != "{")
                return "DEF without a node";
            const std::string &name = t[i + 1], &type = t[i + 2];
            if (defined.count(name))
                return "the name " + name + " is defined twice";
            // Stays empty for NavigationInfo and ImageTexture, so a ROUTE to or from such a node
            // is reported as having no matching event.
            Interface face;
            if (type == "Script")
                declarations(t, i + 4, closing(t, i + 3), &face);
            else if (protos.count(type))
                face = protos[type];
            else if (type != "NavigationInfo" && type != "ImageTexture")
                return "unknown node type " + type;
            defined[name] = face;
        } else if (t[i] == "USE") {
            if (i + 1 >= t.size() || !defined.count(t[i + 1]))
                return "USE before DEF";
        } else if (t[i] == "ROUTE") {
            if (i + 3 >= t.size() || t[i + 2] != "TO")
                return "a ROUTE without TO";
            // Cuts at the first dot: "View.position_changed" becomes View and position_changed.
            auto split = [](const std::string &w, std::string *node, std::string *field) {
                std::size_t dot = w.find('.');
                if (dot == std::string::npos)
                    return false;
                *node = w.substr(0, dot), *field = w.substr(dot + 1);
                return true;
            };
            std::string a, fa, b, fb;
            if (!split(t[i + 1], &a, &fa) || !split(t[i + 3], &b, &fb))
                return "a ROUTE end without a field";
            if (!defined.count(a) || !defined.count(b))
                return "a ROUTE names " + (defined.count(a) ? b : a) + " before its DEF";
            const Field *from = find_field(defined[a], fa, true), *to = find_field(defined[b], fb, false);
            // An exposed field passes on both sides, since it can send and receive; a plain field
            // passes on neither.
            if (!from || (from->kind != "eventOut" && from->kind != "exposedField"))
                return "ROUTE from " + t[i + 1] + ": not an event out";
            if (!to || (to->kind != "eventIn" && to->kind != "exposedField"))
                return "ROUTE to " + t[i + 3] + ": not an event in";
            if (from->type != to->type)
                return "ROUTE " + t[i + 1] + " TO " + t[i + 3] + " joins " + from->type + " and " + to->type;
        } else if (t[i] == "ImageTexture") {
            // Accepts just one form, with url as the first field and a single string outside
            // brackets. A texture behind a DEF is checked as well, because the walk reaches its
            // type name two tokens later.
            if (i + 3 >= t.size() || t[i + 1] != "{" || t[i + 2] != "url" || t[i + 3][0] != '"')
                return "a texture without its url";
            // Drops the quote mark kept by the tokenizer; the rest is looked up relative to the
            // world's folder.
            std::string picture = t[i + 3].substr(1);
            if (!std::filesystem::exists(world.parent_path() / picture))
                return "the picture " + picture + " is not beside the world";
        }
    }
    return "";
}

} // namespace vrml_check
