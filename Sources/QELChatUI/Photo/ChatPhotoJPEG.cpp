// The JPEG metadata filter, on its own so that it builds without the rest
// of the editor.
#include "QELChatUI/Photo/ChatPhotoResult.h"

#include "QELChatUI/Attachments/ChatMediaError.h"

#include <cstring>

namespace qel {
namespace {

[[noreturn]] void invalid() { throw ChatMediaError(ChatMediaError::Code::invalidImage); }

// Whether the `length` bytes at `payload` begin with `signature`.
bool begins(const char* payload, qsizetype length, const char* signature) {
    const auto size = static_cast<qsizetype>(std::strlen(signature));
    return length >= size && std::memcmp(payload, signature, static_cast<std::size_t>(size)) == 0;
}

bool kept(unsigned char marker, const char* payload, qsizetype length) {
    switch (marker) {
    case 0xE0: return begins(payload, length, "JFIF");
    case 0xE2: return begins(payload, length, "ICC_PROFILE");
    case 0xEE: return begins(payload, length, "Adobe");
    case 0xFE: return false;
    default: return marker < 0xE0 || marker > 0xEF;
    }
}

}  // namespace

QByteArray ChatPhotoJPEG::bare(const QByteArray& jpeg) {
    const qsizetype n = jpeg.size();
    const auto b = [&jpeg](qsizetype k) { return static_cast<unsigned char>(jpeg[k]); };
    if (n < 5 || b(0) != 0xFF || b(1) != 0xD8) invalid();
    if (n == 5 || b(2) != 0xFF) invalid();
    QByteArray out;
    out.reserve(n);
    out.append(jpeg.constData(), 2);
    qsizetype i = 2;
    for (;;) {
        const unsigned char m = b(i + 1);
        qsizetype next = 0;
        if (m == 0xFF) {
            next = i + 1;  // a fill byte: the marker starts one further
        } else if (m == 0xDA) {
            out.append(jpeg.constData() + i, n - i);
            return out;
        } else {
            const qsizetype length = b(i + 2) * 256 + b(i + 3);
            next = i + 2 + length;
            if (length < 2 || next > n) invalid();
            if (kept(m, jpeg.constData() + i + 4, next - (i + 4))) out.append(jpeg.constData() + i, next - i);
        }
        if (next + 3 >= n || b(next) != 0xFF) invalid();
        i = next;
    }
}

}  // namespace qel
