// The record-body builder over a payload from another client. The first
// byte picks the kind and whether the body is for a channel post; the rest
// is the payload. Properties: the body is an object whose "k" is a string
// and whose members are exactly those its kind allows, in their order; a
// post never carries a key or a reply; the body writes a text that reads
// back to the same value.
#include "../QELWire/FuzzCheck.h"
#include "QELClassicMessaging/Groups/Documents/GroupRecordBody.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

using qel::GroupJSON;

namespace {

// True when `keys` is `required` with any of `optional` in between, all in
// the order of `order`.
bool membersFit(const std::vector<std::string_view>& keys, std::initializer_list<std::string_view> order,
                std::initializer_list<std::string_view> required) {
    std::size_t at = 0;
    for (const std::string_view key : keys) {
        while (at < order.size() && order.begin()[at] != key) ++at;
        if (at == order.size()) return false;
        ++at;
    }
    for (const std::string_view key : required) {
        bool found = false;
        for (const std::string_view held : keys) found = found || held == key;
        if (!found) return false;
    }
    return true;
}

bool has(const std::vector<std::string_view>& keys, std::string_view key) {
    for (const std::string_view held : keys) {
        if (held == key) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool isPublic = (data[0] & 1) != 0;
    const GroupJSON payload = qel::GroupRecordBody::payload(qel::ByteView(data + 1, size - 1));
    QEL_FUZZ_CHECK(payload.isObject());
    constexpr std::string_view kinds[] = {"text", "file", "meme", "timer", "poll"};
    const std::size_t pick = (data[0] >> 1) % 6;
    const std::string kind = pick < 5 ? std::string(kinds[pick]) : qel::GroupRecordBody::kind(payload);

    const GroupJSON body = qel::GroupRecordBody::body(kind, payload, isPublic);
    QEL_FUZZ_CHECK(body.isObject());
    const GroupJSON* k = body["k"];
    QEL_FUZZ_CHECK(k != nullptr && k->stringValue() != nullptr);
    std::vector<std::string_view> keys;
    for (const qel::GroupJSONField& field : *body.objectFields()) keys.push_back(field.key);

    const std::string& shown = *k->stringValue();
    if (shown == "unsupported") {
        QEL_FUZZ_CHECK(keys.size() == 1);
    } else if (shown == "file") {
        QEL_FUZZ_CHECK(kind == "file");
        QEL_FUZZ_CHECK(membersFit(keys, {"name", "size", "sha256", "blob", "key", "k", "kind", "seconds", "thumb", "re"},
                                  {"name", "size", "sha256", "blob", "k", "kind"}));
        QEL_FUZZ_CHECK(has(keys, "key") != isPublic);
        const std::optional<std::int64_t> bytes = body["size"]->integerValue();
        QEL_FUZZ_CHECK(bytes && *bytes >= 0 && *bytes <= qel::GroupRecordBody::maxFile);
    } else if (shown == "text") {
        QEL_FUZZ_CHECK(kind == "text");
        QEL_FUZZ_CHECK(membersFit(keys, {"k", "text", "re"}, {"k", "text"}));
        QEL_FUZZ_CHECK(body["text"]->stringValue() != nullptr);
    } else if (shown == "meme") {
        QEL_FUZZ_CHECK(kind == "meme");
        QEL_FUZZ_CHECK(membersFit(keys, {"k", "sha", "re"}, {"k", "sha"}));
    } else {
        QEL_FUZZ_CHECK(shown == kind && kind != "timer");
        QEL_FUZZ_CHECK(membersFit(keys, {"k", "re"}, {"k"}));
    }
    if (isPublic) QEL_FUZZ_CHECK(!has(keys, "re"));
    const std::string text = body.text(GroupJSON::vaultForm);
    QEL_FUZZ_CHECK(GroupJSON::parse(text) == body);
    return 0;
}
