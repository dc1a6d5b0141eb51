#pragma once

// The pictures of the voices: a fixed table built into the stand. A request
// names one of its paths or gets nothing; no path from a request ever
// reaches the file system.

#include <string_view>
#include <vector>

namespace qel::stand {

struct SpeechAvatar {
    std::string_view path;
    std::string_view type;
    std::string_view bytes;
};

const std::vector<SpeechAvatar>& speechAvatars();
// The avatar at exactly `path`, or none.
const SpeechAvatar* speechAvatar(std::string_view path);

}  // namespace qel::stand
