// The sync reply: which subscriptions have posts the device has not read.
// Kept apart from the reading driver, which is coroutine code.
#include "QELClassicMessaging/Channels/ChannelSyncReply.h"

#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"

#include <algorithm>

namespace qel {

// An empty list and none mean different things: the first says that no channel has news, the
// second that the reply as a whole was unusable. A malformed element costs only itself.
std::optional<std::vector<std::string>> ChannelSyncReply::behind(
    ByteView data, const std::function<std::int64_t(const std::string&)>& cursor) {
    std::optional<GroupJSON> reply;
    try {
        reply = GroupJSON::parse(data, GroupJSON::depthLimit);
    } catch (const GroupJSONError&) {
        return std::nullopt;
    }
    if (!reply->isObject()) return std::nullopt;
    const GroupJSON* channels = (*reply)[std::string_view("channels")];
    if (channels == nullptr || channels->arrayValue() == nullptr) return std::nullopt;
    std::vector<std::string> names;
    for (const GroupJSON& element : *channels->arrayValue()) {
        if (!element.isObject()) continue;
        const GroupJSON* name = element[std::string_view("name")];
        const GroupJSON* latest = element[std::string_view("latest")];
        if (name == nullptr || name->stringValue() == nullptr || latest == nullptr) continue;
        const std::optional<std::int64_t> newest = latest->integerValue();
        if (!newest) continue;
        const std::string& text = *name->stringValue();
        // Equal numbers mean nothing new: with a cursor of 5, a latest of 5 is skipped and 6 is
        // listed. If a name occurs twice, one element above the cursor is enough, and the search
        // keeps it from being added again. The search is linear because the names are sorted only
        // afterwards.
        if (cursor(text) < *newest && std::find(names.begin(), names.end(), text) == names.end()) {
            names.push_back(text);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace qel
