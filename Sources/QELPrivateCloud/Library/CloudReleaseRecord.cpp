/*
 * Turns release records into JSON text and back. Both directions use the same seven keys, so a
 * field added to one must be added to the other. Decoding yields the whole list or throws; a bad
 * record is not skipped.
 */
#include "QELPrivateCloud/Library/CloudReleaseRecord.h"

#include <nlohmann/json.hpp>

namespace qel {

namespace {

// The type check is needed because get would turn 1.5 into 1 without an error. A missing key makes
// at throw a library exception, which decodeList converts.
std::int64_t integer(const nlohmann::json& object, const char* key) {
    const nlohmann::json& value = object.at(key);
    if (!value.is_number_integer()) throw CloudDecodingError(std::string("release record: ") + key);
    return value.get<std::int64_t>();
}

}  // namespace

std::string CloudReleaseRecord::encodeList(const std::vector<CloudReleaseRecord>& records) {
    // Starting as an array makes an empty list dump as [] and not as null, which decodeList would
    // refuse.
    nlohmann::json list = nlohmann::json::array();
    for (const CloudReleaseRecord& r : records) {
        list.push_back({{"scope", r.scope},
                        {"id", r.id},
                        {"rev", r.rev},
                        {"size", r.size},
                        {"sha256", r.sha256},
                        {"localSHA256", r.localSHA256},
                        {"at", r.at}});
    }
    return list.dump();
}

std::vector<CloudReleaseRecord> CloudReleaseRecord::decodeList(std::string_view text) {
    try {
        const nlohmann::json list = nlohmann::json::parse(text);
        if (!list.is_array()) throw CloudDecodingError("release records: not an array");
        std::vector<CloudReleaseRecord> records;
        for (const nlohmann::json& r : list) {
            if (!r.is_object()) throw CloudDecodingError("release records: not an object");
            CloudReleaseRecord record;
            record.scope = r.at("scope").get<std::string>();
            record.id = r.at("id").get<std::string>();
            record.rev = integer(r, "rev");
            record.size = integer(r, "size");
            record.sha256 = r.at("sha256").get<std::string>();
            record.localSHA256 = r.at("localSHA256").get<std::string>();
            record.at = integer(r, "at");
            records.push_back(std::move(record));
        }
        return records;
    } catch (const nlohmann::json::exception& e) {
        // Invalid JSON, empty text, a missing key and a string field of another type end here.
        throw CloudDecodingError(std::string("release records: ") + e.what());
    }
}

}  // namespace qel
