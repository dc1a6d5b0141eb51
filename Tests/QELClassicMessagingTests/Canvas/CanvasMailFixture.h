/*
 * Builds a mailbox that can open canvases and gives the tests short calls to feed it letters and
 * look at what it left behind. SetUp replaces the base fixture's mailbox with one that has a
 * canvas network, lets bob's first letter in and then marks him as trusted. The letter helpers
 * seal JSON as bob and push it through receive; the readers take the results from the store and
 * from the requests the channel saw. The channel and network handlers read the fixture's members
 * at each call, so a test can change the ticket or turn rooms off between two steps.
 */
#pragma once

// A mailbox with the shared canvas over a scripted server channel, a relay
// that never answers and a clock the tests set; bob writes first, announcing
// the canvas, and is a verified contact.
#include "../MailboxFixture.h"
#include "../QuietStream.h"
#include "QELClassicMessaging/Canvas/CanvasError.h"
#include "QELClassicMessaging/Canvas/Invitations/CanvasInviteBook.h"

#include <gtest/gtest.h>

#include <chrono>

namespace qel::test {

inline constexpr std::int64_t hour = 3'600'000;

// The code of the error a run ended with, when it is an error of type E.
template <typename E>
std::optional<typename E::Code> errorCode(const std::exception_ptr& error) {
    // A run that succeeded and one that ended with another type of error both give nullopt, so
    // comparing the result with a code fails in either case.
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        return e.code();
    } catch (...) {
    }
    return std::nullopt;
}
inline std::optional<CanvasError::Code> canvasCode(const std::exception_ptr& error) {
    return errorCode<CanvasError>(error);
}
inline std::optional<ClassicAccountError::Code> accountCode(const std::exception_ptr& error) {
    return errorCode<ClassicAccountError>(error);
}

// Pads the number on the left with 'd' to 32 characters: sidOf(12) is thirty 'd's followed by
// "12". Different numbers from 0 up give different sids.
inline std::string sidOf(int n) {
    std::string digits = std::to_string(n);
    return std::string(32 - digits.size(), 'd') + digits;
}
inline const std::string secret(64, '7');

class CanvasMailTest : public MailboxTest {
protected:
    void SetUp() override {
        MailboxTest::SetUp();
        // The mailbox of the base fixture has to stop first, as the one built below works on the
        // same account, store and channel.
        run(mailbox->stop());
        ClassicSession session(account->id, alice.login, alice.bundle.fingerprint, channel, store, 65536, 1 << 20,
                               ClassicCloudAccess::disabled, false);
        // Tests reach the canvas slot through this copy's canvasScope and expect to see the
        // mailbox's own rooms there, so the copy and the session given to the mailbox must share
        // one scope.
        canvasSession = std::make_unique<ClassicSession>(session);
        ClassicMailboxSettings settings;
        settings.clock = clock;
        settings.developer = TrustRules::Developer{"qel_developer", {}};
        ClassicCanvasNetwork network;
        network.supported = [this](UUID) -> asio::awaitable<bool> { co_return serverRooms; };
        network.open = [this]() -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
            auto stream = std::make_shared<QuietStream>(io.get_executor());
            // Kept in the order handed out, so a test can close the newest stream as a lost relay
            // would, or check that the room closed it.
            streams.push_back(stream);
            co_return stream;
        };
        settings.canvasNetwork = std::move(network);
        mailbox = ClassicMailbox::create(io.get_executor(), account, session, settings);
        channel->handlers["room_ticket"] = [this](const ChannelRequest&, const std::optional<Bytes>&) {
            Reply reply;
            const std::string text = R"({"ticket":")" + ticket + R"("})";
            reply.fields = StrictJSON::object(bytesOf(text), 4);
            return reply;
        };
        // Bob writes first, announcing the canvas, so the chat exists.
        run(mailbox->receive(textLetter(1, bob, "привет")));
        trustBob();
    }

    // Replaces bob's whole contact entry, so each call undoes the one before. With proved and
    // confirmed off, trust rests on verified alone.
    void trustBob(bool verified = true, bool contact = true) {
        nlohmann::json document = account->document();
        document["contacts"][bob.login] = {{"fp", bob.bundle.fingerprint}, {"verified", verified}, {"proved", false},
                                           {"confirmed", false}, {"contact", contact}};
        account->setDocument(document);
    }

    // Takes any JSON, so tests can also send letters the mailbox must turn down. The time goes
    // into both the seal and the event, and seq is raised before use, so the first letter made
    // here is number 101.
    ServerEvent canvasLetter(const std::string& json, std::int64_t at) {
        const Bytes payload = Payload::padded(bytesOf(json), bob.login);
        const auto [id, blob] = bob.seal(alice, payload, at);
        return letterEvent(++seq, "direct", bob.login, blob, at);
    }
    // The time is the letter's own and leaves the clock alone, which lets a test place an
    // invitation before or after the mailbox's present.
    void invite(const std::string& sid, std::int64_t at, const std::string& key = secret) {
        run(mailbox->receive(canvasLetter(R"({"k":"canvas","q":1,"f":["canvas-1"],"op":"open","sid":")" + sid +
                                              R"(","key":")" + key + R"(","srv":"self","base":null})",
                                          at)));
    }
    void closed(const std::string& sid, std::int64_t at) {
        run(mailbox->receive(
            canvasLetter(R"({"k":"canvas","q":1,"f":["canvas-1"],"op":"closed","sid":")" + sid + R"("})", at)));
    }

    // Decoded straight from the store, so it shows what was written even when the mailbox itself
    // would pass it over, for example a book under another fingerprint. Gives nullopt when nothing
    // is stored for bob.
    std::optional<CanvasInviteBook> book() {
        const auto stored = runOne(store->canvasData(bob.login));
        if (!stored) return std::nullopt;
        return CanvasInviteBook::decode(*stored);
    }
    std::size_t notes(const std::string& text) {
        std::size_t n = 0;
        for (const StoredMessage& m : recordsWith(bob.login)) {
            if (m.direction == RecordDirection::note && m.content && m.content->text == text) ++n;
        }
        return n;
    }
    // The canvas letters alice sent bob, opened as bob.
    std::vector<nlohmann::json> sentLetters() {
        // Letters come out in the order the channel saw them, sends the server refused included.
        // Other requests are passed over.
        std::vector<nlohmann::json> out;
        for (const SeenRequest& r : channel->seen) {
            if (r.op != "send" || !r.body) continue;
            Persona persona(bob.vault);
            const OpenedLetter opened = SealedLetter::open(persona, *r.body, alice.login, [this](const std::string&) {
                return std::optional<VerifiedBundle>(alice.bundle);
            });
            // The parsed value is not used; the call is here for what it may throw. The tests get
            // the raw JSON instead, so they can also check that a member is absent.
            const Payload payload = Payload::parse(opened.payload);
            (void)payload;
            out.push_back(nlohmann::json::parse(opened.payload.begin(), opened.payload.end()));
        }
        return out;
    }
    std::shared_ptr<ClassicCanvasRoom> host() { return runOne(mailbox->openCanvas(bob.login, std::nullopt)); }
    // Gives the error openCanvas ended with, or null if it succeeded. The lambda captures nothing
    // and takes its values as parameters, because parameters are copied into the coroutine's frame
    // while captures would go with the temporary lambda.
    std::exception_ptr opening(std::optional<std::string> invitation) {
        return failureOf([](std::shared_ptr<ClassicMailbox> m, std::string peer,
                            std::optional<std::string> sid) -> asio::awaitable<void> {
            auto op = m->openCanvas(peer, sid);
            (void)co_await std::move(op);
        }(mailbox, bob.login, std::move(invitation)));
    }

    std::unique_ptr<ClassicSession> canvasSession;
    std::vector<std::shared_ptr<QuietStream>> streams;
    bool serverRooms = true;
    std::string ticket = std::string(64, 'c');
    std::int64_t seq = 100;
};

}  // namespace qel::test
