// Checks a voice-note file as attachments are checked. What is accepted lies
// in range and inside the file: its frames end within the bytes, and the
// measure agrees with the location.

#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include "../QELWire/FuzzCheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace note = qel::ClassicVoiceNote;
    const qel::ByteView file(data, size);
    note::Located found;
    try {
        found = note::located(file);
    } catch (const note::Failure&) {
        return 0;
    }
    const note::Info& info = found.info;
    QEL_FUZZ_CHECK(info.channels == 1 || info.channels == 2);
    QEL_FUZZ_CHECK(info.width == 1 || info.width == 2);
    QEL_FUZZ_CHECK(info.rate >= 8000 && info.rate <= 48000);
    QEL_FUZZ_CHECK(info.frames >= 1 && info.frames <= info.rate * 900);
    QEL_FUZZ_CHECK(found.offset >= 20 && found.offset <= size);
    QEL_FUZZ_CHECK(static_cast<std::uint64_t>(info.frames * info.channels * info.width) <= size - found.offset);
    QEL_FUZZ_CHECK(note::info(file) == info);
    return 0;
}
