// Any bytes a chat file or a cloud copy holds through the sound reader of
// the My data sound sheet. Properties: the reader never crashes; either it
// refuses the bytes or it gives a WAV of 16-bit PCM, one or two channels at
// 8 … 48 kHz, whose data chunk is exactly the rest of the file, holds whole
// frames and stays within the reader's bound.
#include "../QELWire/FuzzCheck.h"
#include "QELChatUI/Audio/ClassicSoundReader.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

std::uint32_t u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace

// The decoders' complaints about damaged input are expected here.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qel::Secret wav;
    try {
        wav = qel::ClassicSoundReader::wav(qel::ByteView(data, size));
    } catch (const qel::ClassicSoundReader::Unreadable&) {
        return 0;
    }
    const std::uint8_t* w = wav.data();
    const std::size_t n = wav.count();
    QEL_FUZZ_CHECK(n > 44);
    QEL_FUZZ_CHECK(std::memcmp(w, "RIFF", 4) == 0 && std::memcmp(w + 8, "WAVEfmt ", 8) == 0);
    QEL_FUZZ_CHECK(u32(w + 4) == n - 8 && u32(w + 16) == 16 && u16(w + 20) == 1);
    const std::uint16_t channels = u16(w + 22);
    const std::uint32_t rate = u32(w + 24);
    QEL_FUZZ_CHECK(channels == 1 || channels == 2);
    QEL_FUZZ_CHECK(rate >= 8000 && rate <= 48000);
    QEL_FUZZ_CHECK(u16(w + 32) == channels * 2 && u16(w + 34) == 16 && u32(w + 28) == rate * channels * 2);
    QEL_FUZZ_CHECK(std::memcmp(w + 36, "data", 4) == 0 && u32(w + 40) == n - 44);
    QEL_FUZZ_CHECK((n - 44) % (channels * 2u) == 0 && n - 44 <= qel::ClassicSoundReader::mostPCM);
    QEL_FUZZ_CHECK((n - 44) / (channels * 2u) <= std::size_t{rate} * qel::ClassicSoundReader::mostSeconds);
    return 0;
}
