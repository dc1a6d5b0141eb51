// The wiping JSON reader behind the payload readers and the chat store reads
// exactly what the general JSON library reads: the same texts are accepted,
// into equal trees with the same kinds of numbers, whatever the tree type.
// Text with a NUL byte, which the library takes for the end of its input,
// is refused.
#include "QELWire/PlainJSONReader.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>
#include <vector>

namespace {

using PlainJSON = nlohmann::basic_json<std::map, std::vector, qel::PlainString, bool, std::int64_t, std::uint64_t,
                                       double, qel::WipingAllocator>;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property failed: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string_view::npos) {
        check(!qel::readPlainJSON<nlohmann::json>(text), "refuses a NUL byte");
        return 0;
    }
    const nlohmann::json expected = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    const auto general = qel::readPlainJSON<nlohmann::json>(text);
    check(general.has_value() == !expected.is_discarded(), "accepts what the library accepts");
    if (!general) return 0;
    check(*general == expected, "reads the same tree");
    check(general->dump() == expected.dump(), "reads the same number kinds");
    const auto plain = qel::readPlainJSON<PlainJSON>(text);
    check(plain.has_value(), "wiping tree accepts it too");
    const auto compact = plain->dump();
    check(std::string_view(compact.data(), compact.size()) == expected.dump(), "wiping tree holds the same");
    return 0;
}
