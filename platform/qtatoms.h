// QuickTime atom containers: a tree of typed atoms under the root 'sean' atom, each with a
// type, an identifier unique among its siblings of that type, an index (its place among them)
// and either children or data, flattened big-endian as QuickTime stores them (a 12-byte
// container header, then 20-byte atom headers). The VR writers build their world, node and
// panorama descriptions with them. State: per container a QtfAtomContainer. Callers: the
// QuickTime VR writers (imagefiles/qtvr_*), tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct QtfAtomContainer;
// An atom of a container: 0 is the root, others are handed out by qtf_atom_insert.
using QtfAtom = int;
constexpr QtfAtom qtf_atom_root = 0;
constexpr std::size_t qtf_atoms_header_bytes = 12;
constexpr std::size_t qtf_atom_header_bytes = 20;

QtfAtomContainer *qtf_atoms_new();
void qtf_atoms_dispose(QtfAtomContainer *container);
// Inserts a child of parent: identifier 0 asks for a new one (one above the largest of the
// parent's children of that type), index 0 appends, index k puts it before the k-th child of
// that type. A parent that holds data takes no children. 1 with *atom (may be null) set, or 0.
int qtf_atom_insert(QtfAtomContainer *container, QtfAtom parent, std::uint32_t type, std::int32_t id,
                    int index, const void *data, std::size_t size, QtfAtom *atom);
std::int32_t qtf_atom_id(const QtfAtomContainer *container, QtfAtom atom);
int qtf_atom_child_count(const QtfAtomContainer *container, QtfAtom atom);
// The child of parent with that type and identifier; -1 when none.
QtfAtom qtf_atom_find(const QtfAtomContainer *container, QtfAtom parent, std::uint32_t type, std::int32_t id);
// The container's bytes as stored.
std::vector<unsigned char> qtf_atoms_bytes(const QtfAtomContainer *container);
