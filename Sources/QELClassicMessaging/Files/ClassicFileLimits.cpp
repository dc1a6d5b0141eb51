/*
 * Computes how large a file may be for a server limit, for memory and for free disk space, and
 * words sizes and failures for display. plainLimit is the base: most and downloadProblem both cap
 * its result at the letter bound. roomProblem rests on roomNeeded in the same way. The functions
 * hold no state, and the two problem functions return an error for the caller to use instead of
 * throwing it.
 */
#include "QELClassicMessaging/Files/ClassicFileLimits.h"

#include <algorithm>
#include <limits>
#include <string>

namespace qel {

namespace {

constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();

// Rounds to the nearest tenth, splitting whole units from the remainder so that value * 10 is
// never formed and cannot overflow. For 1536 bytes in units of 1024: 10 + (5120 + 512) / 1024 = 15
// tenths, shown as "1,5"; a zero tenth is dropped.
std::string amount(std::int64_t value, std::int64_t unit, const char* name) {
    const std::int64_t tenths = (value / unit) * 10 + ((value % unit) * 10 + unit / 2) / unit;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) text += "," + std::to_string(tenths % 10);
    return text + " " + name;
}

}  // namespace

std::string ClassicFileLimits::shown(std::int64_t bytes) {
    if (bytes >= 1'073'741'824) return amount(bytes, 1'073'741'824, "ГБ");
    if (bytes >= 1'048'576) return amount(bytes, 1'048'576, "МБ");
    if (bytes < 1024) return std::to_string(std::max<std::int64_t>(bytes, 0)) + " Б";
    return amount(bytes, 1024, "КБ");
}

// Each full sealed part yields 65,536 plain bytes, and a remainder is useful only beyond its own
// 16-byte tag. A limit of 65,600 gives q = 1, r = 48 and so 65,568; 65,560 leaves r = 8, too
// little for a tag, and gives 65,536. A limit of 16 gives 0, an empty file.
std::int64_t ClassicFileLimits::plainLimit(std::int64_t serverLimit) {
    if (serverLimit < 16) return -1;
    const std::int64_t q = serverLimit / sealedPartBytes;
    const std::int64_t r = serverLimit % sealedPartBytes;
    if (r >= 16) return q * partBytes + r - 16;
    return q * partBytes;
}

std::int64_t ClassicFileLimits::most(std::int64_t serverLimit) {
    const std::int64_t plain = plainLimit(serverLimit);
    return plain < 0 ? -1 : std::min(plain, letter);
}

std::int64_t ClassicFileLimits::roomNeeded(std::int64_t size) {
    const std::int64_t plain = std::max<std::int64_t>(size, 0);
    const std::int64_t parts = std::max<std::int64_t>(1, plain / partBytes + (plain % partBytes != 0 ? 1 : 0));
    const std::int64_t overhead = 28 * parts + roomMargin;
    // Compared by subtraction so the sum cannot overflow. A size of 65,537 has 2 parts: 56 +
    // 67,108,864 + 65,537 = 67,174,457.
    return plain > top - overhead ? top : plain + overhead;
}

void ClassicFileLimits::fitsMemory(std::int64_t size) {
    if (size > memory) throw ClassicAttachmentError(ClassicAttachmentError::Code::notInMemory);
}

std::optional<ClassicAttachmentError> ClassicFileLimits::roomProblem(std::int64_t size,
                                                                     std::optional<std::int64_t> available) {
    if (!available || roomNeeded(size) > *available) return ClassicAttachmentError(ClassicAttachmentError::Code::noRoom);
    return std::nullopt;
}

std::optional<ClassicAttachmentError> ClassicFileLimits::downloadProblem(std::int64_t size, std::int64_t serverLimit) {
    if (size < 0) return ClassicAttachmentError(ClassicAttachmentError::Code::damaged);
    const std::int64_t plain = plainLimit(serverLimit);
    // A negative plain limit refuses even an empty file. The error carries the server's own limit,
    // not the plain size derived from it.
    if (plain < 0 || size > std::min(plain, letter)) {
        return ClassicAttachmentError(ClassicAttachmentError::Code::overServer, serverLimit);
    }
    return std::nullopt;
}

std::optional<std::string> ClassicFileFailure::text(const std::optional<std::string>& reason) {
    if (!reason) return std::nullopt;
    if (*reason == serverLimit) return ClassicAttachmentError(ClassicAttachmentError::Code::serverLimitChanged).text();
    if (*reason == serverFull) return ClassicAttachmentError(ClassicAttachmentError::Code::serverFull).text();
    return std::nullopt;
}

}  // namespace qel
