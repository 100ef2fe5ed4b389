// The document's text converter: texts, paths and URLs between the program and the document,
// which keeps its texts in UTF-8 and its file names as "file:///" URLs. Every conversion that
// fails is logged to the error log with the input and replaced by a fallback; nothing is thrown
// to the caller. State: one transcoder of each kind. Owned by the scene root (text_converter);
// used by the scene build, the write road, the billboards and the render settings.
#pragma once

#include <string>

#include "scene/qdl_transcoder.h"

constexpr int qdl_split_bytes = 256; // each output buffer of qdl_split_path, terminator included

class QdlTextConverter {
  public:
    QdlTextConverter() : text(0), url(0) {}

    // Document text to system text; on failure the input's bytes below 0x80.
    std::string qdl_to_system(const char *input) const;
    std::string qdl_from_unicode(const char *input) const { return qdl_to_system(input); }
    // System text to document text; on failure the input's bytes below 0x80.
    std::string qdl_to_unicode(const char *input) const;
    // Document URL to path; on failure the system text of its last part after "/", or "".
    std::string qdl_to_path(const char *input) const;
    // Path to document URL; on failure the URL of its file name alone, else "file:///".
    std::string qdl_to_url(const char *input) const;
    // The URL of folder joined with name; on failure "file:///".
    std::string qdl_url_of(const char *folder, const char *name) const;
    // The URL's path split into its folder (with the final "/") and its file name, each into a
    // buffer of qdl_split_bytes. Both are empty when the URL does not convert or either part
    // does not fit whole.
    void qdl_split_path(const char *input, char *folder_out, char *name_out) const;

  private:
    CQdlUtf8Transcoder text;
    CQdlUrlTranscoder url;
};
