// Posting to a channel as its owner or an admin. A post that could not reach
// the server for lack of connection is kept with its identifier and signed
// bytes; the next post of the same text sends those again, so the server,
// which answers a known identifier with its first seq, holds it once.
#include "QELClassicMessaging/Channels/ChannelPosting.h"
#include "QELClassicMessaging/Channels/ChannelRequests.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELClassicMessaging/Mailbox/ClassicWriteScope.h"
#include "QELLetters/Persona.h"
#include "QELWire/Binary.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELWire/WireError.h"

#include <memory>

namespace qel {

using ChannelRequests::refuse;

// Makes the 16 random bytes that identify a post. A missing context or a failed generator throws,
// so an identifier left at its initial zeros is not used.
Bytes ClassicMailbox::channelMessageID() {
    std::unique_ptr<qel_crypto_ctx, decltype(&qel_crypto_destroy)> ctx(qel_crypto_create(), &qel_crypto_destroy);
    Bytes id(16);
    if (!ctx || qel_crypto_random(ctx.get(), id.data(), id.size()) != 1) throw WireError::backend;
    return id;
}

asio::awaitable<ClassicChannelFeed> ClassicMailbox::postToChannel(std::string typedName, std::string text) {
    auto self = shared_from_this();
    auto body = [self, typed = std::move(typedName), text = std::move(text)]() -> asio::awaitable<ClassicChannelFeed> {
        const std::string name = ChannelRequests::normalized(typed);
        // Name and text are checked before the slot is taken, so bad input is answered without
        // waiting for other channel work.
        ChannelPosting::check(text);
        auto starting = self->beginChannelWork();
        FifoHold slot = co_await std::move(starting);
        std::exception_ptr failure;
        std::optional<ClassicChannelFeed> feed;
        try {
            auto work = self->postToChannelLocked(name, text);
            feed = co_await std::move(work);
        } catch (...) {
            // The failure is carried out of the handler so that the slot is released on both paths
            // before the caller resumes with the feed or the error.
            failure = std::current_exception();
        }
        slot.release();
        if (failure) std::rethrow_exception(failure);
        co_return std::move(*feed);
    };
    auto op = onStrandDo(std::move(body));
    co_return co_await std::move(op);
}

asio::awaitable<ClassicChannelFeed> ClassicMailbox::postToChannelLocked(const std::string& name,
                                                                        const std::string& text) {
    bool live = !stopped_ && !connectionEnded_;
    if (live) {
        try {
            co_await current();
        } catch (...) {
            live = false;
        }
    }
    // Connection is tested before the right to write, so a user who is offline is told that and
    // not that the channel is read-only.
    if (!live) refuse(ClassicChannelCopy::offline);
    auto check = channelMayWriteLocked(name);
    // False is a definite no. A missing subscription or writers that could not be resolved throw
    // their own refusal from within the check.
    if (!co_await std::move(check)) refuse(ClassicChannelCopy::readOnly);

    Bytes id;
    std::optional<Bytes> kept;
    // Only the very same text reuses the identifier and bytes. If "a" was kept and "b" is posted
    // now, "b" gets a new identifier.
    if (const auto unsent = channelUnsent_.find(name); unsent != channelUnsent_.end() && unsent->second.text == text) {
        id = unsent->second.id;
        kept = unsent->second.blob;
    } else {
        id = channelMessageID();
    }
    const std::uint64_t timeMS = channelNow();
    const std::string login = session_.login;
    struct Sealed {
        Bytes blob;
        std::shared_ptr<VaultBorrow> permit;
    };
    auto seal = [&](ByteView vault, const std::shared_ptr<VaultBorrow>& borrow) {
        // Kept bytes go out as they were signed, with their first time, and timeMS is not used.
        // The vault is still opened, because the request needs the borrow for its write scope.
        if (kept) return Sealed{*kept, borrow};
        Persona persona(vault);
        // The destructor wipes the persona on each way out, also when the login check or the
        // sealing throws.
        struct Wipe {
            Persona& persona;
            ~Wipe() { persona.wipe(); }
        } wipe{persona};
        // The post must be signed by the login this session belongs to.
        if (persona.login() != login) throw ClassicMailboxError(ClassicMailboxError::Code::invalid);
        return Sealed{ChannelPosting::seal(name, text, timeMS, id, persona), borrow};
    };
    auto sealing = overVault<Sealed>(std::move(seal));
    const Sealed sealed = co_await std::move(sealing);

    CanonicalValue::Object fields;
    fields.emplace("name", CanonicalValue(name));
    fields.emplace("id", CanonicalValue(Hex::encode(id)));
    // The borrow from the sealing step goes on into the request's write scope, so it has to be
    // returned together with the bytes.
    auto scope = std::make_shared<ClassicWriteScope>(sealed.permit);
    const ChannelRequest request = ChannelRequest("channel_post", std::move(fields)).authorized(std::move(scope));
    std::optional<Reply> reply;
    std::optional<std::string> refusedCode;
    try {
        auto sending = session_.channel->request(request, sealed.blob, 0, ChannelPriority::letters);
        reply = co_await std::move(sending);
    } catch (const ChannelError& error) {
        // Only a lasting refusal is recorded. A transient refusal, a lost connection or another
        // error leaves both reply and code empty, which means the fate of the post is unknown.
        if (error.code() == ChannelError::Code::refused && error.refusal() &&
            !ChannelRequests::transient(error.refusal()->code)) {
            refusedCode = error.refusal()->code;
        }
    } catch (...) {
    }
    if (!reply) {
        if (!refusedCode) {
            // The server may already have the post, so its identifier must be kept for the retry.
            // There is one place per channel: a later unsent post replaces the earlier one.
            channelUnsent_.insert_or_assign(name, ChannelUnsent{text, id, sealed.blob});
            refuse(ClassicChannelCopy::offline);
        }
        // The server has decided, so sending the same bytes again would serve nothing.
        channelUnsent_.erase(name);
        static const std::map<std::string, std::string_view, std::less<>> texts{
            {"unknown", ClassicChannelCopy::noChannel},
            {"forbidden", ClassicChannelCopy::readOnly},
            {"limit", ClassicChannelCopy::tooManyPosts},
            {"too_large", ClassicChannelCopy::tooLarge}};
        const auto found = texts.find(*refusedCode);
        refuse(found != texts.end() ? found->second : ClassicChannelCopy::failed);
    }
    channelUnsent_.erase(name);
    if (const std::optional<std::int64_t> seq = ChannelRequests::decimalInteger(reply->fields.find("seq"));
        seq && *seq > 0) {
        // The user's own post enters the feed by the same path as a pushed one. The Locked form is
        // called because this operation already holds the slot.
        auto arrived = channelArrivedLocked(name, *seq, sealed.blob);
        co_await std::move(arrived);
    }
    // The feed is normally held by now; if the arrival produced no pass and none was held before,
    // a full catch-up reads the channel.
    if (const auto held = channelFeeds_.find(name); held != channelFeeds_.end()) co_return held->second;
    auto read = channelEntry(name);
    const std::optional<GroupJSON> entry = co_await std::move(read);
    if (!entry) refuse(ClassicChannelCopy::notSubscribed);
    auto catchUp = catchUpChannel(name, *entry);
    auto caught = co_await std::move(catchUp);
    co_return std::move(caught.first);
}

}  // namespace qel
