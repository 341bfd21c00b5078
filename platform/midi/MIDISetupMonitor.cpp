#include "platform/midi/MIDISetupMonitor.h"

#include "platform/TimeSource.h"
#include "platform/midi/MIDISystem.h"

MIDISetupMonitor::MIDISetupMonitor(std::function<void()> onChange, double interval)
    : onChange_(std::move(onChange)), timer_(std::make_unique<Timer>()), known_(currentSources()),
      knownGeneration_(MIDISystem::shared().sourcesGeneration()),
      knownLost_(MIDISystem::shared().connectionsLost())
{
    timer_->setAction([this] { checkNow(); });
    timer_->start(interval, true);
}

MIDISetupMonitor::~MIDISetupMonitor() = default;

bool MIDISetupMonitor::checkNow()
{
    QStringList sources = currentSources();
    const uint64_t generation = MIDISystem::shared().sourcesGeneration();
    const uint64_t lost = MIDISystem::shared().connectionsLost();
    if (sources == known_ && generation == knownGeneration_ && lost == knownLost_)
        return false;
    known_ = std::move(sources);
    knownGeneration_ = generation;
    knownLost_ = lost;
    if (onChange_)
        onChange_();
    return true;
}

QStringList MIDISetupMonitor::currentSources()
{
    QStringList uids;
    for (const auto& source : MIDISystem::shared().sources())
        uids << source.uid;
    return uids;
}
