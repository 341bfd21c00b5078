#include "platform/devices/SoundLibraryMessages.h"

#include "platform/devices/JackClientOpening.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <mutex>

namespace {
void silentAlsaError(const char*, int, const char*, int, const char*, ...) {}
// Silent, but libjack's word that it cleaned up after a lost server is heard.
void silentJackMessage(const char* message) { noteJackLibraryMessage(message); }
} // namespace

void silenceSoundLibraryMessages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(silentAlsaError);
        jack_set_error_function(silentJackMessage);
        jack_set_info_function(silentJackMessage);
    });
}
