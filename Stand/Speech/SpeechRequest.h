#pragma once

// The head of one request to the speech host: the request line and the
// header fields, read strictly. Anything the host does not take is refused
// with the status it answers (400 for a malformed head, 505 for a version
// other than HTTP/1.1).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::stand {

struct SpeechRequest {
    static constexpr std::size_t maxHead = 16384;

    std::string method;
    std::string target;
    // Names in lower case, values trimmed of spaces and tabs, in the order sent.
    std::vector<std::pair<std::string, std::string>> headers;

    // How many fields of `name` (lower case) and the first one's value.
    std::size_t count(std::string_view name) const;
    std::optional<std::string> header(std::string_view name) const;
    // The one Content-Length: nothing when there is none; -1 when it is
    // repeated or not plain digits (at most 15).
    std::optional<long long> contentLength() const;
    // The credential of "Authorization: Bearer ..." (the scheme in any case).
    std::optional<std::string> bearer() const;
};

struct ParsedHead {
    // 0 when the head is good, else the status to refuse it with.
    int refusal = 0;
    SpeechRequest request;
};

// Parses the bytes before the blank line that ends a head (without it).
ParsedHead parseRequestHead(std::string_view head);

// Whether `host` (a Host value) names the speech host: one of `names`,
// alone or with ":" and `port`.
bool hostMatches(std::string_view host, const std::vector<std::string>& names, unsigned port);

}  // namespace qel::stand
