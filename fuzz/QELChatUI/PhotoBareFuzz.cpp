// Any bytes through the JPEG metadata filter. Properties: what comes out is
// never longer than the input, starts with the start marker, has no
// application segment but JFIF, ICC and Adobe and no comment before its
// start of scan, carries the input's scan on unchanged, and filtering it
// again gives the same bytes; anything refused is refused as invalidImage.
#include "../QELWire/FuzzCheck.h"
#include "QELChatUI/Attachments/ChatMediaError.h"
#include "QELChatUI/Photo/ChatPhotoResult.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

using Byte = unsigned char;

// Walks the output's segments up to its start of scan, checks each, and
// gives where the scan starts.
qsizetype checkSegments(const QByteArray& out) {
    const auto at = [&out](qsizetype k) { return static_cast<Byte>(out[k]); };
    QEL_FUZZ_CHECK(out.size() >= 6 && at(0) == 0xFF && at(1) == 0xD8);
    qsizetype i = 2;
    for (;;) {
        QEL_FUZZ_CHECK(i + 3 < out.size() && at(i) == 0xFF);
        const Byte marker = at(i + 1);
        QEL_FUZZ_CHECK(marker != 0xFF);  // fill bytes are left out
        if (marker == 0xDA) return i;
        const qsizetype length = at(i + 2) * 256 + at(i + 3);
        const QByteArray payload = out.mid(i + 4, length - 2);
        QEL_FUZZ_CHECK(marker != 0xFE);
        if (marker == 0xE0) QEL_FUZZ_CHECK(payload.startsWith("JFIF"));
        if (marker == 0xE2) QEL_FUZZ_CHECK(payload.startsWith("ICC_PROFILE"));
        if (marker == 0xEE) QEL_FUZZ_CHECK(payload.startsWith("Adobe"));
        QEL_FUZZ_CHECK(marker < 0xE0 || marker > 0xEF || marker == 0xE0 || marker == 0xE2 || marker == 0xEE);
        i += 2 + length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray in(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QByteArray out;
    try {
        out = qel::ChatPhotoJPEG::bare(in);
    } catch (const qel::ChatMediaError& e) {
        QEL_FUZZ_CHECK(e.code() == qel::ChatMediaError::Code::invalidImage);
        return 0;
    }
    QEL_FUZZ_CHECK(out.size() <= in.size());
    const QByteArray tail = out.mid(checkSegments(out));
    QEL_FUZZ_CHECK(in.endsWith(tail));
    QEL_FUZZ_CHECK(qel::ChatPhotoJPEG::bare(out) == out);
    return 0;
}
