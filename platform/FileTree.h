#pragma once
// Removing a folder and all it holds without ever following a symbolic link: a link met
// anywhere in the tree, the tree's own path included, is removed as a link, and what it leads
// to (a folder of the user's named like a scratch folder of ours) is never walked. The walk
// goes by descriptors (openat, unlinkat), each folder opened without following a link, so a
// folder swapped for a link while the walk runs is not entered either.
//
// Any thread; blocking; no shared state.

#include <QString>

namespace FileTree {

// Removes what stands at path: a file or a link as such, a folder with everything in it.
// True when nothing is left there (also when nothing was); else false, errno telling the
// first failure, with whatever could be removed gone.
bool remove(const QString& path);

// Whether path names a symbolic link itself (not what it leads to).
bool isLink(const QString& path);

} // namespace FileTree
