// What the chats screens read and change through the core: the chat list,
// pages, opening a chat, queueing a text, marking read, commands, key
// decisions and the events the online work reports.

#include "QELMessaging/core/MessagingCore.h"

#include "QELAccountKeys/AccountLogin.h"
#include "QELChatStore/ChatStoreError.h"
#include "QELLetters/DeveloperKeys.h"
#include "QELWire/MessageText.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace qel {

namespace {

// Both "text" and "note" show as text, but only when a text is stored. A missing kind, an unknown
// kind or a text kind without its text gives unsupported.
ChatPreview previewOf(const std::optional<std::string>& kind, const std::optional<std::string>& text) {
    if (kind && (*kind == "text" || *kind == "note")) return text ? ChatPreview::ofText(*text) : ChatPreview::unsupported();
    if (kind && *kind == "file") return ChatPreview::attachment();
    return ChatPreview::unsupported();
}

// Turns any failure of the normalizing into unknownLogin, so callers see one error for a bad
// login.
std::string normalizedLogin(const std::string& login) {
    try {
        return AccountLogin::normalize(login);
    } catch (...) {
        throw ChatsError(ChatsError::Code::unknownLogin);
    }
}

// Accepts lower-case digits only: an "A" is refused where an "a" passes. decideKeyHere() compares
// fingerprints character by character, so a second spelling of the same value would not match.
bool isFingerprint(const std::string& text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// Called after a suspension, since other work can run on the strand in the meantime. The caller
// passes the lifeSerial_ it read before suspending; a different value now means its results belong
// to an earlier life.
void MessagingCore::requireCurrent(std::uint64_t life) const {
    if (!chatsReady() || lifeSerial_ != life) throw ChatsError(ChatsError::Code::superseded);
}

// Keeps only a weak reference: while someone holds the first object, later callers get that one
// and their own candidate is ignored. Once it is gone, the next candidate takes its place. Callers
// must go on with the returned pointer.
std::shared_ptr<void> MessagingCore::shareChats(std::shared_ptr<void> candidate) {
    if (auto live = sharedChats_.lock()) return live;
    sharedChats_ = candidate;
    return candidate;
}

asio::awaitable<void> MessagingCore::refreshChatsHere() {
    if (!chatsReady()) throw ChatsError(ChatsError::Code::locked);
    const std::uint64_t life = lifeSerial_;
    chatView_->active = true;
    syncChatPhase();
    // Lets the newest refresh win. If two refreshes hold serials 5 and 6, the one with 5 sees 6
    // after its read and returns quietly, leaving the list to the other. A changed life throws
    // instead.
    const std::uint64_t serial = ++chatView_->listSerial;
    // Copied because the page reads below write new entries into the live map, and other work may
    // change it while this method is suspended.
    const auto requests = chatView_->requests;
    auto store = store_;
    auto reading = store->chatPreviews();
    std::vector<StoredChatPreview> previews = co_await std::move(reading);
    requireCurrent(life);
    if (chatView_->listSerial != serial) co_return;
    std::vector<ChatsRow> rows;
    for (const StoredChatPreview& stored : previews) {
        ChatsRow row;
        row.login = stored.summary.peer;
        row.title = stored.summary.title;
        // Without a time the preview stays absent, which is not the same as the unsupported
        // preview that previewOf() gives for an unknown kind.
        if (stored.at) row.preview = previewOf(stored.kind, stored.text);
        row.at = stored.at;
        row.unread = stored.summary.unread;
        row.keyState = stored.summary.keyState;
        row.hasQueued = stored.hasQueued;
        rows.push_back(std::move(row));
    }
    // Rows with a time come first, newest first; equal times and rows without a time go by login.
    // For example b at 200, a at 100, and d and c without a time end up as b, a, c, d.
    std::stable_sort(rows.begin(), rows.end(), [](const ChatsRow& a, const ChatsRow& b) {
        if (a.at.has_value() != b.at.has_value()) return a.at.has_value();
        if (a.at && *a.at != *b.at) return *a.at > *b.at;
        return a.login < b.login;
    });
    chatView_->rows = std::move(rows);
    chatView_->loaded = true;
    // The list is shown before the pages are read again, so a slow or failing page does not hold
    // it back.
    chatView_->notifyChatViews();
    for (const auto& [login, request] : requests) {
        requireCurrent(life);
        if (chatView_->listSerial != serial) co_return;
        const auto pending = chatView_->requests.find(login);
        // A page asked for again since the copy has a newer token, such as 8 against 7 here, and
        // is left to that request. An entry removed in the meantime is skipped too.
        if (pending == chatView_->requests.end() || pending->second.token != request.token) continue;
        // A page that fails to load does not stop the others. If the life has ended,
        // requireCurrent() throws at the start of the next round.
        try {
            auto page = readChatPageHere(login, request.before);
            co_await std::move(page);
        } catch (...) {
        }
    }
}

asio::awaitable<ChatsPage> MessagingCore::readChatPageHere(std::string login, std::optional<MessageCursor> before) {
    if (!chatsReady()) throw ChatsError(ChatsError::Code::locked);
    const std::uint64_t life = lifeSerial_;
    chatView_->active = true;
    syncChatPhase();
    const std::uint64_t token = ++chatView_->pageSerial;
    // Recorded before the first suspension, so that a refresh can repeat the request and a newer
    // one for the same login is noticed. If token 4 is recorded while the read with token 3 is
    // under way, that read throws superseded and leaves the page to 4. The entry stays when the
    // read fails, so the next refresh tries it again.
    chatView_->requests[login] = ChatPresentation::PageRequest{before, token};
    auto store = store_;
    auto finding = store->chatID(login);
    const ChatID chat = co_await std::move(finding);
    requireCurrent(life);
    if (!chatPageReader_) throw ChatsError(ChatsError::Code::unavailable);
    auto reading = chatPageReader_(store, chat, before);
    const StoredChatPage page = co_await std::move(reading);
    requireCurrent(life);
    // The entry is also missing after forgetContent(), so a page read across that call is dropped
    // here and does not bring the content back.
    const auto request = chatView_->requests.find(login);
    if (request == chatView_->requests.end() || request->second.token != token) {
        throw ChatsError(ChatsError::Code::superseded);
    }
    ChatsPage out;
    out.before = page.before;
    for (const StoredMessage& stored : page.records) {
        ChatsMessage message;
        message.id = stored.id;
        message.direction = stored.direction;
        message.at = stored.at;
        message.status = stored.status;
        // A record without content still becomes a message, shown as unsupported, so the page has
        // one message for each record.
        if (stored.content) {
            message.content = previewOf(stored.content->kind, stored.content->text);
            message.failure = stored.content->failure;
        } else {
            message.content = ChatPreview::unsupported();
        }
        out.messages.push_back(std::move(message));
    }
    // Replaces the page held for this login: reading an older page does not add to the newer one
    // but takes its place.
    chatView_->pages[login] = out;
    chatView_->notifyChatViews();
    co_return out;
}

asio::awaitable<void> MessagingCore::openChatHere(std::string login) {
    // Checked before the account state, so a malformed login reports unknownLogin even when no
    // account is open.
    const std::string peer = normalizedLogin(login);
    if (!chatsReady()) throw ChatsError(ChatsError::Code::locked);
    const std::uint64_t life = lifeSerial_;
    // The lookup comes first and its error passes through, so a failed lookup leaves ensureChat()
    // uncalled.
    auto looking = performChatCommandHere(ChatsCommand{ChatsCommand::Lookup{peer}});
    co_await std::move(looking);
    requireCurrent(life);
    auto store = store_;
    auto ensuring = store->ensureChat(peer);
    co_await std::move(ensuring);
    requireCurrent(life);
    auto refreshing = refreshChatsHere();
    co_await std::move(refreshing);
}

asio::awaitable<Bytes> MessagingCore::enqueueTextHere(std::string login, std::string text) {
    const std::string peer = normalizedLogin(login);
    if (!chatsReady()) throw ChatsError(ChatsError::Code::locked);
    const std::uint64_t life = lifeSerial_;
    if (!MessageText::hasContent(text)) throw ChatStoreError(ChatStoreError::Code::invalid);
    // A missing clock or a time before 1970 counts as 0, so the time handed to the store is not
    // negative.
    const std::int64_t now = std::max<std::int64_t>(chatNowMS_ ? chatNowMS_() : 0, 0);
    auto store = store_;
    auto appending = store->appendOutgoing(peer, text, now);
    const OutgoingMessage appended = co_await std::move(appending);
    // The text is stored by now, so nothing below may throw: a caller that saw an error might
    // queue it twice. That is why the life is compared here without requireCurrent(). If it has
    // changed, the refresh is skipped and the id is still returned.
    const auto token = chatLifetime();
    if (token && token->life == life) {
        try {
            auto refreshing = refreshChatsHere();
            co_await std::move(refreshing);
        } catch (...) {
        }
    }
    co_return appended.id;
}

asio::awaitable<void> MessagingCore::markChatReadHere(std::string login) {
    const std::string peer = normalizedLogin(login);
    if (!chatsReady()) throw ChatsError(ChatsError::Code::locked);
    const std::uint64_t life = lifeSerial_;
    auto store = store_;
    auto finding = store->chatID(peer);
    const ChatID chat = co_await std::move(finding);
    // Stops before markRead() when the life has changed, so a chat id found in one life is not
    // used in the next.
    requireCurrent(life);
    auto marking = store->markRead(chat);
    co_await std::move(marking);
    requireCurrent(life);
    auto refreshing = refreshChatsHere();
    co_await std::move(refreshing);
}

// Runs one command and then reads the list again. An error of the command skips the refresh and
// reaches the caller; so does an error of the refresh, although the command has been carried out
// by then.
asio::awaitable<void> MessagingCore::dispatchChatHere(ChatsCommand command) {
    if (!chatsReady()) throw ChatsError(ChatsError::Code::locked);
    const std::uint64_t life = lifeSerial_;
    auto performing = performChatCommandHere(std::move(command));
    co_await std::move(performing);
    requireCurrent(life);
    auto refreshing = refreshChatsHere();
    co_await std::move(refreshing);
}

asio::awaitable<void> MessagingCore::decideKeyHere(std::string login, std::string fingerprint, bool trust) {
    const std::string peer = normalizedLogin(login);
    if (!isFingerprint(fingerprint)) throw ChatsError(ChatsError::Code::invalidFingerprint);
    // Keeps the whole token and not just the life counter, so a change of the session's generation
    // during the command also leaves keyChanges untouched below.
    const auto before = chatLifetime();
    if (!before) throw ChatsError(ChatsError::Code::locked);
    ChatsCommand command = trust ? ChatsCommand{ChatsCommand::TrustNewKey{peer, fingerprint}}
                                 : ChatsCommand{ChatsCommand::DistrustKey{peer, fingerprint}};
    auto dispatching = dispatchChatHere(std::move(command));
    co_await std::move(dispatching);
    if (chatLifetime() == before) {
        const auto found = chatView_->keyChanges.find(peer);
        // A KeyChanged event may have stored another fingerprint while the command ran. If the
        // decision was about one key and the entry now names a second, the entry stays, as that
        // key is still undecided.
        if (found != chatView_->keyChanges.end() && found->second == fingerprint) {
            chatView_->keyChanges.erase(found);
            chatView_->notifyChatViews();
        }
    }
}

asio::awaitable<void> MessagingCore::chatEventHere(CoreEvent event, ChatEventToken lifetime) {
    // Owner, life and connection must all match, so an event reported by an earlier session is
    // dropped without an error. With no open chat life nothing matches.
    if (!(chatLifetime() == std::optional<ChatEventToken>(lifetime))) co_return;
    ChatPresentation& view = *chatView_;
    bool refresh = false;
    // These two end here and reach neither the view nor the inboxes through this method.
    if (std::holds_alternative<CoreEvent::Phase>(event.value) || std::holds_alternative<CoreEvent::DeviceOff>(event.value)) {
        co_return;
    }
    if (std::holds_alternative<CoreEvent::Incoming>(event.value)) {
        refresh = true;
    } else if (const auto* changed = std::get_if<CoreEvent::KeyChanged>(&event.value)) {
        view.keyChanges[changed->login] = changed->fingerprint;
        refresh = true;
    } else if (const auto* rejected = std::get_if<CoreEvent::Rejected>(&event.value)) {
        const bool listed = std::any_of(view.rows.begin(), view.rows.end(),
                                        [&](const ChatsRow& row) { return row.login == rejected->login; });
        // The notice is for a sender without a row in the list. For a listed login the refresh
        // alone follows.
        if (!listed) view.eventNotice = "Письмо от @" + rejected->login + " не прошло проверку";
        refresh = true;
    } else if (std::holds_alternative<CoreEvent::DeveloperMismatch>(event.value)) {
        view.eventNotice = "Ключи @" + std::string(DeveloperKeys::login) + " не совпадают с ключами выпуска";
    } else if (std::holds_alternative<CoreEvent::Skipped>(event.value)) {
        // Stays at the largest value, since a signed overflow would be undefined behaviour.
        if (view.skipped < std::numeric_limits<std::int64_t>::max()) view.skipped += 1;
    } else if (const auto* alert = std::get_if<CoreEvent::Alert>(&event.value)) {
        // Alerts of another kind change nothing in the view but still go to the inboxes.
        if (alert->kind == "guessing") {
            view.guessingAttempts = alert->count;
            view.eventNotice = "Кто-то подбирал пароль к вашей учётной записи. Попыток: " + std::to_string(alert->count);
        }
    }
    // Sent before the refresh, which can suspend or fail, so event readers do not depend on how it
    // ends.
    view.sendChatEvent(event);
    // A completed refresh notifies the views itself, so the direct call is left to events that do
    // not touch the list.
    if (refresh) {
        try {
            auto refreshing = refreshChatsHere();
            co_await std::move(refreshing);
        } catch (...) {
        }
    } else {
        view.notifyChatViews();
    }
}

// ---- Hops -------------------------------------------------------------------

asio::awaitable<ChatsPage> MessagingCore::readChatPage(std::string login, std::optional<MessageCursor> before) {
    // This hop and the ones below share one shape. The methods ending in Here use the core's
    // members without a lock and must run on strand_, so the call is wrapped in a body and sent
    // there. The body owns the arguments and a shared pointer to the core, which keeps both alive
    // while the work is suspended.
    auto self = shared_from_this();
    auto body = [self, login = std::move(login), before]() mutable -> asio::awaitable<ChatsPage> {
        auto run = self->readChatPageHere(std::move(login), before);
        co_return co_await std::move(run);
    };
    auto hop = onStrand(strand_, std::move(body));
    co_return co_await std::move(hop);
}

asio::awaitable<void> MessagingCore::openChat(std::string login) {
    auto self = shared_from_this();
    auto body = [self, login = std::move(login)]() mutable -> asio::awaitable<void> {
        auto run = self->openChatHere(std::move(login));
        co_await std::move(run);
    };
    auto hop = onStrand(strand_, std::move(body));
    co_await std::move(hop);
}

asio::awaitable<Bytes> MessagingCore::enqueueText(std::string login, std::string text) {
    auto self = shared_from_this();
    auto body = [self, login = std::move(login), text = std::move(text)]() mutable -> asio::awaitable<Bytes> {
        auto run = self->enqueueTextHere(std::move(login), std::move(text));
        co_return co_await std::move(run);
    };
    auto hop = onStrand(strand_, std::move(body));
    co_return co_await std::move(hop);
}

asio::awaitable<void> MessagingCore::markChatRead(std::string login) {
    auto self = shared_from_this();
    auto body = [self, login = std::move(login)]() mutable -> asio::awaitable<void> {
        auto run = self->markChatReadHere(std::move(login));
        co_await std::move(run);
    };
    auto hop = onStrand(strand_, std::move(body));
    co_await std::move(hop);
}

asio::awaitable<void> MessagingCore::dispatchChat(ChatsCommand command) {
    auto self = shared_from_this();
    auto body = [self, command = std::move(command)]() mutable -> asio::awaitable<void> {
        auto run = self->dispatchChatHere(std::move(command));
        co_await std::move(run);
    };
    auto hop = onStrand(strand_, std::move(body));
    co_await std::move(hop);
}

asio::awaitable<void> MessagingCore::decideKey(std::string login, std::string fingerprint, bool trust) {
    auto self = shared_from_this();
    auto body = [self, login = std::move(login), fingerprint = std::move(fingerprint),
                 trust]() mutable -> asio::awaitable<void> {
        // The login and fingerprint are checked on the strand too, so those errors arrive through
        // the awaited hop like the others.
        auto run = self->decideKeyHere(std::move(login), std::move(fingerprint), trust);
        co_await std::move(run);
    };
    auto hop = onStrand(strand_, std::move(body));
    co_await std::move(hop);
}

asio::awaitable<void> MessagingCore::chatEvent(CoreEvent event, ChatEventToken lifetime) {
    auto self = shared_from_this();
    auto body = [self, event = std::move(event), lifetime]() mutable -> asio::awaitable<void> {
        // The token travels with the event and is compared on the strand, as the life may change
        // between this call and the moment the body runs.
        auto run = self->chatEventHere(std::move(event), lifetime);
        co_await std::move(run);
    };
    auto hop = onStrand(strand_, std::move(body));
    co_await std::move(hop);
}

}  // namespace qel
