// The packed interface resources. Least real so far: there are no packs, so nothing is found.
#pragma once

// A new block (mem_alloc) holding exactly the bytes of the packed text named name, its size in
// *size; null when there is no such entry.
char *respack_read_text(const char *name, int *size);

// Commands 110 and 109: building the packs from the loose files, and unpacking them. Least real
// so far: there are no packs, so both beep.
void respack_build();
void respack_unpack();
