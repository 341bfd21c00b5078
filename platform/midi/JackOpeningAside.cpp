#include "platform/midi/JackOpeningAside.h"

#include "platform/ThreadName.h"
#include "platform/devices/JackClientOpening.h"

JackOpeningAside::~JackOpeningAside()
{
    if (finished())
        thread_.join();
    else if (started())
        thread_.detach(); // see the header
}

void JackOpeningAside::start(const std::string& clientName, const std::string& serverName)
{
    if (started())
        return;
    state_ = std::make_shared<State>();
    // The server is named, not read from the environment, which a thread must not read while
    // another may change it.
    thread_ = std::thread([state = state_, clientName, serverName] {
        ThreadName::setCurrent("jack opening");
        jack_status_t status{};
        unsigned cleanups = 0;
        jack_client_t* client =
            openJackClient(clientName.c_str(), JackNullOption, &status, serverName.c_str(), 1, &cleanups);
        state->result = Result{client, status, serverName, cleanups};
        state->finished.store(true);
    });
}

std::optional<JackOpeningAside::Result> JackOpeningAside::take()
{
    if (!finished())
        return std::nullopt;
    thread_.join();
    return state_->result;
}
