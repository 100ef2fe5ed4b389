// The packed interface resources. Least real so far: there are no packs, so nothing is found.
#pragma once

// A new block (mem_alloc) holding exactly the bytes of the packed text named name, its size in
// *size; null when there is no such entry.
char *respack_read_text(const char *name, int *size);
