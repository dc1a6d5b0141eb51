#pragma once

// Reads a sound file held in memory (MP3, AAC and MPEG-4 audio, WAV, CAF,
// AIFF, FLAC, Ogg with Vorbis or Opus, AMR) into the 16-bit PCM WAV that
// the sound output plays: its first audio stream, at most two channels, at
// its own rate within 8 … 48 kHz. The bytes never lead the reader outside
// them: containers that name other files or addresses are refused.

#include "QELChatUI/Audio/ClassicSoundPlayer.h"
#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <cstddef>
#include <memory>
#include <stdexcept>

namespace qel {

namespace ClassicSoundReader {

// The longest sound decoded: 15 minutes at its output rate, the most the
// player plays. Decoding stops as soon as a sound goes past it.
inline constexpr std::size_t mostSeconds = 900;
// The PCM of that at the highest rate, 48 kHz stereo.
inline constexpr std::size_t mostPCM = mostSeconds * 48'000 * 2 * 2;

// The bytes are no sound this reader can decode, or decode longer than
// mostSeconds.
class Unreadable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The decoded sound as a WAV file; Unreadable otherwise.
Secret wav(ByteView file);

}  // namespace ClassicSoundReader

// A sound output that plays any file the reader decodes, handing the WAV to
// `inner`; make() throws ClassicSoundReader::Unreadable for other bytes.
std::shared_ptr<ClassicSoundOutput> makeDecodingSoundOutput(std::shared_ptr<ClassicSoundOutput> inner);

}  // namespace qel
