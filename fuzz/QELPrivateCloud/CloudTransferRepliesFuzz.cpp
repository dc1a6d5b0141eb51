// Reads the replies of an upload, a download and a proof from outside
// bytes: the first byte gives the reply body's length (0 for none, else one
// less), the rest is the reply line. Each reader either refuses with its own
// cases or gives values that keep what the client relies on: a begin reply
// resumes within the object with a part of 1...65,536 bytes, a ready reply
// names the archive, an open reply speaks of the asked item before its lease
// ends, a read reply's body has the asked size, a proof reply's body fits.

#include "CloudReplyInput.h"
#include "QELWire/Binary.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using qel::CloudR1Error;

void expectRefusal(const CloudR1Error& e, bool mayChange) {
    if (e.code() == CloudR1Error::Code::invalidReply) return;
    if (mayChange && e.code() == CloudR1Error::Code::changed) return;
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 8192) return 0;
    std::optional<qel::Reply> read = cloudfuzz::replyOf(data + 1, size - 1);
    if (!read) return 0;
    qel::Reply& reply = *read;
    if (data[0] > 0) reply.body = qel::Bytes(data[0] - 1u, 0x5a);
    const std::string id(32, 'a');
    const qel::Bytes digest(32, 0xbb);
    const qel::CloudR1Item asked{id, 2, 300, digest, qel::CloudR1Kind::permanent, 1000, std::nullopt};
    try {
        const auto begun = qel::CloudR1Replies::begun(reply, id, 300, digest, 1000);
        if (begun.ready) {
            if (begun.ready->id != id || begun.ready->size != 300 || begun.ready->digest != digest) std::abort();
        } else if (begun.nextOffset < 0 || begun.nextOffset > 300 || begun.maxPart < 1 || begun.maxPart > 65536 ||
                   begun.uploadUntil <= 1000) {
            std::abort();
        }
    } catch (const CloudR1Error& e) {
        expectRefusal(e, true);
    }
    try {
        qel::CloudR1Replies::written(reply, id, 100, 50);
        if (qel::CloudR1Replies::number(reply.fields, "next_offset") != 150) std::abort();
    } catch (const CloudR1Error& e) {
        expectRefusal(e, false);
    }
    try {
        qel::CloudR1Replies::bound(reply, std::string(32, 'c'));
        if (*reply.fields.find("key_tag")->stringValue() != std::string(32, 'c')) std::abort();
    } catch (const CloudR1Error& e) {
        expectRefusal(e, true);
    }
    try {
        const std::string lease = qel::CloudR1Replies::lease(reply);
        if (lease.size() != 32) std::abort();
        const auto opened = qel::CloudR1Replies::opened(reply, asked);
        if (opened.serverTime >= opened.readUntil) std::abort();
    } catch (const CloudR1Error& e) {
        expectRefusal(e, true);
    }
    try {
        if (qel::CloudR1Replies::read(reply, 7, 20).size() != 20) std::abort();
    } catch (const CloudR1Error& e) {
        expectRefusal(e, false);
    }
    try {
        if (qel::CloudR1Replies::proved(reply, asked).size() > 32768) std::abort();
    } catch (const CloudR1Error& e) {
        expectRefusal(e, false);
    }
    return 0;
}
