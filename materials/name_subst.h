// The file-name substitution table: old -> new pairs that the library's copy and export
// functions record while they copy a shader's files under new names, so that the writers (the
// tree and shader writers, the picker writer, the library) refer to the copies. The library fills
// the table around the writing it does and clears it afterwards. State: the pairs and their
// count, in name_subst.cpp. User-interface thread only.
#pragma once

constexpr int name_subst_name_bytes = 32; // each name keeps at most 31 bytes

// Appends the pair (each name cut to 31 bytes, never inside a UTF-8 character). The table starts
// with room for 79 pairs and grows when they are used up: a refused pair would leave a copied
// file without its new name in the shader that uses it. A null name counts as "".
void name_subst_add(const char *old_name, const char *new_name);

// Pair i counted from 1, with i brought into 1 ... count, copied into old_out and new_out (each
// 32 bytes, either may be null); both are "" when the table is empty. Returns the count.
int name_subst_get(int i, char *old_out, char *new_out);

// The new name of the first pair whose old name equals name without regard to case, else name.
const char *name_subst_lookup(const char *name);

// Frees every pair; the count becomes 0.
void name_subst_clear();
