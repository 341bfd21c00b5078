#include "clipdeck/CKSideFileReader.h"

#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKClipdeckHost.h"
#include "clipdeck/CKSoundSideFiles.h"

#include "platform/MainThread.h"

#include <utility>

CKSideFileReader& CKSideFileReader::shared()
{
    static auto* reader = new CKSideFileReader;
    return *reader;
}

CKSideFileReader::CKSideFileReader() : queue_(QStringLiteral("side files"))
{
    // Behind the audio's own threads and the loaders when the processors are busy.
    queue_.setThreadPriority(0.25f);
    // Fired once a pass while loads wait: one load each time.
    loadTimer_.setInterval(0);
    QObject::connect(&loadTimer_, &QTimer::timeout, [this] {
        if (loads_.empty()) {
            loadTimer_.stop();
            return;
        }
        const std::function<void()> load = std::move(loads_.front());
        loads_.pop_front();
        load();
    });
}

void CKSideFileReader::loadInTurn(std::function<void()> load)
{
    loads_.push_back(std::move(load));
    if (!loadTimer_.isActive())
        loadTimer_.start();
}

void CKSideFileReader::read(const QString& settingsPath, const QString& samplesPath,
                            std::function<void(const Found&)> done)
{
    ++readsUnderWay_;
    queue_.addOperationWithBlock([this, settingsPath, samplesPath, done = std::move(done)] {
        Found found;
        found.settings = CKSoundSideFiles::readSettings(settingsPath, &found.settingsProblem);
        found.samplesProblem = CKSoundSideFiles::problemWithSamplesFile(samplesPath);
        mainthread::post([this, found = std::move(found), done] {
            --readsUnderWay_;
            done(found);
            tellIfDone();
        });
    });
}

void CKSideFileReader::report(const QString& line)
{
    lines_.append(line);
    // Found outside a read (a sound left out while its board loads): told with the reads of
    // that load, or on its own once the load is over.
    if (!tellingScheduled_) {
        tellingScheduled_ = true;
        mainthread::post([this] {
            tellingScheduled_ = false;
            tellIfDone();
        });
    }
}

QString CKSideFileReader::messageDescription(qsizetype lines)
{
    return lines == 1 ? QStringLiteral("A sound was not loaded as it was stored.")
                      : QStringLiteral("Some sounds were not loaded as they were stored.");
}

void CKSideFileReader::tellIfDone()
{
    if (readsUnderWay_ > 0 || lines_.isEmpty())
        return;
    const QStringList lines = std::exchange(lines_, {});
    CKClipdeckHost::current().presentError(
        Error(CKClipdeck::ErrorDomain, CKClipdeck::SoundNotLoadedAsStored, messageDescription(lines.size()),
              lines.join(QLatin1Char('\n'))));
}
