#pragma once
// Opening a container as avformat_open_input() does, for a regular file only (RegularFile):
// FFmpeg's own open of a named pipe waits for a writer, and a device or a socket is read
// without end. The file is opened by its descriptor once it is known to be regular, so a file
// swapped for a pipe meanwhile is refused too; the container is probed under the path's own
// name, its extension with it, as before. Private to platform/codecs; any thread.

#include "platform/codecs/FFmpegFormats.h"

#include <QByteArray>

namespace codecs {

// The container of the file at nativePath opened into *context, as avformat_open_input()
// answers (0, or an AVERROR with *context null); AVERROR(EINVAL) for anything but a regular file.
int openRegularInput(AVFormatContext** context, const QByteArray& nativePath);

} // namespace codecs
