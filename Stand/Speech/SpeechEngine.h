#pragma once

// What speaks and what listens behind the speech host. The host calls it
// from its worker threads only, one synthesis and one recognition at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qel::stand {

// One voice the host offers.
struct SpeechVoice {
    std::string id;      // the voice identifier clients send
    std::string name;    // shown to the user
    std::string gender;  // "male" or "female"
    std::string hint;    // the language, e.g. "ru"
    std::string avatar;  // a path of SpeechAvatars
};

class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    // The voices that can speak, in the order offered.
    virtual const std::vector<SpeechVoice>& voices() const = 0;
    // A WAV file of `text` (UTF-8, read as plain text) in the voice `id`; throws on failure.
    virtual std::string speak(const std::string& id, const std::string& text) = 0;
    // The words heard in 16 kHz mono samples (empty when none); throws on failure.
    virtual std::string transcribe(const std::vector<std::int16_t>& samples) = 0;
    // What listens, as the answer's "model" names it.
    virtual std::string model() const = 0;
};

// libespeak-ng for speech and libpocketsphinx with Debian's US English
// model for recognition; with `grammar`, recognition follows that JSGF
// grammar instead of the general language model.
std::unique_ptr<SpeechEngine> makeLocalSpeechEngine(const std::filesystem::path& grammar);

}  // namespace qel::stand
