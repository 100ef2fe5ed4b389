// The file-name substitution table: old -> new pairs recorded while a shader's files are copied
// under new names, so that the writers refer to the copies. Least real: no pair is recorded yet,
// so every name stands for itself. Called by the tree and shader writers, the picker writer, the
// library and the property tree's texture renaming.
#pragma once

// The new name of the first pair whose old name equals name without regard to case, else name.
const char *name_subst_lookup(const char *name);
