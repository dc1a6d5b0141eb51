#pragma once

#include "QELPrivateCloud/Archive/CloudR1Archive.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The record of one released device copy.
struct CloudReleaseRecord {
    std::string scope;
    std::string id;
    std::int64_t rev = 0;
    std::int64_t size = 0;
    std::string sha256;       // the object's digest as the cloud listed it
    std::string localSHA256;  // SHA-256 of the local archive's sealed bytes
    std::int64_t at = 0;

    // "released.json": a JSON array of records, in the order recorded.
    static std::string encodeList(const std::vector<CloudReleaseRecord>& records);
    // CloudDecodingError for anything but such an array.
    static std::vector<CloudReleaseRecord> decodeList(std::string_view json);

    friend bool operator==(const CloudReleaseRecord&, const CloudReleaseRecord&) = default;
};

}  // namespace qel
