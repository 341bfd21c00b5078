#include "platform/midi/JackMIDIClient.h"

#include "platform/midi/JackMIDIGraph.h"
#include "platform/midi/JackServerPresence.h"

#include "platform/CallbackGate.h"
#include "platform/OperationQueue.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// How long the destructor gives the work left (the listing client's close) before it leaves
// it to its thread.
constexpr std::chrono::milliseconds kWorkLeftLimit{250};

} // namespace

class JackMIDIClient::JackConnection : public MIDISystem::Connection {
public:
    JackConnection(std::shared_ptr<JackMIDIGraph> graph, OperationQueue& queue,
                   std::shared_ptr<JackMIDIGraph::Link> link)
        : graph_(std::move(graph)), queue_(queue), link_(std::move(link))
    {
    }

    ~JackConnection() override
    {
        // Deliveries stop here (a cycle under way ends first); the client is closed aside.
        link_->closing.store(true);
        link_->gate->close();
        queue_.addOperationWithBlock([graph = graph_, link = link_] { graph->close(*link); });
    }

    bool ended() const override
    {
        return link_->deaf.load() || link_->serverGone.load() || graph_->serverEnded(link_->generation);
    }

private:
    const std::shared_ptr<JackMIDIGraph> graph_;
    OperationQueue& queue_;
    const std::shared_ptr<JackMIDIGraph::Link> link_;
};

JackMIDIClient::JackMIDIClient(const QString& name)
    : graph_(std::make_shared<JackMIDIGraph>(name)), queue_(std::make_unique<OperationQueue>("jack midi")),
      listingAsked_(std::make_shared<std::atomic<bool>>(false))
{
}

JackMIDIClient::~JackMIDIClient()
{
    queue_->addOperationWithBlock([graph = graph_] { graph->closeListing(); });
    const auto deadline = std::chrono::steady_clock::now() + kWorkLeftLimit;
    while (queue_->operationCount() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // A server that does not answer keeps the queue's thread: it is left to it, with the work
    // it holds (which owns what it reaches).
    if (queue_->operationCount() > 0)
        (void)queue_.release();
}

std::vector<std::string> JackMIDIClient::sourcePorts()
{
    const JackServerPlaces places = JackServerPlaces::current();
    if (!listingAsked_->exchange(true)) {
        queue_->addOperationWithBlock([graph = graph_, asked = listingAsked_, places] {
            asked->store(false);
            graph->list(places);
        });
    }
    // What was listed of another server, or of one whose files have gone since, is not shown
    // until the listing asked for now has told.
    if (!jackServerMayAnswer(places))
        return {};
    return graph_->portsOn(places.serverName);
}

std::unique_ptr<MIDISystem::Connection> JackMIDIClient::connect(const std::string& source, const QString& clientName,
                                                                const QString& portName,
                                                                std::shared_ptr<MIDIPacketSink> sink)
{
    const std::vector<std::string> ports = graph_->portsOn(JackServerPlaces::current().serverName);
    if (std::find(ports.begin(), ports.end(), source) == ports.end())
        return nullptr;
    auto link = std::make_shared<JackMIDIGraph::Link>(source, clientName, portName, std::move(sink),
                                                      graph_->generation());
    queue_->addOperationWithBlock([graph = graph_, link] { graph->open(link); });
    return std::make_unique<JackConnection>(graph_, *queue_, std::move(link));
}

uint64_t JackMIDIClient::generation() const { return graph_->generation(); }

uint64_t JackMIDIClient::connectionsLost() const { return graph_->connectionsLost(); }
