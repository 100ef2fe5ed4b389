// The text scanner: the one lexer that every text format of the program is read through (message
// catalogues, menus, interface descriptions, shader files, palettes, working files, city lists).
// It reads one source at a time, a file in blocks of 32,768 bytes or a block of memory, counts
// lines (every CR and every LF), keeps one pushed-back character, treats "#" as the start of a
// comment wherever blanks are skipped, and reads quoted strings without escapes, words, lines,
// integers, reals and colour components. State: one global scanner in scanner.cpp; it is not
// re-entrant, so a reader closes its source before the next one is opened.
//
// Reaching the end of a source whose reader has not allowed it (scan_set_end_allowed) means the
// source is malformed: the scanner formats error text 5 with the source's name ("buffer" for a
// memory source), closes the source and throws ScanError. The caller of a reader catches it,
// shows the text with error_show (0) and treats the file as unreadable.
#pragma once

#include <cstddef>
#include <stdexcept>

class ScanError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// ---- Sources ----------------------------------------------------------------------------------
int scan_open_file(const char *name);               // 1, or 0 when the file cannot be opened
int scan_open_memory(const char *data, int length); // not copied; always 1
int scan_open(const char *name);                    // the file found by dirs_find_file, else a packed copy
void scan_close();
void scan_rewind();
long long scan_position();           // byte position of the next unread byte
void scan_set_end_allowed(int flag); // 1 while a reader may reach the end of its source
int scan_line_number();              // 1 after every open and rewind
int scan_end_reached();              // set when an allowed end has been reached
int scan_decimal_point();            // whether the last real read held a "."

// ---- Characters (bytes 0 to 255; -1 at the end) -----------------------------------------------
int scan_getc();
void scan_ungetc(int c);      // one slot; a CR or LF put back lowers the line number
int scan_skip_line();         // to the line end and its partner; returns CR, LF or -1
int scan_next_nonblank();     // past blanks and comments, consumed
int scan_peek_nonblank();     // the same, left unread
int scan_peek_after_blanks(); // past blanks (no comments), left unread
int scan_peek_after_spaces(); // past blanks other than CR and LF, left unread

// ---- Tokens -------------------------------------------------------------------------------------
// Every reader writes at most size - 1 bytes and a terminator into buffer; a longer token is cut
// (never inside a UTF-8 character) and the rest of it is consumed.
int scan_read_token(char *buffer, std::size_t size);       // 1 when quoted
int scan_read_quoted_line(char *buffer, std::size_t size); // 1 when a quote was met
int scan_read_line(char *buffer, int n);                   // at most n bytes; buffer holds n + 1
int scan_read_until(char *buffer, std::size_t size, int delimiter);
int scan_read_file_name(char *buffer, std::size_t size); // 1 when a name was read
int scan_skip_to_char(int c);
int scan_find_text(const char *text);  // comments skipped
int scan_match_text(const char *text); // no comment handling

// ---- Numbers ------------------------------------------------------------------------------------
int scan_read_int();
double scan_read_double();
double scan_read_double_range(double min, double max); // outside: error text 27, the bound
int scan_read_color_component();
void scan_read_rgb(int *red, int *green, int *blue);
void scan_read_vec3(double *x, double *y, double *z);
int scan_str_int(const char *text, const char **next);
double scan_str_double(const char *text, const char **next);
