#pragma once

// The device's own record of the user's copies in the private cloud: the
// objects the cloud lists and, for copies this device made or opened, what
// is inside them, so the copies can be shown without downloading them. It is
// sealed on the device under the cloud secret as "QEH1": the magic, a
// 12-byte nonce and the AES-256-GCM ciphertext and tag of the catalog JSON.

#include "QELPrivateCloud/Archive/CloudR1Archive.h"
#include "QELPrivateCloud/Requests/CloudR1Values.h"
#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// One message or file inside a catalogued copy.
struct HorizonEntry {
    std::optional<std::string> file;  // absent for a text entry
    std::string name;                 // file name, or the text's first 60 characters
    std::int64_t size = 0;            // file bytes, or UTF-8 bytes of the whole text
    std::optional<std::string> chat;
    std::optional<std::string> message;
    std::optional<std::string> direction;
    std::int64_t time = 0;
    std::optional<std::string> text;  // a text entry's first 4,000 characters
    std::optional<Bytes> thumbnail;   // at most 8,192 bytes; files only

    friend bool operator==(const HorizonEntry&, const HorizonEntry&) = default;
};

// One archive object in the cloud.
struct HorizonCopy {
    std::string id;
    std::int64_t revision = 0;
    std::int64_t size = 0;
    Bytes digest;
    std::string kind;  // "temp" or "permanent"
    std::int64_t committedAt = 0;
    std::optional<std::int64_t> expiresAt;
    bool own = false;
    std::optional<std::vector<HorizonEntry>> entries;

    // A copy of a listed item.
    static HorizonCopy of(const CloudR1Item& item, bool own,
                          std::optional<std::vector<HorizonEntry>> entries = std::nullopt);
    // The copy as a listed item; nothing when `kind` is neither kind's text.
    std::optional<CloudR1Item> item() const;

    friend bool operator==(const HorizonCopy&, const HorizonCopy&) = default;
};

struct HorizonCatalog {
    static constexpr std::size_t thumbnailLimit = 8192;
    static constexpr std::size_t textLimit = 4000;
    static constexpr std::size_t nameLimit = 60;
    static constexpr std::size_t bodyMax = 16777216;

    std::vector<HorizonCopy> copies;  // newest committedAt first, then by id
    bool complete = false;
    std::int64_t walkedAt = 0;

    // The first copy of that id, or null.
    const HorizonCopy* copy(std::string_view id) const noexcept;
    // Merges one listing page; true only when it changed nothing and the
    // catalog was already complete.
    bool take(const std::vector<CloudR1Item>& page);
    // Ends a walk that reached the end of the listing: keeps only the ids in
    // `seen` and marks the catalog complete at `at`.
    void finish(const std::set<std::string>& seen, std::int64_t at);
    // Replaces the copy of the same id, or appends it.
    void record(HorizonCopy copy);
    // Drops every copy of that id.
    void remove(std::string_view id);

    using Picture = std::function<std::optional<Bytes>(const CloudR1File&)>;
    // The entries of a selection: one per file, then one per message without files.
    static std::vector<HorizonEntry> entries(const CloudR1Selection& selection, std::int64_t at,
                                             const Picture& picture);

    // Seals the catalog; CloudR1Error wrongCode for a secret that is not 32
    // bytes, WireError format for a scope that is not 32 lower-case hex,
    // CloudR1Error tooLarge past bodyMax.
    Bytes sealed(ByteView secret, std::string_view scope) const;
    // Every failure is CloudR1Error wrongCode.
    static HorizonCatalog open(ByteView sealed, ByteView secret, std::string_view scope);

    // The catalog JSON, and its reader (CloudDecodingError when a key is
    // missing or of the wrong type).
    std::string json() const;
    static HorizonCatalog fromJSON(std::string_view json);

    friend bool operator==(const HorizonCatalog&, const HorizonCatalog&) = default;
};

}  // namespace qel
