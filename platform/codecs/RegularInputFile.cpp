#include "platform/codecs/RegularInputFile.h"

#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace codecs {
namespace {

using IOOpener = int (*)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**);

// FFmpeg's own opener, as every new context has it.
IOOpener defaultOpener()
{
    static const IOOpener opener = [] {
        AVFormatContext* context = avformat_alloc_context();
        const IOOpener found = context ? context->io_open : nullptr;
        avformat_free_context(context);
        return found;
    }();
    return opener;
}

// The container's own file is opened only as a regular file, then through its descriptor: the
// file checked is the file read, whatever stands at its path by then. Other opens (none for
// the containers read here) are FFmpeg's as they were.
int openRegularOnly(AVFormatContext* context, AVIOContext** pb, const char* url, int flags, AVDictionary** options)
{
    const IOOpener opener = defaultOpener();
    if (!context->url || std::strcmp(url, context->url) != 0 || (flags & AVIO_FLAG_WRITE))
        return opener(context, pb, url, flags, options);
    const int fd = RegularFile::openForReading(QFile::decodeName(url));
    if (fd < 0)
        return AVERROR(errno);
    const QByteArray descriptor = "file:/proc/self/fd/" + QByteArray::number(fd);
    const int opened = opener(context, pb, descriptor.constData(), flags, options);
    ::close(fd);
    return opened;
}

} // namespace

int openRegularInput(AVFormatContext** context, const QByteArray& nativePath)
{
    *context = nullptr;
    if (!defaultOpener())
        return AVERROR(ENOMEM);
    AVFormatContext* made = avformat_alloc_context();
    if (!made)
        return AVERROR(ENOMEM);
    made->io_open = openRegularOnly;
    // Frees the context it was given when it fails.
    const int error = avformat_open_input(&made, nativePath.constData(), nullptr, nullptr);
    if (error < 0)
        return error;
    *context = made;
    return 0;
}

} // namespace codecs
