#pragma once

#include "QELClassicAccount/Speech/ClassicSpeechReader.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// One voice the speech host offers.
struct ClassicSpeakVoice {
    std::string id;
    std::string name;
    std::optional<std::string> gender;
    std::optional<std::string> engine;
    bool commercial = true;
    std::optional<std::string> avatar;
    std::optional<std::string> hint;

    friend bool operator==(const ClassicSpeakVoice&, const ClassicSpeakVoice&) = default;
};

// The host's voices in its order (ids unique) and its credit lines.
struct ClassicSpeakVoices {
    std::vector<ClassicSpeakVoice> voices;
    std::vector<std::string> attribution;

    friend bool operator==(const ClassicSpeakVoices&, const ClassicSpeakVoices&) = default;
};

// Readers of the speech host's text-to-speech answers, each already read by
// ClassicSpeechReader. A status other than 200 is ClassicSpeakProblem
// redirect (3xx) or status; everything else refused is badAnswer.
namespace ClassicSpeaking {

inline constexpr std::size_t listMax = 65536;
inline constexpr std::size_t voicesMax = 64;
inline constexpr std::size_t avatarMax = 524288;
inline constexpr std::size_t audioMax = 16777216;
inline constexpr std::string_view avatarsPath = "/tts/v1/avatars/";
// Credit lines shown after the host's own.
inline constexpr std::array<std::string_view, 3> attribution = {
    "Text-to-speech powered by TeraTTSv2 by TeraSpace", "Silero Models", "Vosk TTS by Alpha Cephei"};

// A picture path under avatarsPath: at most 128 bytes, a name of A-Z a-z 0-9
// . _ - ending in .png or .webp (any case), no "..", no leading dot.
bool validAvatarPath(std::string_view path);
// The voice list; a bad element is skipped, a bad optional field left out.
ClassicSpeakVoices voices(const ClassicSpeechAnswer& answer);
// A PNG or WebP picture of 1...avatarMax bytes, unchanged.
Bytes avatar(const ClassicSpeechAnswer& answer);
// A WAV file of at least 45 bytes, unchanged.
Bytes audio(const ClassicSpeechAnswer& answer);

}  // namespace ClassicSpeaking

}  // namespace qel
