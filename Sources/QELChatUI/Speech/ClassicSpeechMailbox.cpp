/*
 * Forwards the speech screens' requests to the session's mailbox and to its speech operations.
 * Speech calls are wrapped in onStrand so that their work runs on the network executor while the
 * caller waits on its own; mailbox reads are awaited directly. The methods are coroutines that
 * start only when awaited, so this object must live until then. After that the speech calls use
 * copies of the parts they need.
 */
#include "QELChatUI/Speech/ClassicSpeechMailbox.h"

#include "QELActor/Actor.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELClassicMessaging/Speech/ClassicMailboxSpeech.h"
#include "QELClassicMessaging/Speech/ClassicSpeakPace.h"

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include <utility>

namespace qel {

asio::awaitable<bool> LiveSpeechMailbox::transcriptionAvailable() {
    // The copied pointer keeps the speech object alive while the request is suspended, and the
    // lambda never reaches back to this object from the other executor.
    auto speech = parts_.speech;
    auto running = onStrand(
        parts_.network,
        [speech]() -> asio::awaitable<bool> {
            auto asking = speech->transcriptionAvailable();
            co_return co_await std::move(asking);
        });
    co_return co_await std::move(running);
}

asio::awaitable<std::optional<ClassicAttachmentInfo>> LiveSpeechMailbox::attachment(StoredMessage row) {
    // No hop to the network executor here: the mailbox's own coroutine is awaited from where the
    // caller runs.
    auto reading = parts_.mailbox->attachment(std::move(row));
    co_return co_await std::move(reading);
}

asio::awaitable<Bytes> LiveSpeechMailbox::attachmentBytes(StoredMessage row) {
    auto reading = parts_.mailbox->attachmentBytes(std::move(row));
    co_return co_await std::move(reading);
}

asio::awaitable<std::string> LiveSpeechMailbox::transcribe(Secret body, std::function<void()> sound) {
    auto speech = parts_.speech;
    auto service = parts_.listen;
    // The request's bytes are its own, handed on whole; whoever holds them
    // last wipes them.
    auto shared = std::make_shared<Secret>(std::move(body));
    // The lambda moves the body out of the shared holder, so it is good for one run; a second run
    // would send an already emptied Secret.
    auto running = onStrand(
        parts_.network,
        [speech, service, shared, sound = std::move(sound)]() -> asio::awaitable<std::string> {
            auto sending = speech->transcribe(std::move(*shared), service, sound);
            co_return co_await std::move(sending);
        });
    co_return co_await std::move(running);
}

asio::awaitable<std::optional<std::int64_t>> LiveSpeechMailbox::speakingLimit() {
    auto speech = parts_.speech;
    auto running = onStrand(
        parts_.network,
        [speech]() -> asio::awaitable<std::optional<std::int64_t>> {
            auto asking = speech->speakingLimit();
            co_return co_await std::move(asking);
        });
    co_return co_await std::move(running);
}

asio::awaitable<std::optional<StoredMessage>> LiveSpeechMailbox::quoted(std::string peer, Bytes id) {
    auto reading = parts_.mailbox->quoted(std::move(peer), std::move(id));
    co_return co_await std::move(reading);
}

asio::awaitable<Bytes> LiveSpeechMailbox::speak(std::string text, std::string voice) {
    auto speech = parts_.speech;
    auto service = parts_.speak;
    auto pace = parts_.pace;
    // Text and voice move into the lambda because it runs on another executor, where references to
    // this coroutine's parameters would be harder to keep valid.
    auto running = onStrand(
        parts_.network,
        [speech, service, pace, text = std::move(text), voice = std::move(voice)]() -> asio::awaitable<Bytes> {
            auto speaking = speech->speak(text, voice, service, pace);
            co_return co_await std::move(speaking);
        });
    co_return co_await std::move(running);
}

}  // namespace qel
