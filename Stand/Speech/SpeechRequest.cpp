/*
 * Turns the text of an HTTP/1.1 request head into a method, a target and a list of header fields,
 * or into the status to refuse it with. Parsing stops at the first breach of the grammar. Names
 * are stored in lower case and repeats are kept; the lookups compare names exactly, and
 * contentLength and bearer count the fields before using a value. hostMatches stands apart and
 * checks a Host value against the permitted names.
 */
#include "Speech/SpeechRequest.h"

#include <algorithm>
#include <cctype>

namespace qel::stand {

namespace {

bool tokenByte(unsigned char c) {
    return std::isalnum(c) != 0 || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

ParsedHead refused(int status) {
    ParsedHead out;
    out.refusal = status;
    return out;
}

}  // namespace

std::size_t SpeechRequest::count(std::string_view name) const {
    return static_cast<std::size_t>(
        std::count_if(headers.begin(), headers.end(), [&](const auto& field) { return field.first == name; }));
}

// Gives the first match, so a caller that must not accept repeats has to ask count first. The name
// must be passed in lower case.
std::optional<std::string> SpeechRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key == name) return value;
    }
    return std::nullopt;
}

// No value means the field is absent, while -1 means it is repeated, too long or not plain digits,
// so callers must tell the two apart. The limit of fifteen digits keeps std::stoll from
// overflowing. "0042" gives 42, "+5" gives -1.
std::optional<long long> SpeechRequest::contentLength() const {
    const std::size_t n = count("content-length");
    if (n == 0) return std::nullopt;
    const std::string value = *header("content-length");
    if (n > 1 || value.empty() || value.size() > 15 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return -1;
    }
    return std::stoll(value);
}

std::optional<std::string> SpeechRequest::bearer() const {
    if (count("authorization") != 1) return std::nullopt;
    const std::string value = *header("authorization");
    // Eight is the seven characters of the scheme and its space plus at least one of credential.
    // The scheme matches in any case; the credential keeps its own.
    if (value.size() < 8 || lower(value.substr(0, 7)) != "bearer ") return std::nullopt;
    const std::string credential(trimmed(std::string_view(value).substr(7)));
    if (credential.empty()) return std::nullopt;
    return credential;
}

// The head must come without its closing blank line: a trailing CRLF would add an empty last line,
// which has no colon and gets 400.
ParsedHead parseRequestHead(std::string_view head) {
    if (head.size() > SpeechRequest::maxHead) return refused(431);
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = head.find("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(head.substr(start));
            break;
        }
        lines.push_back(head.substr(start, end - start));
        start = end + 2;
    }
    // The request line: method, one space, target, one space, version.
    const std::string_view line = lines.front();
    const std::size_t first = line.find(' ');
    // npos is carried over, because npos + 1 would wrap to 0 and search from the start again.
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) return refused(400);
    ParsedHead out;
    out.request.method = std::string(line.substr(0, first));
    out.request.target = std::string(line.substr(first + 1, second - first - 1));
    const std::string_view version = line.substr(second + 1);
    if (out.request.method.empty() || !std::all_of(out.request.method.begin(), out.request.method.end(), [](char c) {
            return tokenByte(static_cast<unsigned char>(c));
        })) {
        return refused(400);
    }
    if (out.request.target.empty() || out.request.target.front() != '/' ||
        !std::all_of(out.request.target.begin(), out.request.target.end(),
                     [](char c) { return c > 0x20 && c < 0x7F; })) {
        return refused(400);
    }
    // Shape is checked before version: "HTTP/1.0" gets 505, "HTTP/1" gets 400.
    if (version.substr(0, 5) != "HTTP/" || version.size() != 8) return refused(400);
    if (version != "HTTP/1.1") return refused(505);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view field = lines[i];
        const std::size_t colon = field.find(':');
        if (colon == std::string_view::npos || colon == 0) return refused(400);
        const std::string_view name = field.substr(0, colon);
        // A space is no token byte, so "Host : a" and a folded line such as " a: b" are refused
        // here.
        if (!std::all_of(name.begin(), name.end(), [](char c) { return tokenByte(static_cast<unsigned char>(c)); })) {
            return refused(400);
        }
        const std::string_view value = trimmed(field.substr(colon + 1));
        // Bare CR or LF, other control bytes but the tab, and DEL are refused.
        if (std::any_of(value.begin(), value.end(), [](char c) {
                // Taken as unsigned, so bytes from 0x80 up pass instead of comparing as negative
                // numbers.
                const auto b = static_cast<unsigned char>(c);
                return (b < 0x20 && b != '\t') || b == 0x7F;
            })) {
            return refused(400);
        }
        out.request.headers.emplace_back(lower(name), std::string(value));
    }
    return out;
}

bool hostMatches(std::string_view host, const std::vector<std::string>& names, unsigned port) {
    const std::string value = lower(host);
    const std::string suffix = ":" + std::to_string(port);
    for (const std::string& name : names) {
        const std::string n = lower(name);
        // With the name localhost and port 8443, "LOCALHOST" and "localhost:8443" match,
        // "localhost:80" does not.
        if (value == n || value == n + suffix) return true;
        // An IPv6 literal comes in brackets.
        if (n.find(':') != std::string::npos && (value == "[" + n + "]" || value == "[" + n + "]" + suffix)) return true;
    }
    return false;
}

}  // namespace qel::stand
