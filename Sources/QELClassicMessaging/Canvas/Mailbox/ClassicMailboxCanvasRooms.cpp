// The mailbox's live shared canvas: opening a room (hosting a new
// invitation or entering an open one), and leaving, declining or closing an
// invitation. Both run whole under the mailbox lock; the one room lives in
// sharedCanvas_ while the session's canvas slot holds its id.
#include "QELAccountKeys/AccountLogin.h"
#include "QELActor/WithCleanUp.h"
#include "QELAccountKeys/Backend.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicMessaging/Canvas/CanvasError.h"
#include "QELClassicMessaging/Canvas/CanvasSigningKey.h"
#include "QELClassicMessaging/Canvas/CanvasWire.h"
#include "QELClassicMessaging/Canvas/ClassicCanvasRoom.h"
#include "QELClassicMessaging/Canvas/Invitations/CanvasNotes.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELClassicMessaging/Mailbox/ClassicWriteScope.h"
#include "QELChatStore/ChatDraftEdits.h"
#include "QELLetters/Persona.h"
#include "QELWire/Binary.h"

#include <asio/post.hpp>

namespace qel {

namespace {

// The least time between two invitations hosted in one chat, measured from the book's createdAt.
constexpr std::int64_t hostingPauseMS = 120'000;

StrictJSONValue text(std::string value) { return StrictJSONValue::makeString(std::move(value)); }

// The lower-case hex of a secret, written in room reserved once in storage
// that wipes itself.
PlainString hexOf(ByteView secret) {
    static constexpr char digits[] = "0123456789abcdef";
    PlainString out;
    out.reserve(secret.size() * 2);
    // High half first: the byte 0xA7 gives index 10, "a", then index 7, "7".
    for (const std::uint8_t b : secret) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

}  // namespace

// Hosts a new room when no invitation is given, or enters the one named. The mailbox lock must be
// held, as openCanvas does. Checks run from the canvas slot through the server, the peer's keys
// and the book, so a refusal comes before anything is stored or sent.
asio::awaitable<std::shared_ptr<ClassicCanvasRoom>> ClassicMailbox::openCanvasLocked(
    const std::string& peer, const std::optional<std::string>& invitation) {
    co_await current();
    // Asking again for the room already in use returns it; any other request meets busy, as there
    // is one room per session. A room that lost its slot does not block and is replaced later by
    // startCanvasRoom.
    if (sharedCanvas_ && session_.canvasScope->current(sharedCanvas_->id())) {
        if (invitation && *invitation == sharedCanvas_->sid() && sharedCanvas_->peerLogin() == peer) {
            co_return sharedCanvas_;
        }
        throw ClassicAccountError(ClassicAccountError::Code::busy);
    }
    auto asking = canvasNetwork_.supported(session_.id);
    if (!co_await std::move(asking)) throw CanvasError(CanvasError::Code::unavailable);
    auto reading = canvasFingerprint(peer);
    const std::optional<std::string> fingerprint = co_await std::move(reading);
    if (!fingerprint) throw CanvasError(CanvasError::Code::trust);
    auto gate = canvasTrust(peer, *fingerprint);
    std::shared_ptr<VaultBorrow> permit = co_await std::move(gate);
    auto resolving = resolveHere(peer, true);
    const VerifiedBundle bundle = co_await std::move(resolving);
    // The resolved bundle must carry the keys that just passed the gate; otherwise the room secret
    // would be sealed to different ones.
    if (bundle.fingerprint != *fingerprint) throw CanvasError(CanvasError::Code::trust);
    auto load = canvasBook(peer, *fingerprint);
    CanvasInviteBook book = co_await std::move(load);
    if (!book.supported) throw CanvasError(CanvasError::Code::peerSupport);

    CanvasInviteBook::Row row;
    if (invitation) {
        const CanvasInviteBook::Row* open = nullptr;
        for (const CanvasInviteBook::Row& candidate : book.rows) {
            // Closed rows stay in the book without their key, so finding the sid is not enough. A
            // closed, trimmed or unknown invitation ends as expired.
            if (candidate.sid == *invitation && candidate.key) {
                open = &candidate;
                break;
            }
        }
        if (open == nullptr) throw CanvasError(CanvasError::Code::expired);
        // Only rooms on the account's own server and without a background can be entered here.
        if (open->server != "self") throw CanvasError(CanvasError::Code::unavailable);
        if (open->background) throw CanvasError(CanvasError::Code::background);
        row = *open;
    } else {
        // newest looks at the open rows of both sides, so an invitation from the peer also stops
        // the user from hosting another.
        if (book.newest() != nullptr) throw ClassicAccountError(ClassicAccountError::Code::busy);
        const std::int64_t now = nowMS();
        // Closed rows count towards the limit too: the 64th row still fits, a 65th does not. With
        // createdAt at 1,000,000, hosting is possible again from 1,120,000; a book that never
        // hosted uses 0 and passes the pause.
        if (book.rows.size() > CanvasInviteBook::maxRows - 1 || now - book.createdAt.value_or(0) < hostingPauseMS) {
            throw CanvasError(CanvasError::Code::capacity);
        }
        Bytes secret = Backend::random(32);
        row = CanvasInviteBook::Row{Hex::encode(Backend::random(16)), true, now, "self", std::nullopt, hexOf(secret)};
        // The hex in the row is the copy that is kept, so the raw bytes are wiped as soon as it
        // exists.
        Secret::wipe(secret);
        book.rows.push_back(row);
        book.createdAt = now;
        // Stored before it is announced, so an answer from the peer finds its row and a failed
        // write means no letter goes out. The transcript note waits until the letter has been
        // sent.
        auto first = saveCanvas(book, peer, permit, row.sid, std::nullopt);
        if (!co_await std::move(first)) throw CanvasError(CanvasError::Code::expired);

        StrictJSONObject opening;
        const CanvasWire::WipeTreeOnExit wipeOpening{opening};  // when it is never sent
        opening.insert("op", text("open"));
        opening.insert("sid", text(row.sid));
        opening.insert("key", text(std::string(row.key->data(), row.key->size())));
        opening.insert("srv", text("self"));
        opening.insert("base", StrictJSONValue::makeNull());
        auto announce = [&]() -> asio::awaitable<void> {
            auto sending = sendCanvas(std::move(opening), bundle);
            co_await std::move(sending);
        };
        // Never announced (failed or cancelled): the invitation is closed at
        // once, to its end even in a cancelled task, and the time of its
        // making still holds off the next one.
        auto undo = [&](std::exception_ptr) -> asio::awaitable<void> {
            // Only the key goes. The row and createdAt stay, which is what keeps the pause running
            // after a failed attempt.
            if (CanvasInviteBook::Row* made = book.find(row.sid)) made->key.reset();
            auto closing = saveCanvas(book, peer, permit, std::nullopt, std::nullopt);
            co_await std::move(closing);
        };
        auto announcing = withCleanUp(std::move(announce), std::move(undo));
        co_await std::move(announcing);
        // The book is unchanged since the announcement; this write is there for the note. Its
        // answer is not checked, so a note the store declines does not stop the room.
        auto noted = saveCanvas(book, peer, permit, std::nullopt, std::string(CanvasNotes::hosted));
        co_await std::move(noted);
    }
    auto starting = startCanvasRoom(peer, *fingerprint, row, bundle, permit);
    co_return co_await std::move(starting);
}

// Takes the canvas slot, gets a ticket for the room, signs the hello and starts the room on a new
// stream. The row must be open, since its key is read without a check. Any failure after the slot
// is reserved gives the slot back and is thrown on.
asio::awaitable<std::shared_ptr<ClassicCanvasRoom>> ClassicMailbox::startCanvasRoom(
    const std::string& peer, const std::string& fingerprint, const CanvasInviteBook::Row& row,
    const VerifiedBundle& bundle, const std::shared_ptr<VaultBorrow>& permit) {
    const Bytes rawSID = Hex::decode(row.sid, 16);
    Bytes secretBytes = Hex::decode(std::string_view(row.key->data(), row.key->size()), 32);
    Secret secret{ByteView(secretBytes)};
    Secret::wipe(secretBytes);
    // Derived from the secret and the sid under the label "room", so holders of both reach the
    // same name and the request carries the name instead of the secret.
    const std::string roomName = Hex::encode(CanvasWire::key(secret.view(), rawSID, "room").view());

    const UUID id = randomUUID();
    const std::shared_ptr<ClassicVoiceScope> scope = session_.canvasScope;
    // Reserved before the first await, so the slot is already taken while the ticket and the
    // signature are being obtained.
    scope->reserve(id);
    std::exception_ptr failure;
    std::shared_ptr<ClassicCanvasRoom> room;
    try {
        CanonicalValue::Object fields;
        fields.emplace("room", CanonicalValue(roomName));
        const ChannelRequest request =
            ChannelRequest("room_ticket", std::move(fields)).authorized(std::make_shared<ClassicWriteScope>(permit));
        auto asking = session_.channel->request(request, std::nullopt, 0, ChannelPriority::service);
        const Reply reply = co_await std::move(asking);
        const StrictJSONValue* ticketValue = reply.fields.find("ticket");
        if (ticketValue == nullptr || ticketValue->stringValue() == nullptr) {
            throw CanvasError(CanvasError::Code::malformed);
        }
        // The relay's bearer token: held wiping from the reply on.
        SecretText ticket{std::string_view(*ticketValue->stringValue())};
        // Decoded only to check that the ticket spells 32 bytes in hex; the room is started with
        // the text form.
        Bytes spelled = Hex::decode(ticket.view(), 32);
        Secret::wipe(spelled);

        // A new key pair for every start. The participant id is computed from its public point
        // together with the sid and the login, so entering the same room again gives a different
        // id.
        CanvasSigningKey eph = CanvasSigningKey::generate();
        const Bytes pid = CanvasWire::pid(rawSID, eph.publicPoint(), session_.login);
        StrictJSONObject body;
        body.insert("caps", StrictJSONValue::makeArray({}));
        body.insert("eph", text(Base64::encode(eph.publicPoint())));
        body.insert("login", text(session_.login));
        body.insert("pid", text(Hex::encode(pid)));
        body.insert("v", CanvasWire::numberValue(1));
        // Written out once: this exact string is both signed and sent as "o", so the signatures
        // cover the very bytes the other side reads.
        const std::string bodyText = CanvasWire::bytes(body, CanvasWire::helloLimit);

        struct Signed {
            std::pair<Bytes, Bytes> signature;
            VerifiedBundle own;
        };
        const std::string login = peer;
        // The bundle takes whole seconds, unlike the letter time in sendCanvas: 5,999 ms becomes
        // 5.
        const auto nowSeconds = static_cast<std::uint64_t>(nowMS() / 1000);
        auto sign = [&](ByteView vault, const std::shared_ptr<VaultBorrow>&) {
            // Asked again because the ticket request took time, during which the contact may have
            // been blocked or its keys changed.
            if (!canvasAllowed(login, fingerprint, vault)) throw CanvasError(CanvasError::Code::trust);
            Persona persona(vault);
            struct Wipe {
                Persona& persona;
                // Wipes the persona's keys on every way out, including a throw while signing.
                ~Wipe() { persona.wipe(); }
            } wipe{persona};
            Signed out;
            out.signature = persona.canvasHello(rawSID, bodyText);
            out.own = persona.bundle(nowSeconds);
            return out;
        };
        auto signing = overVault<Signed>(std::move(sign));
        const Signed made = co_await std::move(signing);
        StrictJSONObject hello;
        hello.insert("t", text("hello"));
        hello.insert("o", text(bodyText));
        hello.insert("se", text(Base64::encode(made.signature.first)));
        hello.insert("sq", text(Base64::encode(made.signature.second)));

        // Opened only once the hello is signed, so a refusal above costs no relay connection.
        auto opening = canvasNetwork_.open();
        const std::shared_ptr<ChannelTransport> stream = co_await std::move(opening);
        scope->attach(id, [stream] { stream->close(); });
        std::weak_ptr<ClassicMailbox> weak = weak_from_this();
        // However the room ends, what waited for it (a group's letter) is
        // taken again at once, on the mailbox's strand.
        scope->attach(id, [weak, strand = strand_] {
            // Posted instead of called, since this callback need not run on the strand; the weak
            // pointer keeps a waiting post from prolonging the mailbox's life.
            asio::post(strand, [weak] {
                if (const std::shared_ptr<ClassicMailbox> self = weak.lock()) self->retakeKept();
            });
        });

        // The check is handed to the room, which the mailbox itself holds, so a strong pointer
        // here would make the two keep each other alive. It hops to the strand because canvasTrust
        // works on the mailbox's own state, and it reports expired once the mailbox is gone.
        ClassicCanvasRoom::TrustCheck checkTrust = [weak, login, fingerprint]() -> asio::awaitable<void> {
            const std::shared_ptr<ClassicMailbox> self = weak.lock();
            if (!self) throw CanvasError(CanvasError::Code::expired);
            auto hop = self->onStrandDo([self, login, fingerprint]() -> asio::awaitable<void> {
                auto gate = self->canvasTrust(login, fingerprint);
                co_await std::move(gate);
            });
            co_await std::move(hop);
        };
        ClassicCanvasRoom::Setup setup{id,   row.sid, std::move(secret), made.own, bundle, std::move(eph), pid,
                                       hello, stream, scope,              permit,   std::move(checkTrust)};
        room = ClassicCanvasRoom::make(executor_, std::move(setup));
        // Set before the start is awaited, so checkCanvasRoom can find and close the room if its
        // invitation ends meanwhile.
        sharedCanvas_ = room;
        auto start = room->start(std::move(ticket));
        co_await std::move(start);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The member may have been emptied or changed during the start, so it is cleared only if
        // it still names this room.
        if (room && sharedCanvas_ == room) sharedCanvas_.reset();
        scope->release(id);
        std::rethrow_exception(failure);
    }
    co_return room;
}

// Leaves the live room if it is this one, then closes the stored invitation, and finally tells the
// peer when the user was the host. The mailbox lock must be held.
asio::awaitable<void> ClassicMailbox::closeCanvasLocked(const std::string& peer, const std::string& sid, bool decline) {
    if (sharedCanvas_ && sharedCanvas_->sid() == sid && sharedCanvas_->peerLogin() == peer) {
        const std::shared_ptr<ClassicCanvasRoom> room = sharedCanvas_;
        auto leaving = room->leave();
        co_await std::move(leaving);
        // Compared again after the await, since checkCanvasRoom may have emptied the member in the
        // meantime.
        if (sharedCanvas_ == room) sharedCanvas_.reset();
    }
    // Read straight from the store rather than through canvasBook, so the book is neither trimmed
    // nor dropped for changed keys and an older invitation can still be closed.
    auto read = session_.store->canvasData(peer);
    const std::optional<PlainBytes> stored = co_await std::move(read);
    if (!stored) co_return;
    CanvasInviteBook book = CanvasInviteBook::decode(*stored);
    CanvasInviteBook::Row* row = book.find(sid);
    if (row == nullptr || !row->key) co_return;
    // A guest who only leaves the room keeps the invitation to enter again.
    if (!row->host && !decline) co_return;
    const bool hosted = row->host;
    // Borrows the vault without asking canvasTrust: the user can close an invitation here even
    // when the peer would now be refused.
    auto borrowing = overVault<std::shared_ptr<VaultBorrow>>(
        [](ByteView, const std::shared_ptr<VaultBorrow>& borrow) { return borrow; });
    const std::shared_ptr<VaultBorrow> permit = co_await std::move(borrowing);
    // The key is dropped and the book saved before the gate and the letter, so a failure further
    // down still leaves the invitation closed on this side.
    row->key.reset();
    auto save = saveCanvas(book, peer, permit, std::nullopt, std::nullopt);
    co_await std::move(save);
    // A declining guest only closes the own copy; no letter goes to the host.
    if (!hosted) co_return;
    auto gate = canvasTrust(peer, book.fingerprint);
    co_await std::move(gate);
    auto resolving = resolveHere(peer, true);
    const VerifiedBundle bundle = co_await std::move(resolving);
    // The closing letter goes only to the keys the book was kept for.
    if (bundle.fingerprint != book.fingerprint) throw CanvasError(CanvasError::Code::trust);
    StrictJSONObject closing;
    closing.insert("op", text("closed"));
    closing.insert("sid", text(sid));
    auto sending = sendCanvas(std::move(closing), bundle);
    co_await std::move(sending);
}

// Runs openCanvasLocked on the strand under the mailbox lock, so opening and closing do not
// interleave. A failure is held until the lock has been released and is then thrown to the caller.
asio::awaitable<std::shared_ptr<ClassicCanvasRoom>> ClassicMailbox::openCanvas(std::string peer,
                                                                               std::optional<std::string> invitation) {
    const std::string login = AccountLogin::normalize(peer);
    auto self = shared_from_this();
    auto op = onStrandDo([self, login, invitation]() -> asio::awaitable<std::shared_ptr<ClassicCanvasRoom>> {
        auto entering = self->enter();
        FifoHold locked = co_await std::move(entering);
        std::exception_ptr failure;
        std::shared_ptr<ClassicCanvasRoom> room;
        try {
            auto opening = self->openCanvasLocked(login, invitation);
            room = co_await std::move(opening);
        } catch (...) {
            failure = std::current_exception();
        }
        locked.release();
        if (failure) std::rethrow_exception(failure);
        co_return room;
    });
    co_return co_await std::move(op);
}

// The counterpart of openCanvas, with the same locking. The decline flag matters only for a guest;
// a host's invitation is closed either way.
asio::awaitable<void> ClassicMailbox::closeCanvas(std::string peer, std::string sid, bool decline) {
    const std::string login = AccountLogin::normalize(peer);
    auto self = shared_from_this();
    auto op = onStrandDo([self, login, sid = std::move(sid), decline]() -> asio::awaitable<void> {
        auto entering = self->enter();
        FifoHold locked = co_await std::move(entering);
        std::exception_ptr failure;
        try {
            auto closing = self->closeCanvasLocked(login, sid, decline);
            co_await std::move(closing);
        } catch (...) {
            failure = std::current_exception();
        }
        locked.release();
        if (failure) std::rethrow_exception(failure);
    });
    co_await std::move(op);
}

}  // namespace qel
