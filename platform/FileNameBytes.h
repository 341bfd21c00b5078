#pragma once
// A file name is bytes to the system; the program names files in Unicode, stored as UTF-8. A
// name that is no UTF-8 (written under another locale, copied from elsewhere) has no Unicode
// form: decode() keeps each byte of it that is no part of UTF-8 as a lone surrogate (U+DC80
// to U+DCFF, the way other systems carry such names as text), so that the name travels as a
// QString (a command line, a hand-over to the running program, a listing) and encode() gives
// the same bytes back. Nothing opens such a name through Qt; shown() writes those bytes as
// "\xE9" for a user to read.
//
// Any thread; no state.

#include <QByteArray>
#include <QString>

namespace FileNameBytes {

// The name of bytes, as above: a UTF-8 name decodes as QString::fromUtf8() decodes it.
QString decode(const QByteArray& bytes);
// The bytes of a name decode() gave (UTF-8 for any other text).
QByteArray encode(const QString& name);
// No byte of the name was kept as a lone surrogate: Qt names the file as it is.
bool isUTF8(const QString& name);
// The name for a user, each kept byte written "\xNN".
QString shown(const QString& name);
// The path made absolute from the current folder and cleaned, as text alone: QFileInfo and
// QDir's file operations pass a name through its UTF-8 form, which loses the kept bytes.
QString absolutePath(const QString& path);

} // namespace FileNameBytes
