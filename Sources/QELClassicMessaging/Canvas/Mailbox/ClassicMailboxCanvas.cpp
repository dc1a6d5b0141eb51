// The mailbox's side of canvas invitations: what every opened direct letter
// tells the chat's invitation book, the book's read and write, the trust
// gate every canvas operation passes first, sending one canvas letter and
// the invitation the screens offer.
#include "QELAccountKeys/AccountLogin.h"
#include "QELAccountKeys/Backend.h"
#include "QELClassicMessaging/Canvas/CanvasError.h"
#include "QELClassicMessaging/Canvas/CanvasWire.h"
#include "QELClassicMessaging/Canvas/ClassicCanvasRoom.h"
#include "QELClassicMessaging/Canvas/Invitations/CanvasNotes.h"
#include "QELClassicMessaging/Contacts/ClassicContacts.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELClassicMessaging/Mailbox/ClassicWriteScope.h"
#include "QELLetters/Payload.h"
#include "QELLetters/Persona.h"
#include "QELWire/Binary.h"
#include "QELWire/Secret.h"

#include <algorithm>

namespace qel {

namespace {

constexpr std::size_t mostCanvasPayload = 65536;
// Outgoing letters stay 4096 bytes below the size accepted on arrival (61440 against 65536).
constexpr std::size_t mostOutgoingCanvas = 61440;

bool isTrustError(const CanvasError& error) { return error.code() == CanvasError::Code::trust; }

}  // namespace

// Judges the peer from the vault alone, with no store access, so it can run again inside the
// closures that sign. It passes only when the recorded fingerprint is the given one, at least one
// of verified, proved or confirmed holds, there is no conflict, and the contact is listed and not
// blocked.
bool ClassicMailbox::canvasAllowed(const std::string& login, const std::string& fingerprint, ByteView vault) {
    const TrustRules::Contact contact = ClassicContacts::contact(login, vault);
    if (!contact.fingerprint || *contact.fingerprint != fingerprint) return false;
    if (!contact.verified && !contact.proved && !contact.confirmed) return false;
    if (!contact.conflict.empty()) return false;
    // A fingerprint can match the recorded one and still stand among the rejected keys, so the
    // match above is not enough.
    if (std::find(contact.rejected.begin(), contact.rejected.end(), fingerprint) != contact.rejected.end()) return false;
    // contact() has read the whole book (a vault that does not read is an
    // error, not a refusal); the rest goes through the book's own views.
    if (!ClassicContacts::listed(login, vault)) return false;
    if (ClassicContacts::blocked(login, vault)) return false;
    return true;
}

// The gate before canvas work with a peer. Every refusal is the trust error, which observeCanvas
// tells apart from real failures; other errors pass through unchanged. The borrow it returns is
// the permit that openCanvasLocked later hands to saveCanvas, tying those writes to the vault that
// was checked.
asio::awaitable<std::shared_ptr<VaultBorrow>> ClassicMailbox::canvasTrust(const std::string& peer,
                                                                         const std::string& fingerprint) {
    if (peer == session_.login) throw CanvasError(CanvasError::Code::trust);
    auto cached = session_.store->bundle(peer);
    const std::optional<CachedBundleRow> row = co_await std::move(cached);
    // A key change the user has not accepted yet.
    if (row && row->entry.pending) throw CanvasError(CanvasError::Code::trust);
    auto gate = [peer, fingerprint](ByteView vault, const std::shared_ptr<VaultBorrow>& borrow) {
        if (!canvasAllowed(peer, fingerprint, vault)) throw CanvasError(CanvasError::Code::trust);
        return borrow;
    };
    auto op = overVault<std::shared_ptr<VaultBorrow>>(std::move(gate));
    co_return co_await std::move(op);
}

// Loads the book for the given keys. A chat without canvas data yields an empty book that does not
// support canvas, while stored data that does not decode throws. Trimming happens only in memory
// here; the shorter book reaches the store with the next save.
asio::awaitable<CanvasInviteBook> ClassicMailbox::canvasBook(const std::string& peer, const std::string& fingerprint) {
    auto read = session_.store->canvasData(peer);
    const std::optional<PlainBytes> stored = co_await std::move(read);
    CanvasInviteBook book;
    if (stored) {
        book = CanvasInviteBook::decode(*stored);
        // New keys of the peer forget every invitation, the capability and
        // the creation time.
        if (book.fingerprint != fingerprint) book = CanvasInviteBook{};
    }
    // Stamped on a fresh book too, since the next load compares it and would otherwise discard
    // what was saved.
    book.fingerprint = fingerprint;
    book.trim(nowMS());
    co_return book;
}

// Writes the book, the optional new sid and the optional note through one store call, so they
// share one guard. The result must be read by callers that depend on the write: openCanvasLocked
// stops hosting on false, and observeCanvas then leaves the live room alone.
asio::awaitable<bool> ClassicMailbox::saveCanvas(const CanvasInviteBook& book, const std::string& peer,
                                                 const std::shared_ptr<VaultBorrow>& permit,
                                                 std::optional<std::string> newSID, std::optional<std::string> note) {
    std::optional<IncomingRecord> record;
    const std::int64_t now = nowMS();
    if (note) {
        IncomingRecord made;
        made.peer = peer;
        made.id = Backend::random(16);
        made.direction = RecordDirection::note;
        made.at = now;
        made.content.kind = "note";
        made.content.text = *note;
        // The note only records the invitation in the transcript and does not raise the unread
        // count.
        made.countsUnread = false;
        record = std::move(made);
    }
    const PlainString json = book.encode();
    std::optional<Bytes> sid;
    if (newSID) sid = Hex::decode(*newSID, 16);
    // Nothing is written once the vault of the session was replaced or locked.
    const auto guard = std::make_shared<ClassicBorrowGuard>(permit);
    auto save = session_.store->saveCanvasData(PlainBytes(json.begin(), json.end()), peer, std::move(sid),
                                               std::move(record), guard);
    co_return co_await guardedStoreWrite(guard, std::move(save));
}

// Ends the live room when the book no longer holds an open row for its sid, for example after the
// peer closed the invitation. A sid other than the live room's does nothing.
asio::awaitable<void> ClassicMailbox::checkCanvasRoom(const CanvasInviteBook& book, const std::string& sid) {
    if (!sharedCanvas_ || sharedCanvas_->sid() != sid) co_return;
    const bool open = std::any_of(book.rows.begin(), book.rows.end(),
                                  [&](const CanvasInviteBook::Row& row) { return row.sid == sid && row.key; });
    if (open) co_return;
    // The member is emptied before the await, so code running while the room closes no longer
    // finds it; the local pointer keeps the room alive until it has finished.
    const std::shared_ptr<ClassicCanvasRoom> room = std::move(sharedCanvas_);
    sharedCanvas_.reset();
    auto closing = room->closeFromOwner();
    co_await std::move(closing);
}

// Feeds one opened letter to the chat's book. The answer tells whether this was a canvas letter,
// not whether it changed anything: a canvas letter that is late, refused or broken still answers
// true, while text, file and profile letters answer false even when they updated the book.
asio::awaitable<bool> ClassicMailbox::observeCanvas(const OpenedLetter& letter, const std::string& peer,
                                                    const std::string& fingerprint,
                                                    const std::shared_ptr<VaultBorrow>& permit) {
    if (letter.payload.size() > mostCanvasPayload) co_return false;
    StrictJSONObject payload;
    // The letter is plaintext: what its tree read goes wiped on every way out.
    const CanvasWire::WipeTreeOnExit wipePayload{payload};
    try {
        payload = StrictJSON::object(letter.payload, CanvasWire::depth);
    } catch (...) {
        co_return false;
    }
    const StrictJSONValue* kindValue = payload.find("k");
    const std::string* kind = kindValue == nullptr ? nullptr : kindValue->stringValue();
    // Only these four kinds can touch the book; a letter of another kind is left alone even if it
    // lists features.
    if (kind == nullptr || (*kind != "text" && *kind != "file" && *kind != "profile" && *kind != "canvas")) {
        co_return false;
    }
    const bool isCanvas = *kind == "canvas";
    auto exists = session_.store->chatExists(peer);
    // Without a chat there is no place for a book, so none is created on the peer's account.
    if (!co_await std::move(exists)) co_return isCanvas;

    const std::int64_t now = nowMS();
    const auto at = static_cast<std::int64_t>(letter.timestampMS);
    // Both ends are inclusive. With now at 100,000,000, times from 13,600,000 to 100,300,000 pass.
    const bool inWindow = at >= now - CanvasInviteBook::lifetimeMS && at <= now + CanvasInviteBook::aheadMS;
    if (isCanvas) {
        if (!inWindow) co_return true;
        bool refused = false;
        try {
            auto gate = canvasTrust(peer, fingerprint);
            co_await std::move(gate);
        } catch (const CanvasError& error) {
            if (!isTrustError(error)) throw;
            refused = true;
        }
        // A refused peer's letter counts as handled and changes nothing, not even the capability.
        if (refused) co_return true;
    }

    CanvasInviteBook book;
    try {
        auto load = canvasBook(peer, fingerprint);
        book = co_await std::move(load);
    } catch (const CanvasError&) {
        // A book that does not read must not hold up the peer's messages:
        // only a canvas letter fails with it.
        if (isCanvas) throw;
        co_return false;
    }
    // Copied after the load has trimmed the book, so dropping old rows alone does not count as a
    // change and causes no write.
    const CanvasInviteBook loaded = book;

    // The latest letter by its own time decides, not the last to arrive. With capabilityAt at
    // 5000, a letter timed 4000 is ignored, while one timed 6000 without the feature switches
    // support off. The upper limit keeps a letter dated far ahead from blocking later ones. There
    // is no lower limit, so an old letter can still inform a fresh book, which starts at -1.
    if (at >= book.capabilityAt && at <= now + CanvasInviteBook::aheadMS) {
        book.supported = CanvasInviteBook::announcesCanvas(payload.find("f"));
        book.capabilityAt = at;
    }

    // Passed to receive so that making room for a new invitation does not take the key of the room
    // in use.
    std::optional<std::string> live;
    if (sharedCanvas_) live = sharedCanvas_->sid();
    std::optional<std::string> sid;
    if (isCanvas) {
        try {
            sid = book.receive(payload, at, now, live);
        } catch (...) {
            // A broken canvas letter changes no row, yet the capability noted above is still saved
            // below.
            sid.reset();
        }
    } else if (*kind == "file" && inWindow) {
        // A letter that says "file" but is not a valid file payload is no
        // result of a canvas, whatever it carries.
        const bool isFile = Payload::parse(letter.payload).kind == Payload::Kind::file;
        const StrictJSONValue* member = payload.find("canvas");
        const StrictJSONObject* result = member == nullptr ? nullptr : member->objectValue();
        const std::optional<std::string> named =
            isFile && result != nullptr ? CanvasInviteBook::resultSID(*result) : std::nullopt;
        const CanvasInviteBook::Row* row = named ? book.find(*named) : nullptr;
        // A result file ends only an invitation the peer hosts and that is still open here; a row
        // hosted by the user or already closed stays as it is.
        if (row != nullptr && !row->host && row->key) {
            bool refused = false;
            try {
                auto gate = canvasTrust(peer, fingerprint);
                co_await std::move(gate);
            } catch (const CanvasError& error) {
                if (!isTrustError(error)) throw;
                refused = true;
            }
            if (!refused) {
                // The file is turned into the same "closed" letter the host could have sent, so
                // receive applies one set of rules to both.
                StrictJSONObject closing;
                closing.insert("q", CanvasWire::numberValue(1));
                closing.insert("op", StrictJSONValue::makeString("closed"));
                closing.insert("sid", StrictJSONValue::makeString(*named));
                sid = book.receive(closing, at, now, live);
            }
        }
    }

    if (book == loaded) {
        // Nothing needs writing, but a sid that receive answered still has the live room compared
        // with the book.
        if (sid) {
            auto check = checkCanvasRoom(book, *sid);
            co_await std::move(check);
        }
        co_return isCanvas;
    }
    std::optional<std::string> newSID;
    std::optional<std::string> note;
    // Only a sid absent from the loaded book gets an entry and a note. A repeated invitation or a
    // closing letter names a known row and so adds no second note.
    if (sid && loaded.find(*sid) == nullptr) {
        newSID = sid;
        note = std::string(CanvasNotes::invited);
    }
    auto save = saveCanvas(book, peer, permit, newSID, note);
    const bool saved = co_await std::move(save);
    // The room follows the stored book: a change that was not written must not close it.
    if (saved && sid) {
        auto check = checkCanvasRoom(book, *sid);
        co_await std::move(check);
    }
    co_return isCanvas;
}

// Builds, seals and sends one canvas letter. Callers supply only the fields of the operation, such
// as "op" and "sid"; the kind, version and feature list are set here.
asio::awaitable<void> ClassicMailbox::sendCanvas(StrictJSONObject payload, const VerifiedBundle& to) {
    // An invitation carries its room's secret: every plain copy of the
    // letter goes wiped on every way out.
    const CanvasWire::WipeTreeOnExit wipePayload{payload};
    StrictJSONObject letter;
    const CanvasWire::WipeTreeOnExit wipeLetter{letter};
    for (std::size_t i = 0; i < payload.size(); ++i) {
        const std::string& key = payload.keys()[i];
        // Dropped from the caller's fields so that the fixed values inserted below are the only
        // ones in the letter.
        if (key == "k" || key == "q" || key == "f") continue;
        letter.insert(key, payload.values()[i]);
    }
    letter.insert("k", StrictJSONValue::makeString("canvas"));
    letter.insert("q", CanvasWire::numberValue(1));
    letter.insert("f", StrictJSONValue::makeArray({StrictJSONValue::makeString("canvas-1")}));
    const PlainString text = CanvasWire::plainBytes(letter, mostOutgoingCanvas);
    Bytes json(text.begin(), text.end());
    const WipeOnExit wipeJSON{json};
    const std::string ownLogin = session_.login;
    const auto nowAt = static_cast<std::uint64_t>(nowMS());
    // Capturing by reference works because this coroutine awaits the closure before its locals
    // end. The peer is judged again on the very vault that seals, since contacts may have changed
    // after the caller passed canvasTrust.
    auto seal = [&](ByteView vault, const std::shared_ptr<VaultBorrow>& borrow) {
        if (!canvasAllowed(to.login, to.fingerprint, vault)) throw CanvasError(CanvasError::Code::trust);
        Persona persona(vault);
        struct Wipe {
            Persona& persona;
            // A destructor, so the persona's keys are wiped also when the login check, the padding
            // or the sealing throws.
            ~Wipe() { persona.wipe(); }
        } wipe{persona};
        // The vault must belong to this session's login, or the letter would be sealed in another
        // account's name.
        if (persona.login() != ownLogin) throw ClassicMailboxError(ClassicMailboxError::Code::invalid);
        Bytes padded = Payload::padded(json, persona.login());
        const WipeOnExit wipePadded{padded};
        auto [id, sealed] = SealedLetter::seal(persona, to, padded, nowAt);
        return ActionLetter{std::move(id), std::move(sealed), borrow};
    };
    auto sealing = overVault<ActionLetter>(std::move(seal));
    const ActionLetter sealed = co_await std::move(sealing);
    auto sending = sendAction(to.login, sealed);
    co_await std::move(sending);
}

// The live room with this peer, or null. A room whose id no longer holds the canvas slot counts as
// gone even while sharedCanvas_ still points to it.
std::shared_ptr<ClassicCanvasRoom> ClassicMailbox::canvasHere(const std::string& peer) const {
    if (!sharedCanvas_ || sharedCanvas_->peerLogin() != peer) return nullptr;
    if (!session_.canvasScope->current(sharedCanvas_->id())) return nullptr;
    return sharedCanvas_;
}

// Reads the recorded fingerprint without judging it, so callers still have to pass canvasTrust.
asio::awaitable<std::optional<std::string>> ClassicMailbox::canvasFingerprint(const std::string& peer) {
    auto read = [peer](ByteView vault, const std::shared_ptr<VaultBorrow>&) {
        return ClassicContacts::contact(peer, vault).fingerprint;
    };
    auto op = overVault<std::optional<std::string>>(std::move(read));
    co_return co_await std::move(op);
}

asio::awaitable<std::optional<ClassicCanvasInvitation>> ClassicMailbox::canvasInvitationHere(const std::string& peer) {
    co_await current();
    auto reading = canvasFingerprint(peer);
    const std::optional<std::string> fingerprint = co_await std::move(reading);
    if (!fingerprint) co_return std::nullopt;
    auto load = canvasBook(peer, *fingerprint);
    const CanvasInviteBook book = co_await std::move(load);
    const CanvasInviteBook::Row* row = nullptr;
    // The room in use wins over a newer invitation: with open rows created at 1000 and 2000 and
    // the first one live, the first is answered.
    if (const std::shared_ptr<ClassicCanvasRoom> room = canvasHere(peer)) {
        for (const CanvasInviteBook::Row& candidate : book.rows) {
            if (candidate.sid == room->sid() && candidate.key) {
                row = &candidate;
                break;
            }
        }
    }
    if (row == nullptr) row = book.newest();
    if (row == nullptr) co_return std::nullopt;
    const ClassicCanvasInvitation invitation{row->sid, row->host};
    // The gate comes last, so a chat with nothing open answers none without it, while an open
    // invitation from a refused peer throws the trust error.
    auto gate = canvasTrust(peer, *fingerprint);
    co_await std::move(gate);
    co_return invitation;
}

// Normalises the login and moves to the mailbox's strand. Unlike openCanvas it does not enter the
// mailbox lock, so it can answer while a room is being opened.
asio::awaitable<std::optional<ClassicCanvasInvitation>> ClassicMailbox::canvasInvitation(std::string peer) {
    const std::string login = AccountLogin::normalize(peer);
    auto self = shared_from_this();
    auto op = onStrandDo([self, login]() -> asio::awaitable<std::optional<ClassicCanvasInvitation>> {
        auto ask = self->canvasInvitationHere(login);
        co_return co_await std::move(ask);
    });
    co_return co_await std::move(op);
}

// Answers from memory alone; neither the book nor the vault is read.
asio::awaitable<std::shared_ptr<ClassicCanvasRoom>> ClassicMailbox::currentCanvas(std::string peer) {
    const std::string login = AccountLogin::normalize(peer);
    auto self = shared_from_this();
    auto op = onStrandDo([self, login]() -> asio::awaitable<std::shared_ptr<ClassicCanvasRoom>> {
        co_return self->canvasHere(login);
    });
    co_return co_await std::move(op);
}

}  // namespace qel
