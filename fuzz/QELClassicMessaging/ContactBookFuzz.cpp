// A vault document through the contact book. Properties: reading fails only
// with the local vault error and the flag readers never fail; when adding a
// contact succeeds, the result lists the contact under the bundle's key, and
// every member outside "contacts", and every other entry, keeps its text
// and its order.
#include "../QELWire/FuzzCheck.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Contacts/ClassicContacts.h"
#include "QELWire/OrderedJSON.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using qel::ByteView;
using qel::OrderedJSON;

const std::string fingerprint(64, 'a');

// The members of an object other than `except`, as key and value texts.
std::vector<std::pair<std::string, std::string>> others(const OrderedJSON& object, std::string_view except) {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i < object.size(); ++i) {
        if (object.key(i) == except) continue;
        out.emplace_back(std::string(object.key(i)), std::string(qel::textOf(object.value(i))));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView vault(data, size);
    (void)qel::ClassicContacts::listed("bob", vault);
    (void)qel::ClassicContacts::blocked("bob", vault);
    qel::TrustRules::Contact before;
    try {
        before = qel::ClassicContacts::contact("bob", vault);
    } catch (const qel::ClassicLocalError& e) {
        QEL_FUZZ_CHECK(e.code() == qel::ClassicLocalError::Code::vault);
        return 0;
    }
    qel::VerifiedBundle bundle;
    bundle.login = "bob";
    bundle.fingerprint = fingerprint;
    bundle.epoch = 1;
    qel::Bytes after;
    try {
        after = qel::ClassicContacts::added(vault, "bob", bundle, 1700000000, qel::TrustRules::ServerFamily::family,
                                            qel::TrustRules::Developer{"qel_developer", {}});
    } catch (const qel::ClassicMailboxError& e) {
        QEL_FUZZ_CHECK(e.code() == qel::ClassicMailboxError::Code::keyChanged);
        return 0;
    } catch (const qel::TrustRules::Refusal&) {
        return 0;
    }
    if (after == qel::Bytes(vault.begin(), vault.end())) {
        QEL_FUZZ_CHECK(before.fingerprint == fingerprint && qel::ClassicContacts::listed("bob", vault));
        return 0;
    }
    QEL_FUZZ_CHECK(qel::ClassicContacts::listed("bob", after));
    QEL_FUZZ_CHECK(qel::ClassicContacts::contact("bob", after).fingerprint == fingerprint);
    const OrderedJSON old = OrderedJSON::parse(vault, qel::ClassicContacts::vaultDepth);
    const OrderedJSON fresh = OrderedJSON::parse(after, qel::ClassicContacts::vaultDepth);
    QEL_FUZZ_CHECK(others(old, "contacts") == others(fresh, "contacts"));
    const std::optional<OrderedJSON> oldBook = old.object("contacts");
    if (oldBook) QEL_FUZZ_CHECK(others(*oldBook, "bob") == others(*fresh.object("contacts"), "bob"));
    return 0;
}
