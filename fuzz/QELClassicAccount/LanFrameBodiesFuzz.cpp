// Frame bodies as a peer may send them in a secure LAN session, one after
// another (split at 0x1e bytes): each is taken apart by the link's readers
// or refused with protocolError and nothing else; received texts go into a
// sealed store under the link's history rule, and the store stays readable
// with canonical identifiers and valid texts only.
#include "QELClassicAccount/Lan/LanFileNames.h"
#include "QELClassicAccount/Lan/LanFrames.h"
#include "QELClassicAccount/Lan/LanStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

// Keeps items in memory by account name alone. Deletion reports success but removes nothing, so a
// key once added can be read back for as long as the object lives.
class FixedKeychain final : public qel::KeychainItems {
public:
    std::int32_t add(const qel::KeychainQuery& q) override {
        items[std::get<std::string>(q.at(std::string(qel::Keychain::attrAccount)))] =
            std::get<qel::Bytes>(q.at(std::string(qel::Keychain::valueData)));
        return qel::Keychain::success;
    }
    std::pair<std::int32_t, std::optional<qel::Bytes>> copyData(const qel::KeychainQuery& q) override {
        const auto found = items.find(std::get<std::string>(q.at(std::string(qel::Keychain::attrAccount))));
        if (found == items.end()) return {qel::Keychain::itemNotFound, std::nullopt};
        return {qel::Keychain::success, found->second};
    }
    std::int32_t deleteMatching(const qel::KeychainQuery&) override { return qel::Keychain::success; }
    std::map<std::string, qel::Bytes> items;
};

class NoAttributes final : public qel::ChatFileAttributes {
public:
    void apply(qel::ChatFileProtection, const std::filesystem::path&) override {}
    void excludeFromBackup(const std::filesystem::path&) override {}
};

// The process id keeps fuzz workers running side by side out of each other's files.
std::filesystem::path folder() {
    return std::filesystem::temp_directory_path() / ("qel-lan-frames-fuzz-" + std::to_string(::getpid()));
}

// One store serves the whole process, so records carry over between inputs and the closing checks
// also cover what earlier inputs left. The object is never deleted; the exit handler removes only
// its folder, with an error_code so that a failed removal does not throw during exit.
qel::LanStore& store() {
    static qel::LanStore* made = [] {
        std::filesystem::create_directories(folder());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder(), ignored);
        });
        return new qel::LanStore(folder(), std::make_shared<FixedKeychain>(), "fuzz",
                                 std::make_shared<NoAttributes>());
    }();
    return *made;
}

const std::string peer(64, 'a');

// One body through the reader its type selects.
void take(qel::ByteView data, std::int64_t at) {
    const qel::LanFrames::Body body = qel::LanFrames::read(data);
    const auto& fields = body.fields;
    if (body.type == "message") {
        const auto text = qel::LanFrames::message(fields);
        // canonical gives an optional, so an id with no canonical form compares unequal and aborts
        // as well.
        if (qel::LanText::canonical(text.id) != text.id || !qel::LanText::valid(text.text)) std::abort();
        store().update(peer, [&](std::vector<qel::LanRecord>& records) { qel::LanFrames::receive(records, text, at); });
    } else if (body.type == "ack" || body.type == "file_accept" || body.type == "file_cancel") {
        const std::string id = qel::LanFrames::id(fields);
        if (qel::LanText::canonical(id) != id) std::abort();
    } else if (body.type.starts_with("refresh_")) {
        const std::string id = qel::LanFrames::renewal(fields, body.type == "refresh_prepare");
        if (fields.size() != 2) std::abort();
        // Only refresh_prepare is held to a canonical identifier; for the other refresh_ types
        // just the field count is checked.
        if (body.type == "refresh_prepare" && qel::LanText::canonical(id) != id) std::abort();
    } else if (body.type == "file_offer") {
        const auto offer = qel::LanFrames::offer(fields);
        if (!qel::LanFileName::valid(offer.name) || offer.size < 0 || offer.size > qel::LanFileName::maxSize) {
            std::abort();
        }
    } else if (body.type == "file_chunk") {
        const qel::Bytes chunk = qel::LanFrames::chunk(fields);
        if (chunk.empty() || chunk.size() > qel::LanFileName::chunk) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t from = 0;
    std::int64_t at = 0;
    // Runs one step past the last byte to close the final body. With separators at 1 and 2 in five
    // bytes, the bodies are byte 0, an empty one, and bytes 3 to 4; empty input still gives one
    // empty body.
    for (std::size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != 0x1e) continue;
        try {
            // at counts bodies from 1, refused ones included, so within one input each body gets a
            // higher value than the one before.
            take(qel::ByteView(data + from, i - from), ++at);
        } catch (const qel::LanLinkError& e) {
            // A refusal ends only its own body, as from still moves on below. An exception of an
            // unrelated type is not caught and stops the run.
            if (e.code() != qel::LanLinkError::Code::protocolError) std::abort();
        }
        from = i + 1;
    }
    // Whatever was stored reads back, within the bound and in form.
    const auto records = store().records(peer);
    if (records.size() > qel::LanStore::maxRecords) std::abort();
    for (const auto& record : records) {
        // Records enter this store only through receive, so none may be marked outgoing.
        if (record.outgoing || qel::LanText::canonical(record.id) != record.id || !qel::LanText::valid(record.text)) {
            std::abort();
        }
    }
    return 0;
}
