// The input is a permit record. It is signed here with a real service key,
// so the record reader decides alone: a permit that reads keeps the record
// as its body, its envelope writes back to what was read, and its spans hold.
#include "CQELCrypto/qel_crypto.h"
#include "FuzzCheck.h"
#include "FuzzSigner.h"
#include "QELServerList/Permit.h"
#include "QELServerList/ServerList.h"
#include "QELWire/Envelope.h"
#include "QELWire/HybridSignature.h"
#include "QELWire/WireError.h"
#include "QELWire/WirePrefix.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const FuzzSigner service(0x33, 0x44, qel::KeyRole::service);
    const qel::ByteView input(data, size);
    qel::CanonicalValue record;
    try {
        record = qel::Canonical::parse(input);
    } catch (const qel::WireError&) {
        return 0;
    }
    if (record.objectValue() == nullptr) return 0;
    qel::Bytes message = qel::WirePrefix::service();
    message.insert(message.end(), input.begin(), input.end());
    const qel::CanonicalValue envelope(qel::CanonicalValue::Object{
        {"r", record}, {"s", qel::CanonicalValue::Array{service.sign(message).canonical()}}});
    try {
        const qel::Bytes bytes = qel::Canonical::encode(envelope);
        const qel::Permit permit = qel::Permit::verify(bytes, *service.key);
        QEL_FUZZ_CHECK(permit.envelope().body() == qel::Bytes(input.begin(), input.end()));
        QEL_FUZZ_CHECK(qel::Canonical::encode(permit.envelope().canonical()) == bytes);
        QEL_FUZZ_CHECK(permit.message() == message);
        QEL_FUZZ_CHECK(permit.id().size() == 32);
        if (permit.kind() == qel::Permit::Kind::suspend) {
            QEL_FUZZ_CHECK(permit.server() && qel::ListText::isServerID(*permit.server()));
            QEL_FUZZ_CHECK(permit.until() && *permit.until() <= permit.issued() + qel::Permit::suspendSpan);
        } else if (permit.kind() == qel::Permit::Kind::reserved) {
            QEL_FUZZ_CHECK(!permit.server() && permit.until());
            QEL_FUZZ_CHECK(*permit.until() <= permit.issued() + qel::Permit::reservedSpan);
        } else {
            QEL_FUZZ_CHECK(!permit.server() && !permit.until());
        }
    } catch (const qel::WireError& e) {
        QEL_FUZZ_CHECK(e == qel::WireError::format || e == qel::WireError::size);
    }
    return 0;
}
