// The JPEG format: the "jpeg" record of the image-file library, a thin adapter over libjpeg
// that reads 1-, 3- and 4-component files and writes RGB files at quality 100. It also owns the
// error trap that the GIF reader shares: libjpeg's standard error manager whose error exit
// reports to the library's error handler and jumps back to a recovery point. State: per open
// file, the codec in the slot's handler_state; the record. Callers: the format table (mif.cpp),
// the GIF reader (the trap).
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "imagefiles/mif.h"

extern MifFormat jpeg_format;

// The error manager comes first, so that the err pointer libjpeg hands to the error exit is
// the trap's own address.
struct JpegErrorTrap {
    jpeg_error_mgr mgr;
    jmp_buf recovery;        // set by the caller with setjmp before every call into libjpeg
    const MifFormat *record; // its report_errors says whether the text goes to the handler
};

// Sets up the standard error manager with a silent message output and the reporting error
// exit; returns the manager to store in a libjpeg object's err field before creating it.
jpeg_error_mgr *jpg_trap_init(JpegErrorTrap *trap, const MifFormat *record);
