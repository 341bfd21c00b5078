// The export of an edited sound: the start (encoder, writer, conversion thread), the
// extraction render the thread pulls, the numbered files of a split, the end, progress and
// the size estimate.
#include "audio/editor/ZEPAudioEditorExport.h"

#include "audio/editor/ZEPAudioEditor.h"
#include "audio/editor/ZEPAudioFileEditor.h"
#include "audio/engine/ZEPMultiAudioGraph.h"
#include "audio/files/ZEPAudioConverter.h"
#include "audio/files/ZEPAudioFileWriter.h"
#include "audio/files/ZEPStreamDescriptionDictionary.h"
#include "platform/Error.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/VariantValues.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The first two keys belong to the encode dictionary; the bit rate and quality keys are looked up
// one level deeper, inside the encoder settings.
const QString kFileTypeKey = QStringLiteral("fileType");
const QString kEncoderSettingsKey = QStringLiteral("encoderSettings");
const QString kBitRateKey = QStringLiteral("bitRate");
const QString kQualityKey = QStringLiteral("quality");
// The largest slice the effects chain renders for an export.
constexpr UInt32 kExportMaxRequestFrames = 32768;
// The numbered files a split looks through for a free name.
constexpr int kMaxSplitFiles = 10000;
// Also the longest pause between two progress reports, and about the longest delay before a
// waiting caller notices the end.
constexpr auto kSynchronousPollInterval = std::chrono::milliseconds(200);

QString localized(const char* text)
{
    return QCoreApplication::translate("ZEPAudioLocalizable", text);
}

} // namespace

// The editor's extraction render as a producer, for the conversion thread and the chain.
class ZEPAudioEditorExtractionSource final : public ZEPAudioSource, public ZEPThreadAwareAudioSource {
public:
    // Holds a plain reference: the source is a member of the editor's export state and must not be
    // used after the editor is gone.
    explicit ZEPAudioEditorExtractionSource(ZEPAudioEditor& editor) : mEditor(editor) {}

    OSStatus getAudioDescription(AudioStreamBasicDescription* description) override
    {
        *description = mEditor.audioDescription();
        return noErr;
    }
    // With the effects chain in use, one slice comes through here twice: first from the conversion
    // thread, then from the chain asking for its input. The sender is passed on unchanged because
    // it is what tells the two apart.
    OSStatus renderFrames(UInt32* frames, AudioBufferList* ioData, AudioUnitRenderActionFlags* renderFlags,
                          const AudioTimeStamp* timeStamp, void* sender) override
    {
        return mEditor.renderExtractionFrames(frames, ioData, renderFlags, timeStamp, sender);
    }
    OSStatus setMaxRequestFrames(UInt32 frames) override { return mEditor.setMaxRequestFrames(frames); }
    UInt32 maxRequestFrames() override { return mEditor.chainMaxRequestFrames(); }
    SInt64 framesAvailable() override { return mEditor.framesAvailable(); }
    bool isFlushing() override { return mEditor.isFlushing(); }
    void flush() override { mEditor.flush(); }

    // Only a file editor has work to do per thread; for another kind of editor the cast gives null
    // and entering simply succeeds. exitThread() mirrors this.
    OSStatus enterThread() override
    {
        auto* fileEditor = dynamic_cast<ZEPAudioFileEditor*>(&mEditor);
        return fileEditor ? fileEditor->enterThread() : noErr;
    }
    OSStatus exitThread() override
    {
        auto* fileEditor = dynamic_cast<ZEPAudioFileEditor*>(&mEditor);
        return fileEditor ? fileEditor->exitThread() : noErr;
    }

private:
    ZEPAudioEditor& mEditor;
};

// The export fields of an editor, and the two delegates it is for its conversion thread
// and for its own synchronous exports.
struct ZEPAudioEditorExportState : ZEPConverterThreadDelegate, ZEPAudioEditorExportDelegate {
    explicit ZEPAudioEditorExportState(ZEPAudioEditor& owner) : editor(owner), source(owner) {}

    // The conversion thread (main thread).
    ZEPAudioFileWriterList nextAudioFilesForConverters(const ZEPAudioConverterList& encoders,
                                                       const ZEPAudioFileWriterList& fileWriters) override;
    // The file references serve to delete the files of a cancelled or failed export, the writers
    // are handed to the delegate at the end. A writer without a file goes only into the second
    // list.
    void addFileWriters(const ZEPAudioFileWriterList& writers) override
    {
        for (const ZEPAudioFileWriterRef& writer : writers) {
            if (const std::optional<ZEPFileRef> file = writer->file())
                exportedFileRefs.append(*file);
            exportedFileWriters.push_back(writer);
        }
    }
    void converterFinished(ZEPConverterThread* converterThread) override
    {
        editor.converterFinished(converterThread);
    }
    // A synchronous export's end.
    void exportDidEnd(ZEPAudioEditor*, SInt32 returnCode, const ZEPAudioFileWriterList&) override
    {
        // The code is stored before the flag is raised, so a waiting thread that sees the flag
        // also reads the final code.
        synchronousExportError = returnCode;
        synchronousExportDone = true;
    }

    ZEPAudioEditor& editor;
    ZEPAudioEditorExtractionSource source;
    QString exportPath;
    std::unique_ptr<ZEPConverterThread> exportThread;
    QString exportFilePath;
    std::optional<ZEPFileRef> exportFileRef;
    // Null while no export runs, which makes the progress methods answer 0.
    ZEPAudioRegionRef relativeExportRegion;
    AudioTimeStamp exportTimeStamp;
    // Counted up by the thread that renders and read by the progress methods from other threads,
    // hence atomic.
    std::atomic<SInt64> relativeExportLocation{0};
    QElapsedTimer exportStartTime;
    QList<ZEPFileRef> exportedFileRefs;
    ZEPAudioFileWriterList exportedFileWriters;
    // Not owned. It is called when the export ends, so it must live until then.
    ZEPAudioEditorExportDelegate* exportDelegate = nullptr;
    bool exportCancelled = false;
    Float32 exportPriority = 0;
    // The editor's own settings, kept only while an export runs with settings of its own. Empty
    // means there is nothing to put back.
    std::optional<QVariantMap> restoreSettings;
    // The first failure of a read of the sound (a seek or a read of its file): the export
    // then fails, as the conversion thread takes a failing source for one that ended.
    std::atomic<OSStatus> readError{noErr};
    std::atomic<bool> synchronouslyExporting{false};
    std::atomic<SInt32> synchronousExportError{0};
    std::atomic<bool> synchronousExportDone{false};
};

// Made on first use. The const getters test mExportState instead of calling this, so asking for
// progress on an editor that never exported creates nothing and gets the default values.
ZEPAudioEditorExportState& ZEPAudioEditor::exportState()
{
    if (!mExportState)
        mExportState = std::make_shared<ZEPAudioEditorExportState>(*this);
    return *mExportState;
}

ZEPAudioSource* ZEPAudioEditor::extractionSource()
{
    return &exportState().source;
}

namespace {

// The effects chain, which renders.
ZEPMultiAudioGraph* renderingChain(ZEPMultiAudioGraph* chain)
{
    return chain;
}

} // namespace

// Starting.

OSStatus ZEPAudioEditor::exportRegion(const ZEPAudioRegionRef& region, const QString& path,
                                      const std::optional<QVariantMap>& settings, UInt32 maxSize, double maxDuration,
                                      bool allowSplitting, ZEPAudioEditorExportDelegate* delegate,
                                      std::optional<ZEPFileRef>* exportedFileRef)
{
    ZEPAudioEditorExportState& state = exportState();
    stopPlayback();
    // Marks left from an earlier run must go: a stale cancel flag or read error would make
    // conversionFinished() delete the files of this export.
    state.exportCancelled = false;
    state.readError = noErr;
    state.exportDelegate = delegate;
    // The export renders through the effects chain: a model that deferred it builds it now.
    if (const OSStatus status = ensureAudioChain())
        return status;
    // Up to here neither region nor settings have been touched, so these two failures can return
    // directly instead of going through failExportStart().
    if (const OSStatus status = getReadyForExtraction())
        return status;

    setExportPath(path);
    if (settings) {
        // Saved before the new ones are applied. Both failExportStart() and conversionFinished()
        // put them back.
        state.restoreSettings = this->settings();
        setSettings(*settings);
    }
    // Read after setSettings(), so it reflects the settings of this export. If the editor reports
    // none, the encode part of the passed settings is used directly.
    QVariantMap encode = encodeSettings();
    if (encode.isEmpty() && settings)
        encode = settings->value(EncodeSettingsKey).toMap();

    // A null region means the whole sound. A given region is copied, so the export keeps its own
    // object.
    mExportRegion = region ? region->copy() : absoluteTotalRegion();
    state.relativeExportRegion = relativeRegionWithAbsoluteRegion(*mExportRegion);
    // Starts at the region's index and not at 0, which is why the progress methods subtract that
    // index again.
    state.relativeExportLocation = state.relativeExportRegion->index();
    state.exportStartTime.start();
    state.exportTimeStamp = AudioTimeStamp();
    state.exportTimeStamp.mFlags = kAudioTimeStampSampleTimeValid;
    mExportPacketsReturned = 0;
    mExportPacketsRequested = state.relativeExportRegion->length();

    ZEPMultiAudioGraph* chain = renderingChain(mEffectsGraph.get());
    if (chain) {
        // This closes the loop: the thread pulls the source, the source renders through the chain,
        // and the chain pulls the same source for its input. renderExtractionFrames() ends the
        // circle by checking the sender.
        chain->setInputSource(&state.source);
        chain->setMaxRequestFrames(kExportMaxRequestFrames);
    }
    if (mEffectsGraph) {
        for (UInt32 track = 0; track < mEffectsGraph->inputTracks(); ++track)
            mEffectsGraph->setVolume(normalizeScaleFactorForTrack(track), track);
    }

    const UInt32 fileType = UInt32(variant::integerValue(encode.value(kFileTypeKey)));
    const QVariantMap encoderSettings = encode.value(kEncoderSettingsKey).toMap();
    AudioStreamBasicDescription output = ZEPASBDFromDictionary(encoderSettings);
    // Settings that name only a file type export in its default format.
    if (encoderSettings.isEmpty())
        ZEPAudioConverter::defaultOutputDescription(&output, fileType);
    const UInt32 bitRate = UInt32(variant::integerValue(encoderSettings.value(kBitRateKey)));
    const UInt32 quality = UInt32(variant::integerValue(encoderSettings.value(kQualityKey)));
    AudioStreamBasicDescription input;
    state.source.getAudioDescription(&input);
    // Except for MP3, the encoder's input is declared with as many channels as its output. For MP3
    // the channel count of the source stays.
    if (output.mFormatID != kAudioFormatMPEGLayer3)
        input.mChannelsPerFrame = output.mChannelsPerFrame;

    std::shared_ptr<ZEPAudioConverter> encoder = ZEPAudioConverter::initWithInputDescription(input, output, bitRate, quality);
    // The chain works in mono for a one-channel output and in stereo for every other count.
    if (chain)
        chain->setProcessingChannelCount(output.mChannelsPerFrame == 1 ? 1 : 2, input.mSampleRate);
    // False matters here: the lists still hold the files of the previous export until they are
    // cleared below, and true would delete them.
    if (!encoder)
        return failExportStart(kZEPExportNoEncoderError, false);
    // The writer takes the packets the encoder really makes (the encoder may have adjusted
    // the settings' description to what the codec and the defaults allow).
    encoder->getOutputDescription(&output);

    // Reading uses the absolute region, whereas the location kept for progress uses the relative
    // one.
    setReadLocation(mExportRegion->index());
    // Emptied before the new writer is made, so that a failure from here on removes only what this
    // start created.
    state.exportedFileRefs.clear();
    state.exportedFileWriters.clear();
    state.exportThread.reset();

    Error error;
    std::shared_ptr<ZEPAudioFileWriting> writer = ZEPAudioFileWriter::initWithPath(path, fileType, output, &error);
    // The writer's own error code is preferred; the general code stands in when it gave none. The
    // lists are still empty, so no file is removed.
    if (!writer)
        return failExportStart(error.code != 0 ? OSStatus(error.code) : kZEPExportNoWriterError, true);
    writer->setTags(mTags);
    state.exportFileRef = writer->file();
    state.exportFilePath = state.exportFileRef ? state.exportFileRef->path() : QString();
    if (exportedFileRef)
        *exportedFileRef = state.exportFileRef;
    // Registered before the thread exists, so that a failure to make or start the thread finds the
    // file in the list and deletes it.
    state.addFileWriters({writer});

    OSStatus status = noErr;
    state.exportThread = newConverterThread(encoder, writer, &status);
    if (!state.exportThread)
        return failExportStart(kZEPExportNoThreadError, true);
    ZEPConverterThread& thread = *state.exportThread;
    thread.setConvertUntilStopped(false);
    thread.setThreadPriority(state.exportPriority);
    thread.setBypassGraph(true);
    // The state then receives the requests for the next file of a split, the writers to remember,
    // and the end of the conversion.
    thread.setDelegate(&state);
    thread.setMaxEncodeAmount(maxSize);
    // Seconds become frames at the input's rate: 60 seconds at 44100 Hz give 2,646,000.
    thread.setMaxEncodeDuration(maxDuration * input.mSampleRate);
    thread.setAllowsSplit(allowSplitting);
    thread.setRealTime(false);

    // The graph is started and the chain prerolled before the thread starts, so that the chain is
    // ready when the thread first pulls from it.
    if (mEffectsGraph)
        mEffectsGraph->start();
    if (chain)
        chain->preroll();
    if ((status = thread.start()))
        return failExportStart(status, true);
    thread.resumeConversion();
    return noErr;
}

// Undoes a start that got as far as choosing a region, and hands the status back so the caller can
// return it in one step. The delegate is not called: a failed start is reported by the return
// value alone.
OSStatus ZEPAudioEditor::failExportStart(OSStatus status, bool madeFiles)
{
    ZEPAudioEditorExportState& state = exportState();
    if (madeFiles) {
        // The lists hold this start's file: one made for an export that never ran is not
        // left behind.
        state.exportThread.reset();
        // The thread and this list let go of the writer before its file is removed.
        state.exportedFileWriters.clear();
        for (const ZEPFileRef& file : std::as_const(state.exportedFileRefs))
            QFile::remove(file.path());
        state.exportedFileRefs.clear();
    }
    mExportRegion.reset();
    state.relativeExportRegion.reset();
    if (state.restoreSettings) {
        setSettings(*state.restoreSettings);
        state.restoreSettings.reset();
    }
    return status;
}

// The thread takes lists; an export gives it one encoder, one writer and the editor's extraction
// source. A null result means that it could not be made.
std::unique_ptr<ZEPConverterThread> ZEPAudioEditor::newConverterThread(std::shared_ptr<ZEPAudioConverter> encoder,
                                                                       std::shared_ptr<ZEPAudioFileWriting> writer,
                                                                       OSStatus* outStatus)
{
    return ZEPConverterThread::initWithEncoders({std::move(encoder)}, {std::move(writer)}, {extractionSource()}, true,
                                                outStatus);
}

// Passes a maximum duration of 0.0 and lets the export split into several files.
OSStatus ZEPAudioEditor::exportRegion(const ZEPAudioRegionRef& region, const QString& path,
                                      const std::optional<QVariantMap>& settings, UInt32 maxSize,
                                      ZEPAudioEditorExportDelegate* delegate, std::optional<ZEPFileRef>* exportedFileRef)
{
    return exportRegion(region, path, settings, maxSize, 0.0, true, delegate, exportedFileRef);
}

// The synchronous form: it starts a normal export with the state itself as delegate, then waits
// until exportDidEnd() raises the flag. Splitting is off. The result is the start's failure, 0 for
// success, 1 for a cancelled export, or the read error.
OSStatus ZEPAudioEditor::exportRegion(const ZEPAudioRegionRef& region, const QString& path,
                                      const std::optional<QVariantMap>& settings, UInt32 maxSize, double maxDuration,
                                      ZEPAudioEditorExportProgressDelegate* progressDelegate,
                                      std::optional<ZEPFileRef>* exportedFileRef)
{
    ZEPAudioEditorExportState& state = exportState();
    state.synchronouslyExporting = true;
    // Reset before the start, so that the end of this run cannot be wiped out by a late reset.
    state.synchronousExportError = 0;
    state.synchronousExportDone = false;
    OSStatus status = exportRegion(region, path, settings, maxSize, maxDuration, false, &state, exportedFileRef);
    // A start that failed never reaches exportDidEnd(), so waiting for the flag would not end.
    if (status == noErr) {
        while (!state.synchronousExportDone) {
            if (mainthread::isMainThread()) {
                // The end is delivered on the main thread: keep its events running.
                QEventLoop loop;
                // Ends the nested loop even when no event arrives, so that the flag is tested
                // again. While the loop runs, other events of the main thread are handled too, and
                // they may call into this editor.
                QTimer::singleShot(kSynchronousPollInterval, &loop, &QEventLoop::quit);
                loop.exec();
            } else {
                // Off the main thread, the main thread must keep handling its events meanwhile. If
                // it were blocked waiting for this thread, the end would never be delivered.
                std::this_thread::sleep_for(kSynchronousPollInterval);
            }
            // Called on the thread that asked for the export. The last call can come after the
            // end, when the region is already gone and exportProgress() answers 0.
            if (progressDelegate)
                progressDelegate->exportProgressUpdated(this);
        }
        status = state.synchronousExportError;
    }
    state.synchronouslyExporting = false;
    return status;
}

OSStatus ZEPAudioEditor::exportRegion(const ZEPAudioRegionRef& region, const QString& path,
                                      const std::optional<QVariantMap>& settings, UInt32 maxSize,
                                      std::optional<ZEPFileRef>* exportedFileRef,
                                      ZEPAudioEditorExportProgressDelegate* progressDelegate)
{
    return exportRegion(region, path, settings, maxSize, 0.0, progressDelegate, exportedFileRef);
}

// Prepares the editor for a caller that pulls extractionSource() itself: the chain is connected as
// for an export, but no encoder, writer or thread is made.
OSStatus ZEPAudioEditor::beginExternalExtraction()
{
    stopPlayback();
    if (const OSStatus status = getReadyForExtraction())
        return status;
    if (ZEPMultiAudioGraph* chain = renderingChain(mEffectsGraph.get())) {
        chain->setInputSource(extractionSource());
        chain->setMaxRequestFrames(kExportMaxRequestFrames);
    }
    return noErr;
}

// The render.

AudioStreamBasicDescription ZEPAudioEditor::audioDescription()
{
    AudioStreamBasicDescription extraction;
    getExtractionAudioDescription(&extraction);
    ZEPMultiAudioGraph* chain = renderingChain(mEffectsGraph.get());
    // Outside extraction mode, or without a chain, the sound's own extraction format is the
    // answer. Otherwise the chain's format is used, with the sample rate taken from the sound.
    if (mOperationMode != kExtractionMode || !chain)
        return extraction;
    AudioStreamBasicDescription description;
    chain->getAudioDescription(&description);
    description.mSampleRate = extraction.mSampleRate;
    return description;
}

// Works in two passes. A pull from the conversion thread is sent to the chain; the chain then
// calls back with itself as sender and falls through to readPackets(). Without the sender check,
// the two would call each other endlessly. With no chain, or with effects switched off, the first
// pull reads directly.
OSStatus ZEPAudioEditor::renderExtractionFrames(UInt32* frames, AudioBufferList* ioData,
                                                AudioUnitRenderActionFlags* renderFlags,
                                                const AudioTimeStamp* timeStamp, void* sender)
{
    ZEPMultiAudioGraph* chain = renderingChain(mEffectsGraph.get());
    if (chain && mEffectsGraphEnabled && sender != chain) {
        // The chain pads the slice in which its input ends with silence: an export asks it
        // for no more than is left to export.
        const SInt64 left = framesAvailable();
        // With 1000 frames left, a request for 4096 becomes 1000, and the next one finds 0 and
        // gets the end of data. A negative count is not used as a limit.
        if (isExporting() && left >= 0 && SInt64(*frames) > left) {
            *frames = UInt32(left);
            if (*frames == 0) {
                ZEPRenderSilence(ioData, renderFlags);
                return kZEPAudioSourceEndOfData;
            }
        }
        const OSStatus status = chain->renderFrames(frames, ioData, renderFlags, timeStamp, sender);
        // The chain pads a failing source with silence: the failure ends the export's source.
        if (const OSStatus readError = mExportState ? mExportState->readError.load() : noErr) {
            *frames = 0;
            // The error stays set, so further pulls through the chain fail as well until
            // conversionFinished() or the next start clears it.
            return readError;
        }
        return status;
    }
    OSStatus status = readPackets(frames, ioData, nullptr, true, true);
    if (mExportState) {
        // Counts the frames read from the sound, not those encoded, and does so before the status
        // is examined, so that a short last slice is included.
        mExportState->relativeExportLocation += *frames;
        // No data yet and end of data are normal outcomes and are not recorded as failures.
        if (status != noErr && status != kZEPAudioSourceNoDataYet && status != kZEPAudioSourceEndOfData) {
            OSStatus none = noErr;
            // Stores the status only while the value is still noErr: a second failure finds it
            // taken and is dropped, so the first cause is the one reported.
            mExportState->readError.compare_exchange_strong(none, status);
        }
    }
    // To the puller, a sound that has nothing to give now has ended.
    return status == kZEPAudioSourceNoDataYet ? kZEPAudioSourceEndOfData : status;
}

// Splits.

ZEPAudioFileWriterList ZEPAudioEditorExportState::nextAudioFilesForConverters(const ZEPAudioConverterList& encoders,
                                                                              const ZEPAudioFileWriterList& fileWriters)
{
    // An empty list is the answer whenever no next file can be made, here and further down.
    if (encoders.empty() || fileWriters.empty() || !fileWriters.front()->file())
        return {};
    ZEPAudioFileWriting& first = *fileWriters.front();
    const UInt32 fileType = first.fileType();
    const QFileInfo info(first.file()->path());
    QString base = info.completeBaseName();
    // Trailing digits are dropped so that numbers do not pile up: take12.m4a gives the base take,
    // and the candidates are take0.m4a, take1.m4a and so on. A name made only of digits leaves an
    // empty base, and the files are then called 0, 1, 2.
    while (!base.isEmpty() && base.back().isDigit())
        base.chop(1);
    const QString extension = info.suffix();
    const QString folder = info.absolutePath() + QLatin1Char('/');

    QString path;
    // Takes the lowest free number, so gaps left by removed files are filled. If no name is free,
    // the path stays empty and the split is refused below.
    for (int i = 0; i < kMaxSplitFiles && path.isEmpty(); ++i) {
        const QString candidate = folder + base + QString::asprintf("%d", i) + QLatin1Char('.') + extension;
        if (!QFileInfo::exists(candidate))
            path = candidate;
    }
    AudioStreamBasicDescription output;
    if (path.isEmpty() || encoders.front()->getOutputDescription(&output) != noErr)
        return {};
    // The same encoder carries on into the new file, so the magic cookie, which decoders need for
    // some formats, is fetched from it again and written there too.
    QByteArray cookie;
    encoders.front()->getCompressionMagicCookie(&cookie);
    std::shared_ptr<ZEPAudioFileWriting> writer = ZEPAudioFileWriter::initWithPath(path, fileType, output);
    if (!writer)
        return {};
    writer->setTags(editor.tags());
    // The writer comes with its first track, so counting starts at 1: three encoders need two more
    // tracks.
    for (size_t i = 1; i < encoders.size(); ++i)
        writer->addTrack();
    if (!cookie.isEmpty())
        writer->setMagicCookie(cookie.constData(), UInt32(cookie.size()));
    // The new writer is not entered in the lists here; that happens when addFileWriters() is
    // called with it.
    return {writer};
}

// The end.

void ZEPAudioEditor::converterFinished(ZEPConverterThread*)
{
    ZEPAudioEditorExportState& state = exportState();
    mExportRegion.reset();
    // The thread has ended and calls its delegate last: its object may go now.
    state.exportThread.reset();
    // Called after the thread object is gone, so exportIsRunning() already answers false when the
    // delegate hears of the end.
    conversionFinished();
}

void ZEPAudioEditor::conversionFinished()
{
    ZEPAudioEditorExportState& state = exportState();
    mExportRegion.reset();
    state.relativeExportRegion.reset();
    SInt32 returnCode = 0;
    // A sound that could not be read to the end leaves no short file behind as a success.
    const OSStatus readError = state.readError.exchange(noErr);
    if (state.exportCancelled || readError != noErr) {
        // Every file the export made goes, split files included.
        for (const ZEPFileRef& file : std::as_const(state.exportedFileRefs))
            QFile::remove(file.path());
        if (!state.exportFilePath.isEmpty() && QFileInfo::exists(state.exportFilePath))
            QFile::remove(state.exportFilePath);
        state.exportFileRef.reset();
        state.exportFilePath.clear();
        // A cancel takes precedence over a read error. With neither, the code stays 0 and the
        // files are kept.
        returnCode = state.exportCancelled ? 1 : readError;
    }
    if (mEffectsGraph)
        mEffectsGraph->stop();
    setEffectsGraphEnabled(true);
    if (state.restoreSettings) {
        // Taken out of the state before it is applied, so that nothing reached from setSettings()
        // can restore it a second time.
        const QVariantMap restore = *state.restoreSettings;
        state.restoreSettings.reset();
        setSettings(restore);
    }
    NotificationCenter::defaultCenter().post(ZEPActivityFinishedNotification, this);
    // Last: the delegate may start the next export at once.
    if (ZEPAudioEditorExportDelegate* delegate = state.exportDelegate) {
        // A copy, because a delegate that starts the next export at once clears the state's list
        // while it may still be reading the one it was given.
        const ZEPAudioFileWriterList writers = state.exportedFileWriters;
        delegate->exportDidEnd(this, returnCode, writers);
    }
}

// Only asks for the end. The files are deleted in conversionFinished(), once the thread has
// finished, and the delegate then gets 1.
void ZEPAudioEditor::cancelExport()
{
    ZEPAudioEditorExportState& state = exportState();
    // Set before the thread is told to stop, so that the end finds it. If no export runs, the next
    // start clears it.
    state.exportCancelled = true;
    if (state.exportThread)
        state.exportThread->stopConversion();
}

bool ZEPAudioEditor::exportIsRunning() const
{
    return mExportState && mExportState->exportThread;
}

// Unlike cancelExport(), this leaves the cancel flag alone: what was written so far is kept and,
// without a read error, the delegate gets 0.
void ZEPAudioEditor::stopExport()
{
    if (mExportState && mExportState->exportThread)
        mExportState->exportThread->stopConversion();
}

// Progress.

SInt64 ZEPAudioEditor::exportLocation() const
{
    return mExportState ? mExportState->relativeExportLocation.load() : 0;
}

ZEPAudioRegionRef ZEPAudioEditor::relativeExportRegion() const
{
    return mExportState ? mExportState->relativeExportRegion : nullptr;
}

void ZEPAudioEditor::setExportPath(const QString& path)
{
    exportState().exportPath = path;
}

QString ZEPAudioEditor::exportPath() const
{
    return mExportState ? mExportState->exportPath : QString();
}

// Handed to the thread when an export starts, so a change made during an export applies to the
// next one.
void ZEPAudioEditor::setExportPriority(Float32 priority)
{
    exportState().exportPriority = priority;
}

Float32 ZEPAudioEditor::exportPriority() const
{
    return mExportState ? mExportState->exportPriority : 0;
}

Float32 ZEPAudioEditor::exportProgress() const
{
    const ZEPAudioRegionRef region = relativeExportRegion();
    if (!region || region->length() == 0)
        return 0;
    // A region at index 44100 with a length of 88200 stands at 0.5 when the location reaches
    // 88200. The result is not clamped.
    return Float32(double(exportLocation() - region->index()) / double(region->length()));
}

// Seconds of sound handled per second of real time: 4,410,000 frames at 44100 Hz are 100 seconds,
// and done in 5 seconds they give 20.
Float32 ZEPAudioEditor::exportRate()
{
    const ZEPAudioRegionRef region = relativeExportRegion();
    const double done = double(exportLocation() - (region ? region->index() : 0));
    const double rate = samplesPerSecond();
    double elapsed = mExportState && mExportState->exportStartTime.isValid()
                         ? double(mExportState->exportStartTime.nsecsElapsed()) / 1e9
                         : 0;
    const double seconds = done / (rate != 0 ? rate : 1);
    // Avoids dividing by zero when no time has passed or no export was ever started.
    if (elapsed == 0)
        elapsed = 1;
    return Float32(seconds / elapsed);
}

double ZEPAudioEditor::exportTimeRemaining()
{
    const ZEPAudioRegionRef region = relativeExportRegion();
    const double rate = samplesPerSecond();
    const double exportRateValue = exportRate();
    // Before the first frames are read the rate is 0, so a result of 0 can mean unknown as well as
    // done.
    if (!region || rate == 0 || exportRateValue == 0)
        return 0;
    // With 8,820,000 frames left at 44100 Hz and a rate of 20, 200 seconds of sound remain, which
    // take 10 seconds.
    return double(region->end() - exportLocation()) / rate / exportRateValue;
}

UInt32 ZEPAudioEditor::estimatedFileSize()
{
    // Holds frames at first and becomes seconds two lines down. The estimate covers the total
    // region, not the region of a running export.
    double seconds = double(totalRegionVisible(false)->length());
    const double rate = samplesPerSecond();
    if (seconds > 0 && rate > 0)
        seconds /= rate;
    const QVariantMap encode = encodeSettings();
    if (!encode.contains(kEncoderSettingsKey))
        return 0;
    const QVariantMap encoderSettings = encode.value(kEncoderSettingsKey).toMap();
    const AudioStreamBasicDescription description = ZEPASBDFromDictionary(encoderSettings);
    double size;
    if (description.mFormatID == kAudioFormatAppleLossless) {
        const QVariant stored =
            UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("AppleLosslessPreservedBits"));
        // Used when the preference is missing. It may be stored as a number or as text, and both
        // are accepted.
        double bits = 16;
        if (variant::isNumber(stored))
            bits = double(UInt32(stored.toLongLong()));
        else if (stored.typeId() == QMetaType::QString)
            bits = double(stored.toString().trimmed().toLongLong());
        // Grows in proportion to channels, bits, length and sample rate. Stereo at 16 bits and
        // 44100 Hz gives 2 * 0.5 * 0.5 * 270336 = 135168 bytes per second.
        size = description.mChannelsPerFrame * 0.5 * (bits * 0.03125) * seconds * 270336.0 *
               (description.mSampleRate / 44100.0);
    } else if (encoderSettings.contains(kBitRateKey)) {
        // Bits become bytes: 60 seconds at 128000 bits per second give 960,000.
        size = seconds * variant::doubleValue(encoderSettings.value(kBitRateKey)) * 0.125;
    } else {
        // Packets per second times their size. PCM with 4 bytes and 1 frame per packet at 44100 Hz
        // gives 176400 bytes per second; packets of variable size have 0 bytes here, and the
        // estimate is then 0.
        size = seconds * description.mSampleRate * description.mBytesPerPacket;
        if (description.mFramesPerPacket != 0)
            size /= description.mFramesPerPacket;
    }
    // Converting a double outside the range of UInt32 is undefined, so larger sizes stop at the
    // greatest value it can hold.
    return UInt32(std::clamp<double>(size, 0, 4294967295.0));
}

// Exact when each packet has a fixed number of bytes, as in PCM. A format with packets of varying
// size states 0.
bool ZEPAudioEditor::sizeIsExact()
{
    const QVariantMap encode = encodeSettings();
    if (!encode.contains(kEncoderSettingsKey))
        return false;
    return ZEPASBDFromDictionary(encode.value(kEncoderSettingsKey).toMap()).mBytesPerPacket != 0;
}

QVariantMap ZEPAudioEditor::activityStatus()
{
    const std::optional<ZEPFileRef> file = fileRef();
    const QString name = file ? file->baseName() : QString();
    if (isLoading()) {
        return {
            {QStringLiteral("indeterminate"), true},
            {QStringLiteral("progress"), 0.0},
            {QStringLiteral("remaining"), 0.0},
            {QStringLiteral("title"), localized("Loading...") + QLatin1Char(' ') + name},
        };
    }
    // The rate is put in by replacing the literal text %.1f, not by formatting, so a translation
    // must keep exactly these characters for the number to appear.
    return {
        {QStringLiteral("progress"), double(exportProgress())},
        {QStringLiteral("remaining"), exportTimeRemaining()},
        {QStringLiteral("title"), localized("Exporting...") + QLatin1Char(' ') + name},
        {QStringLiteral("message"), localized("Rate: %.1f x").replace(QStringLiteral("%.1f"),
                                                                       QString::number(exportRate(), 'f', 1))},
    };
}
