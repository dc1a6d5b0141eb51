// The sync reply reader on any bytes. Property: the names it finds behind
// are sorted, each once, and each is the name of an element of the reply's
// "channels" whose "latest" is above the local cursor (here the name's
// length, so that some names are behind and some are not).
#include "../QELWire/FuzzCheck.h"
#include "QELClassicMessaging/Channels/ChannelSyncReply.h"
#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto cursor = [](const std::string& name) { return static_cast<std::int64_t>(name.size()); };
    const qel::ByteView input(data, size);
    const std::optional<std::vector<std::string>> names = qel::ChannelSyncReply::behind(input, cursor);
    if (!names) return 0;
    QEL_FUZZ_CHECK(std::is_sorted(names->begin(), names->end()));
    QEL_FUZZ_CHECK(std::adjacent_find(names->begin(), names->end()) == names->end());
    // The reply read again on its own: every name comes from it.
    const qel::GroupJSON reply = qel::GroupJSON::parse(input);
    const qel::GroupJSON* channels = reply[std::string_view("channels")];
    QEL_FUZZ_CHECK(channels != nullptr && channels->arrayValue() != nullptr);
    for (const std::string& name : *names) {
        bool found = false;
        for (const qel::GroupJSON& element : *channels->arrayValue()) {
            if (!element.isObject()) continue;
            const qel::GroupJSON* named = element[std::string_view("name")];
            const qel::GroupJSON* latest = element[std::string_view("latest")];
            if (named == nullptr || named->stringValue() == nullptr || *named->stringValue() != name) continue;
            if (latest == nullptr) continue;
            const std::optional<std::int64_t> newest = latest->integerValue();
            if (newest && *newest > cursor(name)) found = true;
        }
        QEL_FUZZ_CHECK(found);
    }
    return 0;
}
