#pragma once

#include "QELClassicAccount/Audio/PulseVoiceDevice.h"

#include <asio/awaitable.hpp>

namespace qel {

namespace ClassicVoiceMedia {

// Whether the microphone may be used: true when the sound server answers
// and offers the settings' capture source (its default source when none is
// named). Never fails: a server that cannot be reached within the settings'
// timeout gives false. The answer comes on the caller's executor; the check
// runs on a thread of its own.
asio::awaitable<bool> requestMicrophone(PulseVoiceSettings settings = {});

}  // namespace ClassicVoiceMedia

}  // namespace qel
