// The input is a login reply header. Read as each kind of login: an
// accepted reply came from a header whose every key belongs to the reply,
// names the login's own kind, carries "wrap" exactly for password and
// phrase logins, and whose heads, device and wrap spell the values read.
#include "FuzzCheck.h"
#include "QELAccountHello/GreetingError.h"
#include "QELAccountHello/StrictJSON.h"
#include "QELServersSession/Login.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    qel::StrictJSONObject fields;
    try {
        fields = qel::StrictJSON::object(qel::ByteView(data, size), qel::StrictJSON::frameDepth);
    } catch (const qel::GreetingError&) {
        return 0;
    }
    int accepted = 0;
    for (qel::LoginVia via : qel::allLoginVias) {
        try {
            const qel::LoginReply reply(fields, std::nullopt, via);
            ++accepted;
            QEL_FUZZ_CHECK(reply.session == via);
            QEL_FUZZ_CHECK(reply.wrap.has_value() == (via != qel::LoginVia::device));
            for (const std::string& key : fields.keys()) {
                QEL_FUZZ_CHECK(qel::LoginReply::fields().contains(key) || qel::LoginReply::frame().contains(key));
            }
            const auto* heads = fields.find("heads")->arrayValue();
            QEL_FUZZ_CHECK(heads->size() == reply.heads.size());
            for (std::size_t k = 0; k < reply.heads.size(); ++k) {
                QEL_FUZZ_CHECK(reply.heads[k].size() == 32);
                QEL_FUZZ_CHECK(qel::Hex::encode(reply.heads[k]) == *(*heads)[k].stringValue());
            }
            if (reply.wrap) QEL_FUZZ_CHECK(qel::Hex::encode(*reply.wrap) == *fields.find("wrap")->stringValue());
            if (reply.device) QEL_FUZZ_CHECK(qel::Hex::encode(*reply.device) == *fields.find("device")->stringValue());
            QEL_FUZZ_CHECK(fields.find("ok")->boolValue() == std::optional<bool>(true));
            // With a body the same header is always refused.
            bool refused = false;
            try {
                qel::LoginReply(fields, qel::Bytes{}, via);
            } catch (const qel::WireError&) {
                refused = true;
            }
            QEL_FUZZ_CHECK(refused);
        } catch (const qel::WireError& e) {
            QEL_FUZZ_CHECK(e.code() == qel::WireError::Code::format || e.code() == qel::WireError::Code::via);
        }
    }
    // One "session" names one kind; at most one login reads it.
    QEL_FUZZ_CHECK(accepted <= 1);
    return 0;
}
