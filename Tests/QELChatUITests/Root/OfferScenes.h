#pragma once

// The conversation's offer row: a contact asks Alice to let either of them
// delete messages in their chat, and her conversation with them offers the
// request with its «Согласиться» and «Отказаться».

#include "LegibleStand.h"
#include "PictureScenes.h"

#include <exception>
#include <optional>
#include <string>

namespace qel::testing {

// Whether `box` holds a letter from `from`.
inline bool heardFrom(ClassicClientRuntime& runtime, ClassicMailbox& box, const std::string& from) {
    for (const StoredMessage& record : onRuntime(runtime, box.history(from, std::nullopt)).records) {
        if (record.direction == RecordDirection::incoming) return true;
    }
    return false;
}

// Alice's conversation with `peer` (`login`) open; they write to each
// other, so that each app knows the other's takes the request, and `peer`
// asks to let either delete messages there, until the row offers the
// request, its answers enabled.
inline void peerAsksToDelete(LegibleStand& f, Peer& peer, const char* login) {
    (void)onRuntime(*peer.runtime, peer.box->send("Добрый день", "alice", std::nullopt, std::nullopt));
    ASSERT_TRUE(test::waitUntil([&] { return heardFrom(*f.runtime, *f.model->mailbox(), login); }, longWait))
        << login << "'s letter never reached Alice";
    (void)onRuntime(*f.runtime, f.model->mailbox()->send("Здравствуйте", login, std::nullopt, std::nullopt));
    ASSERT_TRUE(test::waitUntil([&] { return heardFrom(*peer.runtime, *peer.box, "alice"); }, longWait))
        << "Alice's letter never reached " << login;
    f.view()->openConversation(QString::fromUtf8(login));
    ASSERT_TRUE(f.showing("conversation-attach"));
    bool asked = false;
    try {
        asked = onRuntime(*peer.runtime, peer.box->setDeleteConsent("alice", true));
    } catch (const std::exception& e) {
        FAIL() << login << " could not ask: " << e.what();
    }
    ASSERT_TRUE(asked) << login << "'s request was not sent";
    ASSERT_TRUE(f.showing("chat-delete-accept"))
        << "no row offers " << login << "'s request: state " << f.view()->deletion()->hasState() << ", asked "
        << (f.view()->deletion()->hasState() && f.view()->deletion()->state()->asked) << ", refusal \""
        << f.view()->deletion()->refusal().value_or("") << "\"";
    ASSERT_TRUE(f.enabledSoon("chat-delete-accept"));
    ASSERT_TRUE(f.enabledSoon("chat-delete-decline"));
}

}  // namespace qel::testing
