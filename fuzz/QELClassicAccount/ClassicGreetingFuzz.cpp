// Reads a greeting line as the account session does: the feature words are
// the strings of its "features" array, then the feature rules and the
// limits. An accepted greeting names "users-1", neither refused word and at
// most 16 words, and its limits lie in their ranges; a hello on it carries
// "version" exactly when the server names "client-version-1".

#include "QELAccountHello/StrictJSON.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicAccount/Link/ClassicGreeting.h"

#include "../QELWire/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const qel::ByteView line(data, size);
    std::set<std::string> words;
    try {
        const qel::StrictJSONObject object = qel::StrictJSON::object(line, qel::StrictJSON::greetingDepth);
        if (const qel::StrictJSONValue* features = object.find("features"); features && features->arrayValue()) {
            for (const auto& word : *features->arrayValue()) {
                if (word.stringValue()) words.insert(*word.stringValue());
            }
        }
    } catch (const std::exception&) {
        return 0;
    }
    qel::StrictJSONObject greeting;
    qel::ClassicGreeting::Limits limits{};
    try {
        greeting = qel::ClassicGreeting::checkFeatures(line, words);
        limits = qel::ClassicGreeting::readLimits(greeting);
    } catch (const qel::ClassicAccountError& e) {
        QEL_FUZZ_CHECK(e.code() == qel::ClassicAccountError::Code::unsupported);
        return 0;
    }
    QEL_FUZZ_CHECK(words.contains("users-1") && !words.contains("servers-1") && !words.contains("devices-1"));
    QEL_FUZZ_CHECK(greeting.find("features")->arrayValue()->size() <= qel::ClassicGreeting::maxFeatures);
    QEL_FUZZ_CHECK(limits.attachmentChunk >= 1 && limits.attachmentChunk <= qel::ClassicGreeting::maxChunk);
    QEL_FUZZ_CHECK(limits.attachmentLimit >= 1);
    QEL_FUZZ_CHECK(!limits.advertisedTTSChars || *limits.advertisedTTSChars >= 1);
    const qel::CanonicalValue::Object hello = qel::ClassicGreeting::helloFields(words, "12.5", {}, false, false);
    QEL_FUZZ_CHECK(hello.contains("version") == words.contains("client-version-1"));
    return 0;
}
