// Cuts client bytes into requests twice: in one piece and in pieces whose
// sizes the input chooses. The requests and the broken state must be the
// same; each request's number, name and body length must be its header's;
// and the reader holds no more than a bounded multiple of what it was fed,
// whatever a header promises.

#include "Frames.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxBody = 1 << 20;

struct Outcome {
    std::vector<qel::stand::RequestFrame> requests;
    bool broken = false;
};

Outcome cut(const std::string& bytes, const std::vector<std::size_t>& pieces) {
    Outcome out;
    qel::stand::RequestReader reader(kMaxBody);
    std::size_t at = 0;
    std::size_t piece = 0;
    while (at < bytes.size()) {
        const std::size_t n = std::min(bytes.size() - at, pieces.empty() ? bytes.size() : std::max<std::size_t>(1, pieces[piece++ % pieces.size()]));
        reader.feed(std::string_view(bytes).substr(at, n));
        at += n;
        // What a promise costs: never more than what came, a line and slack.
        if (reader.held() > 4 * at + 2 * qel::stand::kMaxLine + 64) std::abort();
        while (auto request = reader.next()) {
            if (request->header["i"].get<std::uint64_t>() != request->id) std::abort();
            if (request->header["t"].get<std::string>() != request->op) std::abort();
            const bool promised = request->header.contains("blob");
            if (promised != request->body.has_value()) std::abort();
            if (promised && request->header["blob"].get<std::uint64_t>() != request->body->size()) std::abort();
            out.requests.push_back(std::move(*request));
        }
    }
    out.broken = reader.broken();
    return out;
}

bool same(const Outcome& a, const Outcome& b) {
    if (a.broken != b.broken || a.requests.size() != b.requests.size()) return false;
    for (std::size_t k = 0; k < a.requests.size(); ++k) {
        const auto& x = a.requests[k];
        const auto& y = b.requests[k];
        if (x.id != y.id || x.op != y.op || x.header != y.header || x.body != y.body) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte chooses how many piece sizes follow.
    const std::size_t count = std::min<std::size_t>(data[0] % 8, size - 1);
    std::vector<std::size_t> pieces;
    for (std::size_t i = 0; i < count; ++i) pieces.push_back(data[1 + i]);
    const std::string bytes(reinterpret_cast<const char*>(data + 1 + count), size - 1 - count);
    if (!same(cut(bytes, {}), cut(bytes, pieces))) std::abort();
    return 0;
}
