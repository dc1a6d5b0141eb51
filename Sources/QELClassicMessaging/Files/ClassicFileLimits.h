#pragma once

#include "QELClassicMessaging/Files/ClassicAttachmentError.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qel {

// The size bounds of files and the arithmetic derived from them.
struct ClassicFileLimits {
    ClassicFileLimits() = delete;

    static constexpr std::int64_t memory = 33'554'432;          // the most ever held whole in memory
    static constexpr std::int64_t letter = 17'179'869'184;      // the most a file letter may announce
    static constexpr std::int64_t roomMargin = 67'108'864;      // free space left after a file is stored
    static constexpr std::int64_t partBytes = 65'536;           // plain bytes of a part
    static constexpr std::int64_t sealedPartBytes = 65'552;     // a full part with its tag

    // The largest plain size whose sealed blob fits `serverLimit`, or -1
    // when not even an empty file fits.
    static std::int64_t plainLimit(std::int64_t serverLimit);
    // plainLimit capped at `letter`; -1 stays -1.
    static std::int64_t most(std::int64_t serverLimit);
    // Free space needed to store a file: the size, 28 bytes per started
    // part (at least one) and the margin; saturates instead of overflowing.
    static std::int64_t roomNeeded(std::int64_t size);
    // notInMemory above `memory`.
    static void fitsMemory(std::int64_t size);
    // noRoom when the space is unknown or below roomNeeded(size).
    static std::optional<ClassicAttachmentError> roomProblem(std::int64_t size, std::optional<std::int64_t> available);
    // damaged for a negative size, overServer(serverLimit) when the file
    // cannot come through the server's limit.
    static std::optional<ClassicAttachmentError> downloadProblem(std::int64_t size, std::int64_t serverLimit);
    // The size text: "0 Б", "1,5 КБ", "32 МБ", "16 ГБ".
    static std::string shown(std::int64_t bytes);
};

// The failure reasons the sender stores on a file record whose blob the
// server refused, and their texts.
struct ClassicFileFailure {
    ClassicFileFailure() = delete;

    static constexpr const char* serverLimit = "blob_too_large";
    static constexpr const char* serverFull = "blob_full";

    // The text of those two reasons; none for any other reason or none.
    static std::optional<std::string> text(const std::optional<std::string>& reason);
};

}  // namespace qel
