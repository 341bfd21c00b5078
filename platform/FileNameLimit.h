#pragma once
// The file system's limit on a name: 255 bytes for each component of a path on the file
// systems the program writes to (ext4, XFS, Btrfs, tmpfs), counted in the bytes the name is
// stored as (UTF-8). A name the program makes from one a user gave (a sound's file, a
// board's name, a file set aside) is made to fit before anything is written, by cutting the
// user's part at a character boundary (TextCutting); the part the program adds (an
// extension, a suffix, a number) stays whole.
//
// Any thread; no state.

#include <QString>

namespace FileNameLimit {

inline constexpr qsizetype kMaximumBytes = 255;

// stem followed by tail, stem cut just enough for both to fit with reserve bytes to spare;
// stem + tail as they are when they fit. (A tail that alone does not fit is answered whole:
// no cut of the stem could help it.)
QString fitted(const QString& stem, const QString& tail, qsizetype reserve = 0);

} // namespace FileNameLimit
