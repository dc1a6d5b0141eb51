// What every leader operation shares: group requests with their refusal
// texts, and the direct key letters (invitations and epoch keys) sent to
// members one at a time, with the members whose keys cannot be trusted
// recorded in the seat and named in the notice.
#include "QELClassicMessaging/Contacts/ClassicContacts.h"
#include "QELClassicMessaging/Groups/Leading/GroupLeading.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupRefusal.h"
#include "QELClassicMessaging/Groups/Vault/GroupMarks.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELClassicMessaging/Mailbox/ClassicWriteScope.h"
#include "QELLetters/Payload.h"
#include "QELLetters/Persona.h"
#include "QELWire/Binary.h"

#include <algorithm>

namespace qel {

namespace {

[[noreturn]] void offline() { throw ClassicGroupRefusal(std::string(ClassicGroupCopy::offline)); }

}  // namespace

// Sends one group request and sorts a refusal by its code, in this order: a code in `passing`
// gives nullopt, one in `texts` throws that text, a transient one reads as offline, and the rest
// read as failed. A code in both `passing` and `texts` therefore passes. Exceptions other than
// GroupServerRefused leave unchanged.
asio::awaitable<std::optional<Reply>> ClassicMailbox::groupAsk(std::string op, CanonicalValue::Object fields,
                                                               std::optional<Bytes> body,
                                                               std::map<std::string, std::string> texts,
                                                               std::set<std::string> passing) {
    std::optional<std::string> code;
    try {
        auto ask = groupRequest(std::move(op), std::move(fields), std::move(body), 0, nullptr,
                                ChannelPriority::service);
        Reply reply = co_await std::move(ask);
        co_return reply;
    } catch (const GroupServerRefused& refusal) {
        code = refusal.code();
    }
    if (passing.contains(*code)) co_return std::nullopt;
    if (const auto text = texts.find(*code); text != texts.end()) throw ClassicGroupRefusal(text->second);
    if (groupCodeTransient(*code)) offline();
    throw ClassicGroupRefusal(std::string(ClassicGroupCopy::failed));
}

// Seals `payload` to one member and sends it, but only if the login resolves to the fingerprint
// `expect`. Throws GroupKeyRefused when the key differs or the trust rules refuse it,
// GroupServerRefused when the server names a reason, and the offline refusal when the channel
// fails; sendGroupLettersLocked handles these differently.
asio::awaitable<void> ClassicMailbox::sendGroupLetterTo(std::string login, GroupJSON payload, std::string expect) {
    std::optional<VerifiedBundle> bundle;
    bool changed = false;
    bool channel = false;
    try {
        auto resolving = resolveHere(login, true);
        bundle = co_await std::move(resolving);
    } catch (const ClassicMailboxError& error) {
        if (error.code() != ClassicMailboxError::Code::keyChanged) throw;
        changed = true;
    } catch (const TrustRules::Refusal& refusal) {
        // A backend failure says nothing about the member's key, so it must not count as a changed
        // one.
        if (refusal.code() == TrustRules::Refusal::Code::backend) throw;
        changed = true;
    } catch (const ChannelError&) {
        channel = true;
    }
    if (channel) offline();
    // `changed` has to be tested first: after a refused resolve `bundle` is empty and must not be
    // read.
    if (changed || bundle->fingerprint != expect) throw GroupKeyRefused("changed");

    const std::int64_t now = std::max<std::int64_t>(nowMS(), 0);
    // The payload holds a group secret: its text and the padded copy are
    // wiped.
    const PlainString text = payload.plainText(GroupJSON::payloadForm);
    const std::string ownLogin = session_.login;
    const VerifiedBundle recipient = *bundle;
    // The lambda refers to locals such as `text` and `recipient`; that holds because this
    // coroutine's frame keeps them until `sealing` has been awaited.
    auto seal = [&](ByteView vault, const std::shared_ptr<VaultBorrow>& borrow) {
        Persona persona(vault);
        struct Wipe {
            Persona& persona;
            // Runs on every way out of the lambda, also when the login check or the sealing
            // throws.
            ~Wipe() { persona.wipe(); }
        } wipe{persona};
        // The letter is sealed with this persona, so a vault of another login is refused before
        // anything is sealed.
        if (persona.login() != ownLogin) throw ClassicMailboxError(ClassicMailboxError::Code::invalid);
        Bytes padded =
            Payload::padded(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), persona.login());
        const WipeOnExit wipePadded{padded};
        auto [id, sealed] = SealedLetter::seal(persona, recipient, padded, static_cast<std::uint64_t>(now));
        return ActionLetter{std::move(id), std::move(sealed), borrow};
    };
    auto sealing = overVault<ActionLetter>(std::move(seal));
    const ActionLetter letter = co_await std::move(sealing);

    // The mark is awaited before the request, so no letter goes out with its id unmarked; a send
    // that then fails leaves the mark in place.
    auto mark = session_.store->markQuietLetter(login, letter.id, now);
    co_await std::move(mark);

    CanonicalValue::Object fields;
    fields.emplace("to", CanonicalValue(login));
    fields.emplace("id", CanonicalValue(Hex::encode(letter.id)));
    // The vault borrow taken while sealing travels in the letter and becomes the scope that
    // authorizes the send.
    const ChannelRequest request =
        ChannelRequest("send", std::move(fields)).authorized(std::make_shared<ClassicWriteScope>(letter.permit));
    std::optional<ChannelError> failure;
    try {
        auto sending = session_.channel->request(request, letter.sealed, 0, ChannelPriority::letters);
        co_await std::move(sending);
    } catch (const ChannelError& error) {
        failure = error;
    }
    if (!failure) co_return;
    // Only a refusal that carries a server code is told apart; every other channel error reads as
    // offline.
    if (failure->code() == ChannelError::Code::refused && failure->refusal()) {
        throw GroupServerRefused(failure->refusal()->code);
    }
    offline();
}

// Sends to the targets in turn and returns the logins whose send finished. One member's failure
// does not stop the rest: a refused key goes to `withheld`, any other error becomes a notice. With
// three targets and the second refused, the first and third come back.
asio::awaitable<std::vector<std::string>> ClassicMailbox::sendGroupLettersLocked(std::string group,
                                                                                 std::vector<GroupKeyTarget> to,
                                                                                 GroupJSON payload) {
    std::vector<std::string> reached;
    std::vector<GroupWithheld> withheld;
    for (const GroupKeyTarget& target : to) {
        std::optional<std::string> notice;
        try {
            auto sending = sendGroupLetterTo(target.login, payload.copy(), target.fingerprint);
            co_await std::move(sending);
            reached.push_back(target.login);
        } catch (const GroupKeyRefused& refused) {
            withheld.emplace_back(target.login, refused.reason());
        } catch (const GroupServerRefused& refusal) {
            notice = ClassicGroupLeadCopy::keyNotDelivered(target.login, refusal.code());
        } catch (const std::exception& error) {
            notice = ClassicGroupLeadCopy::keyNotDelivered(target.login, ClassicGroupCopy::message(error));
        } catch (...) {
            notice = ClassicGroupLeadCopy::keyNotDelivered(target.login, ClassicGroupCopy::failed);
        }
        if (notice) groupNoticeText_ = std::move(*notice);
    }
    auto withholding = withholdLocked(group, std::move(withheld));
    co_await std::move(withholding);
    if (!reached.empty()) {
        try {
            auto release = editGroupSeatLocked(group, [reached](const GroupJSON& seat) {
                return GroupMarks::released(seat, reached);
            });
            co_await std::move(release);
        } catch (...) {
            // The marks are tidied by the next letter that reaches them.
        }
    }
    co_return reached;
}

// Gives nullopt both when there is no pin and when reading the vault fails, so callers cannot tell
// the two apart; createGroupLocked treats both as unconfirmed.
asio::awaitable<std::optional<GroupPin>> ClassicMailbox::groupPin(std::string login) {
    auto read = [login](ByteView vault, const std::shared_ptr<VaultBorrow>&) {
        return GroupLeading::pin(ClassicContacts::contact(login, vault));
    };
    std::optional<GroupPin> pin;
    try {
        auto reading = overVault<std::optional<GroupPin>>(std::move(read));
        pin = co_await std::move(reading);
    } catch (...) {
        pin.reset();
    }
    co_return pin;
}

asio::awaitable<GroupSeatFingerprint> ClassicMailbox::groupSeatFingerprint(std::optional<GroupJSON> seat,
                                                                           std::string login) {
    auto reading = groupPin(login);
    const std::optional<GroupPin> pin = co_await std::move(reading);
    // The seat and the contact's pin are weighed together; a missing seat is passed on as a null
    // pointer.
    co_return GroupReceiving::seatFingerprint(seat ? &*seat : nullptr, login, pin);
}

asio::awaitable<void> ClassicMailbox::withholdLocked(std::string group, std::vector<GroupWithheld> withheld) {
    if (withheld.empty()) co_return;
    try {
        auto mark = editGroupSeatLocked(group, [withheld](const GroupJSON& seat) {
            return GroupMarks::withheld(seat, withheld);
        });
        co_await std::move(mark);
    } catch (...) {
        // The leader is told all the same.
    }
    // Each notice replaces the one before it, so with several withheld members the last text is
    // the one that stays.
    for (std::string& notice : GroupLeading::withheldNotices(withheld)) groupNoticeText_ = std::move(notice);
}

asio::awaitable<void> ClassicMailbox::editGroupSeatLocked(std::string group, GroupVault::SeatChange change) {
    // The change runs inside the save, on the vault bytes handed to it, so `change` must work from
    // the seat it receives and not from one read earlier.
    auto save = saveGroupsLocked([group, change](ByteView vault) { return GroupVault::editSeat(vault, group, change); });
    co_await std::move(save);
}

}  // namespace qel
