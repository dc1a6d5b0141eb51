/*
 * Letters pass through the tables: a request or another party commits a row with queue, then wake
 * stirs that login's readers, and each reader looks up for itself what to write next. A reader is
 * a coroutine started by watch when a connection signs in and told to stop when its session
 * changes. It keeps only its position in memory, so a new connection starts from the lowest number
 * still queued. The row goes away when the client acknowledges it, which also makes room in the
 * window that limits how far a reader runs ahead. Handlers and readers share the maps without a
 * lock because both run on the hub's strand.
 */
#include "Mail/Mail.h"

#include "Fields.h"
#include "Frames.h"
#include "Hub.h"

#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>

namespace qel::stand {

namespace {

using nlohmann::json;

Answer refuse(const Call& call, std::string_view code) { return Answer::of(refusalFrame(call.id, code)); }

std::int64_t nowMS() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The hub and the options are kept by reference and the callback holds `this`, so both must
// outlive this object, and it must stay in place while the hub can still report sessions.
Mail::Mail(Hub& hub, Logins& logins, const StandOptions& options) : hub_(hub), logins_(logins), options_(options) {
    hub_.watchSessions([this](const std::shared_ptr<Link>& link) { watch(link); });
}

// Each string is one step that runs once, so a schema change goes in as a new string at the end.
// The first two tables are adjacent literals with no comma between them and so form a single step.
// The default on grp gives letters queued before that step a value, as NOT NULL demands.
std::vector<std::string> Mail::migrations() const {
    return {
        "CREATE TABLE mail_letters ("
        " login TEXT NOT NULL, seq INTEGER NOT NULL, at_ms INTEGER NOT NULL,"
        " kind TEXT NOT NULL, sender TEXT NOT NULL, id TEXT NOT NULL, body BLOB NOT NULL,"
        " UNIQUE(login, seq));"
        // The next number of each account, kept apart from the letters so
        // that a number is never used again once its letter is gone.
        "CREATE TABLE mail_sequences (login TEXT PRIMARY KEY, next INTEGER NOT NULL) WITHOUT ROWID;",
        // The group a letter of kind "group" belongs to.
        "ALTER TABLE mail_letters ADD COLUMN grp TEXT NOT NULL DEFAULT '';",
    };
}

// tables_ is empty until this call and the other methods dereference it unchecked, so attach has
// to come before any request, notice or sign-in.
void Mail::attach(Dispatch& table, Tables tables) {
    tables_ = std::move(tables);
    table.add(*this, {
                         {"send", &Mail::send},
                         {"ack", &Mail::ack},
                     });
    if (options_.testMode) {
        table.add(*this, {{"test_letter", &Mail::testLetter},
                          {"test_repeat", &Mail::testRepeat},
                          {"test_hold", &Mail::testHold}});
        // The test operations name their account in the header instead of using the session, so
        // they can be called from a connection that never signs in.
        table.allowBeforeSignIn("test_letter");
        table.allowBeforeSignIn("test_repeat");
        table.allowBeforeSignIn("test_hold");
    }
}

std::int64_t Mail::queue(const std::string& login, std::string_view kind, std::string_view from, std::string_view id,
                         std::string_view body, std::string_view group) {
    // Reading the counter, inserting the letter and advancing the counter commit together, so a
    // failure leaves neither a letter without its number taken nor a number taken for nothing. ack
    // calls this inside its own transaction, so transactions here have to nest.
    return tables_->transaction([&] {
        auto counter = tables_->prepare("SELECT next FROM mail_sequences WHERE login = ?1");
        counter.bind(1, login);
        // An account without a counter row starts at 1, and 2 is stored as its next number. A
        // reader's position of 0 is therefore below every letter.
        const std::int64_t seq = counter.step() ? counter.integer(0) : 1;
        auto insert = tables_->prepare(
            "INSERT INTO mail_letters(login, seq, at_ms, kind, sender, id, body, grp)"
            " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        insert.bind(1, login).bind(2, seq).bind(3, nowMS()).bind(4, kind).bind(5, from).bind(6, id).bindBlob(7, body);
        // An empty view may carry no pointer, which would bind NULL.
        insert.bind(8, std::string(group));
        insert.run();
        auto advance = tables_->prepare(
            "INSERT INTO mail_sequences(login, next) VALUES(?1, ?2) ON CONFLICT(login) DO UPDATE SET next = ?2");
        advance.bind(1, login).bind(2, seq + 1);
        advance.run();
        return seq;
    });
}

Answer Mail::send(const Call& call) {
    if (!call.from->session()) return refuse(call, "auth");
    const auto to = stringMember(call.header, "to");
    const auto id = hexMember(call.header, "id", 16);
    if (!to || !id || !call.body || call.body->empty()) return refuse(call, "invalid_request");
    if (!isNormalLogin(*to) || !logins_.exists(*to)) return refuse(call, "unknown");
    if (call.body->size() > maxLetter) return refuse(call, "too_large");
    if (full(*to)) return refuse(call, "full");
    // The sender comes from the session, not from the header. No other handler can run between the
    // check for a full queue and this insert, as nothing here suspends.
    queue(*to, "direct", call.from->session()->login, hexOf(*id), *call.body);
    // The row is deleted once it is acknowledged, so testRepeat needs copies of its own. The
    // oldest goes when a login has more than keptCopies.
    if (options_.testMode) {
        std::deque<Copy>& kept = copies_[*to];
        kept.push_back(Copy{call.from->session()->login, hexOf(*id), *call.body});
        if (kept.size() > keptCopies) kept.pop_front();
    }
    wake(*to);
    return Answer::of(replyFrame(call.id));
}

Answer Mail::ack(const Call& call) {
    if (!call.from->session()) return refuse(call, "auth");
    const auto seq = wireIntegerMember(call.header, "seq");
    if (!seq) return refuse(call, "invalid_request");
    const std::string login = call.from->session()->login;
    // The sender to tell, when the letter was a direct one still queued.
    const std::optional<std::string> notify = tables_->transaction([&]() -> std::optional<std::string> {
        auto found = tables_->prepare("SELECT kind, sender, id FROM mail_letters WHERE login = ?1 AND seq = ?2");
        found.bind(1, login).bind(2, *seq);
        // A number that is not in this login's queue, such as one acknowledged before, changes
        // nothing and is still answered as a success, so a client may repeat an ack.
        if (!found.step()) return std::nullopt;
        const std::string kind = found.text(0);
        const std::string sender = found.text(1);
        const std::string id = found.text(2);
        auto remove = tables_->prepare("DELETE FROM mail_letters WHERE login = ?1 AND seq = ?2");
        remove.bind(1, login).bind(2, *seq);
        remove.run();
        // Only direct letters produce a notice. The notice itself is a system letter with no
        // sender, so acknowledging it ends the exchange instead of starting another.
        if (kind != "direct" || sender.empty()) return std::nullopt;
        const json notice = {{"id", id}, {"to", login}, {"what", "delivered"}};
        // The notice commits with the removal, so a sender is told exactly when the letter leaves
        // the queue. It is queued even if the sender's own queue is full.
        queue(sender, "system", "", "", notice.dump());
        return sender;
    });
    if (notify) wake(*notify);
    // Its own readers may be waiting for room in their window.
    wake(login);
    return Answer::of(replyFrame(call.id));
}

// No limit is applied here or in deliverGroup; a caller that wants one asks full first.
void Mail::tell(const std::string& login, const std::string& notice) {
    queue(login, "system", "", "", notice);
    wake(login);
}

bool Mail::full(const std::string& login) {
    auto count = tables_->prepare("SELECT count(*) FROM mail_letters WHERE login = ?1");
    count.bind(1, login);
    count.step();
    // Letters of every kind count. With a limit of 100, a queue of 99 takes one more direct letter
    // and a queue of 100 refuses it.
    return count.integer(0) >= options_.mailQueue;
}

void Mail::deliverGroup(const std::string& login, const std::string& group, const std::string& from,
                        const std::string& body) {
    queue(login, "group", from, "", body, group);
    wake(login);
}

Answer Mail::testHold(const Call& call) {
    const auto login = stringMember(call.header, "login");
    const auto on = call.header.find("on");
    if (!login || on == call.header.end() || !on->is_boolean()) return refuse(call, "invalid_request");
    if (on->get<bool>()) {
        held_.insert(*login);
    } else {
        held_.erase(*login);
    }
    wake(*login);
    return Answer::of(replyFrame(call.id));
}

Answer Mail::testLetter(const Call& call) {
    const auto login = stringMember(call.header, "login");
    const auto line = stringMember(call.header, "line");
    // The line is the first part of the frame and ends at its newline, so a newline inside it
    // would move the start of the body.
    if (!login || !line || line->size() > kMaxLine || line->find('\n') != std::string::npos) {
        return refuse(call, "invalid_request");
    }
    // This goes straight to the connections without touching the tables: the frame gets no number
    // from queue, is not written again after a reconnect and does not count against the window.
    const std::size_t sent = call.hub.push(*login, *line + "\n" + call.body.value_or(std::string()));
    return Answer::of(replyFrame(call.id, {{"sent", sent}}));
}

Answer Mail::testRepeat(const Call& call) {
    const auto login = stringMember(call.header, "login");
    const auto from = stringMember(call.header, "from");
    const auto back = call.header.contains("back") ? wireIntegerMember(call.header, "back") : std::optional<std::int64_t>(0);
    if (!login || !from || !back || *back < 0) return refuse(call, "invalid_request");
    const auto kept = copies_.find(*login);
    std::int64_t skip = *back;
    if (kept != copies_.end()) {
        for (auto copy = kept->second.rbegin(); copy != kept->second.rend(); ++copy) {
            // The skip count drops only for copies from the wanted sender, since the first test
            // cuts the second short. With back 1 and copies from bob, carol, bob, newest first,
            // the first bob is passed over, carol is not counted and the second bob is queued.
            if (copy->sender != *from || skip-- > 0) continue;
            // The repeat has the old id and body but a new sequence number. It is not added to the
            // copies, so later values of "back" still count the letters as sent.
            const std::int64_t seq = queue(*login, "direct", copy->sender, copy->id, copy->body);
            wake(*login);
            return Answer::of(replyFrame(call.id, {{"seq", seq}}));
        }
    }
    return refuse(call, "not_found");
}

// Columns are read by position, so every SELECT whose row comes here must list seq, at_ms, kind,
// sender, body, grp in that order.
Mail::Letter Mail::letterOf(Statement& row) {
    const std::int64_t seq = row.integer(0);
    // Clients read the arrival time in whole seconds.
    json fields = {{"at", row.integer(1) / 1000}, {"from", row.text(3)}, {"kind", row.text(2)}, {"seq", seq}};
    if (row.text(2) == "group") fields["group"] = row.text(5);
    const std::string body = row.blob(4);
    return Letter{seq, eventFrame("letter", fields, body)};
}

// Picks the letter to write without marking it written; stream moves `after`. Take 1 group, 2
// direct, 3 system with the login held from the start: 1 and 3 are written and `after` is 3 while
// heldFrom stays 0. After release the second query finds 2, then nothing, and the plain query goes
// on above 3.
std::optional<Mail::Letter> Mail::next(Reader& reader) {
    const std::string& login = reader.session.login;
    if (held_.count(login) != 0) {
        // Set only when empty: if a new hold begins before all owed letters are out, the older
        // mark must stay or the rest would be lost to this connection.
        if (!reader.heldFrom) reader.heldFrom = reader.after;
        auto found = tables_->prepare(
            "SELECT seq, at_ms, kind, sender, body, grp FROM mail_letters"
            " WHERE login = ?1 AND seq > ?2 AND kind <> 'direct' ORDER BY seq LIMIT 1");
        found.bind(1, login).bind(2, reader.after);
        if (!found.step()) return std::nullopt;
        return letterOf(found);
    }
    if (reader.heldFrom) {
        // The direct letters passed over while held, oldest first.
        auto owed = tables_->prepare(
            "SELECT seq, at_ms, kind, sender, body, grp FROM mail_letters"
            " WHERE login = ?1 AND seq > ?2 AND seq <= ?3 AND kind = 'direct' ORDER BY seq LIMIT 1");
        owed.bind(1, login).bind(2, *reader.heldFrom).bind(3, reader.after);
        if (owed.step()) {
            Letter letter = letterOf(owed);
            reader.heldFrom = letter.seq;
            return letter;
        }
        reader.heldFrom.reset();
    }
    auto found = tables_->prepare(
        "SELECT seq, at_ms, kind, sender, body, grp FROM mail_letters WHERE login = ?1 AND seq > ?2 ORDER BY seq LIMIT 1");
    found.bind(1, login).bind(2, reader.after);
    if (!found.step()) return std::nullopt;
    return letterOf(found);
}

std::int64_t Mail::unacknowledged(const std::string& login, std::int64_t upTo) {
    auto count = tables_->prepare("SELECT count(*) FROM mail_letters WHERE login = ?1 AND seq <= ?2");
    count.bind(1, login).bind(2, upTo);
    return count.step() ? count.integer(0) : 0;
}

// The old reader is stopped first, because its session may no longer be the link's. Cancelling the
// timer lets its coroutine leave the wait and see `stopped`; the coroutine holds its own pointer,
// so erasing the map entry does not free the reader under it.
void Mail::watch(const std::shared_ptr<Link>& link) {
    const auto found = readers_.find(link->id());
    if (found != readers_.end()) {
        found->second->stopped = true;
        found->second->timer.cancel();
        readers_.erase(found);
    }
    if (!link->session() || !link->open()) return;
    auto reader = std::make_shared<Reader>(link, *link->session(), asio::steady_timer(hub_.strand()));
    readers_.emplace(link->id(), reader);
    asio::co_spawn(
        hub_.strand(), [this, reader]() { return stream(*this, reader); },
        [](std::exception_ptr error) {
            if (!error) return;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                std::cerr << "qel-stand: letters stopped: " << e.what() << std::endl;
            }
        });
}

void Mail::wake(const std::string& login) {
    for (const auto& [id, reader] : readers_) {
        if (reader->session.login != login) continue;
        // The cancel ends a wait in progress. The flag covers a reader that is elsewhere, say
        // waiting for the socket to drain: it makes one more pass before it sleeps.
        reader->woken = true;
        reader->timer.cancel();
    }
}

// The reader is taken by value so that the coroutine's frame keeps it alive; the Mail is only
// referenced and must outlive the coroutine.
asio::awaitable<void> Mail::stream(Mail& mail, std::shared_ptr<Reader> reader) {
    Reader& r = *reader;
    while (!r.stopped) {
        // The next letter is chosen only once the connection has taken the
        // last one, so what is written is always the oldest not yet written.
        auto taken = r.link->drained();
        // `stopped` is tested again because the session may have changed during the wait.
        if (!co_await std::move(taken) || r.stopped) break;
        // Everything up to `after` was written here, so what of it is still
        // queued is what this connection has not acknowledged yet.
        std::optional<Letter> letter;
        // With a window of 2 and letters 1 and 2 written, the count is 2 and letter 3 waits. An
        // ack of either deletes its row and wakes the reader, the count falls to 1 and 3 goes out.
        if (mail.unacknowledged(r.session.login, r.after) < mail.options_.mailWindow) letter = mail.next(r);
        if (!letter) {
            if (!r.woken) {
                r.timer.expires_at(asio::steady_timer::time_point::max());
                asio::error_code ignored;
                // A cancelled wait completes with an error, which would be thrown and end the
                // stream if it were not redirected.
                co_await r.timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
            }
            r.woken = false;
            continue;
        }
        // An owed letter has a lower number than `after`. Taking it as the new position would
        // write the letters above it a second time.
        r.after = std::max(r.after, letter->seq);
        if (!r.link->send(std::move(letter->frame))) break;
    }
    const auto found = mail.readers_.find(r.link->id());
    // watch may already have put a newer reader under the same link id, and that one must stay.
    if (found != mail.readers_.end() && found->second == reader) mail.readers_.erase(found);
}

}  // namespace qel::stand
