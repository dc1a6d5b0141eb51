// Reads any bytes as a speech host request head. Only 0, 400, 431 and 505
// come out; a head it takes has a token method, a target from "/" of
// visible bytes and fields with lower-case token names and values with no
// line break, and writing that request out again reads back the same.

#include "Speech/SpeechRequest.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string head(reinterpret_cast<const char*>(data), size);
    const qel::stand::ParsedHead parsed = qel::stand::parseRequestHead(head);
    if (parsed.refusal != 0) {
        if (parsed.refusal != 400 && parsed.refusal != 431 && parsed.refusal != 505) std::abort();
        return 0;
    }
    if (head.size() > qel::stand::SpeechRequest::maxHead) std::abort();
    const auto& r = parsed.request;
    if (r.method.empty() || r.target.empty() || r.target.front() != '/') std::abort();
    std::string again = r.method + " " + r.target + " HTTP/1.1";
    for (const auto& [name, value] : r.headers) {
        if (name.empty()) std::abort();
        for (const char c : name) {
            if (c >= 'A' && c <= 'Z') std::abort();
        }
        if (value.find('\r') != std::string::npos || value.find('\n') != std::string::npos) std::abort();
        again += "\r\n" + name + ": " + value;
    }
    if (again.size() <= qel::stand::SpeechRequest::maxHead) {
        const qel::stand::ParsedHead back = qel::stand::parseRequestHead(again);
        if (back.refusal != 0 || back.request.method != r.method || back.request.target != r.target ||
            back.request.headers != r.headers) {
            std::abort();
        }
    }
    // Lengths and tickets are read without throwing, whatever the fields say.
    static_cast<void>(r.contentLength());
    static_cast<void>(r.bearer());
    if (const auto host = r.header("host")) static_cast<void>(qel::stand::hostMatches(*host, {"localhost"}, 443));
    return 0;
}
