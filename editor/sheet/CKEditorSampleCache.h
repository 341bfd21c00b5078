#pragma once
// The ".samples" file beside a sound's cached audio: the editor view's peak cache, one data
// per track in track order (4-byte floats in this machine's order), as a keyed archive whose
// root is the array of those data. Written atomically. A file of any other shape (not an
// archive, a root that is not a list, an element that is not data, a file larger than a
// sound's waveform file may be) reads as no cache; the peak cache itself refuses data that
// is not a whole set of finite values.
//
// Any thread; no shared state.

#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace CKEditorSampleCache {

std::optional<QList<QByteArray>> read(const QString& path);
bool write(const QString& path, const QList<QByteArray>& tracks, Error* error = nullptr);

} // namespace CKEditorSampleCache
