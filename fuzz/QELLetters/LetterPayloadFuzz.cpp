// Outside bytes through the payload readers and the order-keeping reader.
// Properties: no reader throws; what the order-keeping reader accepts
// re-encodes to a fixed point; padding keeps the kind and the features and
// lands on a step or the ceiling; a rewritten file letter is a file letter.
#include "QELLetters/OrderedPayloadJSON.h"
#include "QELLetters/Payload.h"
#include "QELWire/MessageText.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

class Counter final : public qel::LetterRandom {
public:
    void fill(std::span<std::uint8_t> out) override {
        for (auto& b : out) b = static_cast<std::uint8_t>(next_++);
    }

private:
    std::uint32_t next_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qel::ByteView input(data, size);
    const qel::Payload parsed = qel::Payload::parse(input);
    (void)qel::Payload::kindOf(input);
    (void)qel::Payload::replyID(input);
    (void)qel::Payload::edit(input);
    (void)qel::Payload::deleted(input);
    (void)qel::Payload::deleteConsent(input);
    (void)qel::Payload::quietUnknown(input);
    const auto features = qel::Payload::letterFeatures(input);
    check(features.size() <= 5);
    if (parsed.kind == qel::Payload::Kind::file) check(parsed.file && parsed.file->original.size() == size);
    if (parsed.kind == qel::Payload::Kind::text) check(qel::MessageText::scalarCount(parsed.text) <= 4000);

    try {
        qel::OrderedPayloadJSON reader(input);
        const qel::Bytes once = qel::OrderedPayloadJSON::encode(reader.object());
        qel::OrderedPayloadJSON again(once);
        check(qel::OrderedPayloadJSON::encode(again.object()) == once);
    } catch (...) {
    }

    Counter random;
    const std::string login = "carol";
    const qel::Bytes padded = qel::Payload::padded(input, login, random);
    if (padded != qel::Bytes(input.begin(), input.end())) {
        check(padded.size() == qel::Payload::padCeiling || (login.size() + padded.size()) % 1024 == 0);
        check(qel::Payload::parse(padded).kind == parsed.kind);
        check(qel::Payload::letterFeatures(padded) == features);
    }
    if (const auto file = qel::Payload::fileBytes(input, qel::LetterFeatures::classic(), std::nullopt)) {
        check(qel::Payload::parse(*file).kind == qel::Payload::Kind::file);
        check(qel::Payload::letterFeatures(*file) == qel::LetterFeatures::classic());
    }
    return 0;
}
