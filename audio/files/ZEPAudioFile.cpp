/*
 * Reads a sound file frame by frame through an AudioFileReader, opened either on the calling
 * thread or on a loading thread. Both ways run the same two steps: the function from
 * readerOpener() opens the decoder, then installReaders() fills the record with it, its formats,
 * its counts and the current location. Reads, seeks and property queries go through reader(),
 * which opens a released decoder again at the recorded location. A background open hands its
 * result over in a LoadTask, put in place by the posted completion or by waitUntilLoaded(),
 * whichever comes first.
 */
#include "audio/files/ZEPAudioFile.h"

#include "audio/engine/ZEPCanonicalFormats.h"
#include "audio/files/ZEPMovie.h"
#include "audio/files/ZEPMovieDelegate.h"
#include "platform/MainThread.h"
#include "platform/RegularFile.h"
#include "platform/ThreadName.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <typeinfo>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// Answered by installReaders() when neither the reader nor the data format gives a packet size.
constexpr OSStatus kNoPacketSizeError = OSStatus(FourCC("!Siz"));

bool namesAMovie(const QString& path)
{
    const QString extension = QFileInfo(path).suffix();
    return extension == QLatin1String("mov") || extension == QLatin1String("mp3");
}

} // namespace

// A background open: its result, handed from the loading thread to the owner. The lock is
// recursive because the delegate, told under it, may ask the reader to wait for its load.
struct ZEPAudioFile::LoadTask {
    std::recursive_mutex lock;
    // The _any kind is needed because std::condition_variable waits only on a plain std::mutex.
    std::condition_variable_any finished;
    // Atomic because the opener is handed a pointer to it and runs without the lock.
    std::atomic<bool> cancelled{false};
    // Three separate steps: the loading thread sets done, the owner's side sets installed, and
    // told follows once the delegate's turn has come. waitUntilLoaded() may install first, which
    // leaves the telling to the posted completion.
    bool done = false;
    bool installed = false;
    bool told = false;
    OSStatus status = noErr;
    Readers readers;
    ZEPAudioFile* owner = nullptr; // cleared when the owner goes
};

ZEPAudioFile::ZEPAudioFile() = default;

ZEPAudioFile::~ZEPAudioFile()
{
    // The loading thread must be joined before the members go: destroying a joinable std::thread
    // ends the program.
    stopLoading();
    if (mKeptFile >= 0)
        ::close(mKeptFile);
}

bool ZEPAudioFile::releaseDecoder()
{
    if (mDecoderReleased)
        return true;
    // The exact type is compared, so a subclass, which may install its readers differently, keeps
    // its decoder.
    if (isLoading() || !mExtAudioFile || !mExtAudioFile->file || !mFileRef || typeid(*this) != typeid(ZEPAudioFile))
        return false;
    static const std::array<UInt32, 7> kCheapToOpen = {kAudioFileM4AType,  kAudioFileMPEG4Type, kAudioFileM4BType,
                                                       kAudioFileCAFType,  kAudioFileWAVEType,  kAudioFileAIFFType,
                                                       kAudioFileAIFCType};
    if (std::find(kCheapToOpen.begin(), kCheapToOpen.end(), fileType()) == kCheapToOpen.end())
        return false;
    // The descriptor stays open until the destructor, so the comparison with the opened file is
    // made at the first release and later ones reuse the descriptor.
    if (mKeptFile < 0) {
        // The file as it is now, which is the decoder's unless it was replaced since it
        // opened: then the decoder stays.
        const int kept = RegularFile::openForReading(mFileRef->path());
        if (kept < 0)
            return false;
        // Device and inode tell a file replaced under the same path; size and modification time
        // tell one rewritten in place. With no mOpenedFile to compare, the decoder stays.
        struct stat now = {};
        if (::fstat(kept, &now) != 0 || !mOpenedFile || now.st_dev != mOpenedFile->st_dev ||
            now.st_ino != mOpenedFile->st_ino || now.st_size != mOpenedFile->st_size ||
            now.st_mtim.tv_sec != mOpenedFile->st_mtim.tv_sec ||
            now.st_mtim.tv_nsec != mOpenedFile->st_mtim.tv_nsec) {
            ::close(kept);
            return false;
        }
        mKeptFile = kept;
    }
    // What is asked of every loaded sound is answered without the decoder.
    mReleasedType = fileType();
    // Both answers must be saved before mDecoderReleased is set: from then on fileType() and
    // fileAudioDescription() return the saved fields. The rest of the record, location and packet
    // table included, stays as it is.
    mReleasedDescription = fileAudioDescription();
    mExtAudioFile->file.reset();
    mDecoderReleased = true;
    return true;
}

AudioFileReader* ZEPAudioFile::reader()
{
    if (!mExtAudioFile)
        return nullptr;
    if (!mDecoderReleased)
        return mExtAudioFile->file.get();
    std::unique_ptr<AudioFileReader> reopened;
    // Opening through /proc/self/fd reaches the kept file itself even when its path has been
    // renamed or removed, and gives the decoder a file offset of its own.
    if (AudioFileReader::open(QStringLiteral("/proc/self/fd/%1").arg(mKeptFile), &reopened) != noErr)
        return nullptr; // tried again at the next read
    mDecoderReleased = false;
    ZEPAudio_ExtAudioFile& record = *mExtAudioFile;
    record.file = std::move(reopened);
    // A new decoder starts at frame 0: the next frame is the one it was at.
    const SInt64 location = record.location;
    record.location = 0;
    // Released at frame 44100, say, the new decoder is sought to 44100. If that fails the location
    // becomes -1, which equals no real frame, so the next setLocationPackets() seeks instead of
    // returning early.
    if (location != 0 && location != -1)
        record.location = record.file->seek(location) == noErr ? location : -1;
    else
        record.location = location;
    return record.file.get();
}

std::unique_ptr<ZEPAudioFile> ZEPAudioFile::initWithPath(const QString& path, UInt32 typeHint)
{
    return initWithPath(path, typeHint, true);
}

std::unique_ptr<ZEPAudioFile> ZEPAudioFile::initWithPath(const QString& path, UInt32 typeHint, bool asynchronous)
{
    return initWithPath(path, typeHint, true, asynchronous);
}

std::unique_ptr<ZEPAudioFile> ZEPAudioFile::initWithPath(const QString& path, UInt32, bool allowQuickTime,
                                                         bool asynchronous)
{
    if (allowQuickTime && namesAMovie(path))
        return ZEPMovie::initWithPath(path, asynchronous);
    // Plain new, since the constructor is protected and std::make_unique could not reach it.
    std::unique_ptr<ZEPAudioFile> file(new ZEPAudioFile);
    file->mFileRef = ZEPFileRef::fileRefWithPath(path);
    // An empty path skips the background open and takes the synchronous way below, where the
    // opener answers kAudioFileFileNotFoundError.
    if (asynchronous && !path.isEmpty()) {
        // The movie reader reads what the plain reader reads: there is nothing to fall back to.
        file->beginLoading();
        return file;
    }
    if (file->openFile() == noErr)
        return file;
    if (allowQuickTime)
        return ZEPMovie::initWithPath(path, asynchronous);
    return nullptr;
}

bool ZEPAudioFile::canOpenPath(const QString& path) { return ZEPMovie::canInitWithPath(path); }

bool ZEPAudioFile::canOpenPath(const QString& path, bool allowQuickTime)
{
    if (allowQuickTime && canOpenPath(path))
        return true;
    // This is a complete synchronous open whose reader is thrown away, so it can take as long as
    // loading the sound.
    return initWithPath(path, 0, false, false) != nullptr;
}

OSStatus ZEPAudioFile::openFile()
{
    Readers readers;
    const OSStatus status = readerOpener()(nullptr, &readers);
    if (status != noErr) {
        // A fresh record replaces the old one, so nothing of an earlier open is taken for this
        // file's.
        mExtAudioFile = std::make_unique<ZEPAudio_ExtAudioFile>();
        return status;
    }
    return installReaders(std::move(readers));
}

ZEPAudioFile::ReaderOpener ZEPAudioFile::readerOpener() const
{
    const QString path = mFileRef ? mFileRef->path() : QString();
    return [path](const std::atomic<bool>* cancelled, Readers* readers) -> OSStatus {
        if (path.isEmpty())
            return kAudioFileFileNotFoundError;
        std::unique_ptr<AudioFileReader> reader;
        const OSStatus status = AudioFileReader::open(path, &reader, 0, cancelled);
        if (status == noErr)
            readers->push_back(std::move(reader));
        return status;
    };
}

OSStatus ZEPAudioFile::installReaders(Readers readers)
{
    mExtAudioFile = std::make_unique<ZEPAudio_ExtAudioFile>();
    ZEPAudio_ExtAudioFile& record = *mExtAudioFile;
    if (readers.empty())
        return kAudioFileNotOpenError;
    record.file = std::move(readers.front());
    AudioFileReader& file = *record.file;
    record.fileFormat = file.dataFormat();
    ZEPCanonicalFloatASBD(&record.clientFormat, 2, true);
    // The extraction format keeps the file's rate, so one extracted frame is one frame of the file
    // and locations need no conversion.
    record.clientFormat.mSampleRate = record.fileFormat.mSampleRate;
    const QByteArray layout = file.channelLayout();
    if (size_t(layout.size()) >= AudioChannelLayoutByteSize(0))
        record.channelLayout = reinterpret_cast<const AudioChannelLayout*>(layout.constData());
    record.packetTable = file.packetTable();
    record.packetCount = UInt64(file.packetCount());
    record.maximumPacketSize = file.maximumPacketSize();
    // Formats with packets of constant size give it here: 16-bit stereo PCM has 4 bytes per
    // packet. If this is 0 too, the open fails and the reader is let go.
    if (record.maximumPacketSize == 0)
        record.maximumPacketSize = record.fileFormat.mBytesPerPacket;
    if (record.maximumPacketSize == 0) {
        record.file.reset();
        return kNoPacketSizeError;
    }
    record.location = 0; // the reader starts at frame 0
    // Remembers which file the decoder was opened from, for releaseDecoder() to compare. When stat
    // fails nothing is remembered, and a first release is refused.
    struct stat opened = {};
    if (mFileRef && ::stat(QFile::encodeName(mFileRef->path()).constData(), &opened) == 0)
        mOpenedFile = opened;
    else
        mOpenedFile.reset();
    return noErr;
}

void ZEPAudioFile::beginLoading()
{
    stopLoading();
    // Shared by this object, the loading thread and the posted completion, so the task and its
    // lock outlive the reader if it is destroyed first.
    auto task = std::make_shared<LoadTask>();
    task->owner = this;
    mLoadTask = task;
    // Set before the thread starts, so the caller sees isLoading() as soon as this returns.
    mLoading.store(true, std::memory_order_release);
    // The opener is made here, on the calling thread, and moves into the new one as a value.
    mLoadThread = std::thread([task, opener = readerOpener()] {
        ThreadName::setCurrent("sound opener");
        Readers readers;
        // Run without the lock, so that stopLoading() can take it and set the cancel flag while
        // the file is being opened.
        const OSStatus status = opener(&task->cancelled, &readers);
        {
            std::lock_guard<std::recursive_mutex> locked(task->lock);
            task->status = status;
            task->readers = std::move(readers);
            task->done = true;
        }
        task->finished.notify_all();
        // The owner is looked up under the lock when the completion runs: a reader destroyed
        // meanwhile has cleared it, and nothing happens.
        mainthread::post([task] {
            std::lock_guard<std::recursive_mutex> locked(task->lock);
            if (task->owner)
                task->owner->completeLoading();
        });
    });
}

void ZEPAudioFile::stopLoading()
{
    if (!mLoadTask)
        return;
    {
        // The lock must be released before the join below: the loading thread takes it to store
        // its result, and joining while holding it would deadlock.
        std::lock_guard<std::recursive_mutex> locked(mLoadTask->lock);
        mLoadTask->owner = nullptr;
        mLoadTask->cancelled.store(true);
    }
    if (mLoadThread.joinable())
        mLoadThread.join();
    mLoadTask.reset();
}

void ZEPAudioFile::installLoaded()
{
    LoadTask& task = *mLoadTask;
    if (task.installed)
        return;
    task.installed = true;
    OSStatus status = task.status;
    if (status == noErr)
        status = installReaders(std::move(task.readers));
    mLoadStatus = status;
    // Stored last, with release order: a thread that sees isLoading() turn false through its
    // acquire load also sees mLoadStatus and the installed record.
    mLoading.store(false, std::memory_order_release);
}

void ZEPAudioFile::completeLoading()
{
    // Does nothing when waitUntilLoaded() has already installed the result; the delegate is still
    // told below.
    installLoaded();
    if (mLoadTask->told)
        return;
    // Set before the call, so the delegate cannot be told twice. No member is used after the
    // callback returns.
    mLoadTask->told = true;
    if (mDelegate)
        mDelegate->movieDidFinishLoading(this);
}

OSStatus ZEPAudioFile::waitUntilLoaded()
{
    // The local copy keeps the task, and the lock held on it, alive for the whole block.
    if (const std::shared_ptr<LoadTask> task = mLoadTask) {
        std::unique_lock<std::recursive_mutex> locked(task->lock);
        // The condition is checked before sleeping, so an open that finished earlier returns at
        // once. That also covers a call from the delegate, where the lock is already held: done is
        // true by then, and no wait starts.
        task->finished.wait(locked, [&] { return task->done; });
        installLoaded();
    }
    return loadStatus();
}

OSStatus ZEPAudioFile::readPackets(UInt32* packets, AudioBufferList* buffer, AudioStreamPacketDescription*)
{
    AudioFileReader* file = reader();
    if (!file)
        return kAudioFileNotOpenError;
    if (!buffer || buffer->mNumberBuffers < 2 || !buffer->mBuffers[0].mData || !buffer->mBuffers[1].mData)
        return kAudio_ParamError;
    ZEPAudio_ExtAudioFile& record = *mExtAudioFile;
    const UInt32 bytesPerFrame = record.clientFormat.mBytesPerFrame;
    // The request is cut to what both buffers hold. With 4-byte float frames, a 2048-byte buffer
    // takes 512 frames, so a request for 1000 reads at most 512.
    UInt32 frames = std::min(*packets, buffer->mBuffers[0].mDataByteSize / bytesPerFrame);
    frames = std::min(frames, buffer->mBuffers[1].mDataByteSize / bytesPerFrame);
    const OSStatus status = file->read(&frames, static_cast<float*>(buffer->mBuffers[0].mData),
                                              static_cast<float*>(buffer->mBuffers[1].mData));
    // The sizes shrink to what was delivered: 100 frames leave 400 bytes. A caller that reuses the
    // list must restore them before the next read, or it will ask for less and less.
    buffer->mBuffers[0].mDataByteSize = buffer->mBuffers[1].mDataByteSize = frames * bytesPerFrame;
    // Only what was really delivered counts, also when the read failed part way.
    record.location += frames;
    *packets = frames;
    if (status != noErr)
        return status;
    // A short last block answers noErr with its frames; the end is reported by the read after it,
    // which delivers none.
    return frames == 0 ? kZEPAudioSourceEndOfData : noErr;
}

OSStatus ZEPAudioFile::setLocationPackets(SInt64 location)
{
    if (mExtAudioFile && mDecoderReleased && location == mExtAudioFile->location)
        return noErr; // the decoder opens at the next read
    AudioFileReader* file = reader();
    if (!file)
        return kAudioFileNotOpenError;
    // Compared again after reader(), because opening a released decoder may have changed the
    // location to -1.
    if (location == mExtAudioFile->location)
        return noErr;
    // On success in a file of 1000 frames, a seek to 1500 records 1000 and a seek to -5 records 0.
    const OSStatus status = file->seek(location);
    // After a failed seek no place is known: the next seek goes there, wherever it is. The
    // reader stops at the end (and at the start): so does the place it reports.
    mExtAudioFile->location = status == noErr ? std::clamp<SInt64>(location, 0, packetCount()) : -1;
    return status;
}

SInt64 ZEPAudioFile::locationPackets() { return mExtAudioFile ? mExtAudioFile->location : 0; }

SInt64 ZEPAudioFile::packetCount() { return mExtAudioFile ? mExtAudioFile->packetTable.mNumberValidFrames : 0; }

double ZEPAudioFile::duration()
{
    AudioStreamBasicDescription client;
    // The zero checks guard the division. With one frame per packet, 88200 frames at 44100 Hz give
    // 2.0 seconds.
    if (getExtractionAudioDescription(&client) != noErr || client.mFramesPerPacket == 0 || client.mSampleRate <= 0)
        return 0.0;
    return double(packetCount()) * client.mFramesPerPacket / client.mSampleRate;
}

OSStatus ZEPAudioFile::getExtractionAudioDescription(AudioStreamBasicDescription* description)
{
    if (!mExtAudioFile)
        return kAudioFileNotOpenError;
    *description = mExtAudioFile->clientFormat;
    return noErr;
}

OSStatus ZEPAudioFile::setExtractionAudioDescription(const AudioStreamBasicDescription*) { return noErr; }

UInt32 ZEPAudioFile::fileType()
{
    if (mDecoderReleased)
        return mReleasedType;
    UInt32 type = 0;
    UInt32 size = sizeof(type);
    // 0 stands for a type that could not be read.
    return getProperty(kAudioFilePropertyFileFormat, &size, &type) == noErr ? type : 0;
}

AudioStreamBasicDescription ZEPAudioFile::fileAudioDescription()
{
    if (mDecoderReleased)
        return mReleasedDescription;
    AudioStreamBasicDescription description;
    UInt32 size = sizeof(description);
    getProperty(kAudioFilePropertyDataFormat, &size, &description);
    return description;
}

QString ZEPAudioFile::path() const { return mFileRef ? mFileRef->path() : QString(); }

OSStatus ZEPAudioFile::getProperty(AudioFilePropertyID property, UInt32* size, void* dataNoAlloc)
{
    AudioFileReader* file = reader();
    if (!file)
        return kAudioFileNotOpenError;
    const OSStatus status = file->getPropertyInfo(property, size);
    if (status != noErr)
        return status;
    return file->getProperty(property, size, dataNoAlloc);
}

OSStatus ZEPAudioFile::getProperty(AudioFilePropertyID property, UInt32* size, QByteArray* data)
{
    AudioFileReader* file = reader();
    if (!file)
        return kAudioFileNotOpenError;
    OSStatus status = file->getPropertyInfo(property, size);
    if (status != noErr)
        return status;
    // The bytes go into a local array first, so on failure the caller's data is unchanged, though
    // *size may already have been set.
    QByteArray bytes(qsizetype(*size), '\0');
    status = file->getProperty(property, size, bytes.data());
    if (status == noErr)
        *data = bytes;
    return status;
}

QString ZEPAudioFile::description()
{
    // The type is printed as a decimal number, not as its four characters: 'WAVE' appears as
    // 1463899717.
    return QStringLiteral("\n filePath: %1").arg(path()) + QStringLiteral("\n fileType: %1").arg(int(fileType())) +
           QString::asprintf("\n duration: %f", duration());
}

std::optional<QByteArray> ZEPAudioFile::cookie()
{
    UInt32 size = 0;
    QByteArray data;
    // No value means the property could not be read; a cookie read with length 0 comes back as an
    // empty array.
    if (getProperty(kAudioFilePropertyMagicCookieData, &size, &data) != noErr)
        return std::nullopt;
    return data;
}

UInt64 ZEPAudioFile::byteCount()
{
    UInt64 count = 0;
    UInt32 size = sizeof(count);
    return getProperty(kAudioFilePropertyAudioDataByteCount, &size, &count) == noErr ? count : 0;
}

UInt32 ZEPAudioFile::maxPacketSize()
{
    UInt32 packetSize = 0;
    UInt32 size = sizeof(packetSize);
    return getProperty(kAudioFilePropertyMaximumPacketSize, &size, &packetSize) == noErr ? packetSize : 0;
}

std::optional<QVariantMap> ZEPAudioFile::infoDictionary()
{
    AudioFileReader* file = reader();
    // An empty dictionary is answered like a missing reader, with no value.
    if (!file || file->infoDictionary().isEmpty())
        return std::nullopt;
    return file->infoDictionary();
}

void ZEPAudioFile::dumpAudio()
{
    setLocationPackets(73990);
    std::vector<float> left(512), right(512);
    StackAudioBufferList<2> list;
    for (;;) {
        // Both descriptors are set up again in each pass because readPackets() shrinks their byte
        // sizes. The end of the data is a nonzero status too, so it ends the loop just as an error
        // does.
        list.mBuffers[0] = {1, 512 * 4, left.data()};
        list.mBuffers[1] = {1, 512 * 4, right.data()};
        UInt32 packets = 512;
        if (readPackets(&packets, list.list(), nullptr) != noErr)
            break;
    }
}
