/*
 * Issues and redeems one-time tickets in a database table and hands out scripted faults from a
 * queue. attach() stores the tables and registers the handlers that the options switch on, so it
 * must run before issue() or redeem(). The ticket handlers go through issue(), which stores a
 * digest with its kind and expiry; redeem() looks the digest up, deletes the row and says whether
 * it was good. testFault() appends to the queue that nextFault() counts down.
 */
#include "Speech/SpeechDesk.h"

#include "Accounts/Credentials.h"
#include "Fields.h"
#include "Frames.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

namespace qel::stand {

namespace {

// There is no row for none: testFault() treats that value as a refusal, so a request cannot script
// it.
constexpr std::array<std::pair<std::string_view, SpeechFault>, 9> kFaultNames{{
    {"redirect", SpeechFault::redirect},
    {"busy", SpeechFault::busy},
    {"unavailable", SpeechFault::unavailable},
    {"refuse_after_slice", SpeechFault::refuseAfterSlice},
    {"silent", SpeechFault::silent},
    {"close_mid_answer", SpeechFault::closeMidAnswer},
    {"chunked", SpeechFault::chunked},
    {"oversized", SpeechFault::oversized},
    {"cut_short", SpeechFault::cutShort},
}};

std::int64_t systemMS() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool hasFeature(const StandOptions& options, std::string_view word) {
    return std::find(options.features.begin(), options.features.end(), word) != options.features.end();
}

}  // namespace

SpeechFault speechFaultNamed(std::string_view name) {
    for (const auto& [text, fault] : kFaultNames) {
        if (text == name) return fault;
    }
    return SpeechFault::none;
}

// Keeps a reference to options, which must outlive the desk. An empty nowMS falls back to the
// system clock.
SpeechDesk::SpeechDesk(const StandOptions& options, std::function<std::int64_t()> nowMS)
    : options_(options), nowMS_(nowMS ? std::move(nowMS) : std::function<std::int64_t()>(systemMS)) {}

std::vector<std::string> SpeechDesk::migrations() const {
    return {
        // A ticket is kept as its digest: the table never holds one that could be shown.
        "CREATE TABLE speech_tickets ("
        " digest BLOB PRIMARY KEY,"
        " kind TEXT NOT NULL,"
        " expires_ms INTEGER NOT NULL) WITHOUT ROWID;",
    };
}

void SpeechDesk::attach(Dispatch& table, Tables tables) {
    tables_ = std::move(tables);
    if (hasFeature(options_, "asr-ticket-1")) table.add(*this, {{"transcribe_ticket", &SpeechDesk::transcribeTicket}});
    if (hasFeature(options_, "tts-ticket-1")) table.add(*this, {{"speak_ticket", &SpeechDesk::speakTicket}});
    if (options_.testMode) {
        table.add(*this, {{"test_ticket", &SpeechDesk::testTicket}, {"test_speech_fault", &SpeechDesk::testFault}});
        table.allowBeforeSignIn("test_ticket");
        table.allowBeforeSignIn("test_speech_fault");
    }
}

std::string SpeechDesk::issue(std::string_view kind) {
    const std::string ticket = credentials::ticket();
    const std::int64_t now = nowMS_();
    tables_->transaction([&] {
        // Expired rows are swept at each new ticket, so no timer is needed. The <= here agrees
        // with the strict > in redeem(): at exactly expires_ms a ticket is dead in both.
        auto sweep = tables_->prepare("DELETE FROM speech_tickets WHERE expires_ms <= ?1");
        sweep.bind(1, now);
        sweep.step();
        auto insert = tables_->prepare("INSERT INTO speech_tickets (digest, kind, expires_ms) VALUES (?1, ?2, ?3)");
        insert.bindBlob(1, credentials::sha256(ticket));
        insert.bind(2, kind);
        // Issued at 1,000,000, a ticket expires at 1,120,000.
        insert.bind(3, now + ticketLifeMS);
        insert.step();
    });
    return ticket;
}

bool SpeechDesk::redeem(std::string_view ticket, std::string_view kind) {
    // Turns away empty or overlong input before it is hashed and looked up.
    if (ticket.empty() || ticket.size() > 4096) return false;
    const std::string digest = credentials::sha256(ticket);
    return tables_->transaction([&] {
        auto found = tables_->prepare("SELECT kind, expires_ms FROM speech_tickets WHERE digest = ?1");
        found.bindBlob(1, digest);
        if (!found.step()) return false;
        // A wrong kind or a late ticket makes this false, but the delete below still runs: a speak
        // ticket shown for transcription is spent.
        const bool good = found.text(0) == kind && found.integer(1) > nowMS_();
        // Shown once, whatever came of it: a ticket is never good twice.
        auto gone = tables_->prepare("DELETE FROM speech_tickets WHERE digest = ?1");
        gone.bindBlob(1, digest);
        gone.step();
        return good;
    });
}

SpeechFault SpeechDesk::nextFault() {
    if (faults_.empty()) return SpeechFault::none;
    const SpeechFault fault = faults_.front().first;
    // Counts down in place: busy with a count of 2 serves two calls, then its entry goes and the
    // next one begins. testFault() admits counts from 1, so this always meets 0.
    if (--faults_.front().second == 0) faults_.pop_front();
    return fault;
}

Answer SpeechDesk::transcribeTicket(const Call& call) { return Answer::of(replyFrame(call.id, {{"ticket", issue("transcribe")}})); }

Answer SpeechDesk::speakTicket(const Call& call) { return Answer::of(replyFrame(call.id, {{"ticket", issue("speak")}})); }

Answer SpeechDesk::testTicket(const Call& call) {
    const auto kind = stringMember(call.header, "kind");
    if (!kind || (*kind != "speak" && *kind != "transcribe")) return Answer::of(refusalFrame(call.id, "invalid_request"));
    return Answer::of(replyFrame(call.id, {{"ticket", issue(*kind)}}));
}

Answer SpeechDesk::testFault(const Call& call) {
    const auto name = stringMember(call.header, "fault");
    const SpeechFault fault = name ? speechFaultNamed(*name) : SpeechFault::none;
    // An absent count means 1; one that is present but yields no value is refused below.
    const auto count = call.header.contains("count") ? wireIntegerMember(call.header, "count") : std::optional<std::int64_t>(1);
    if (fault == SpeechFault::none || !count || *count < 1 || *count > maxCount) {
        return Answer::of(refusalFrame(call.id, "invalid_request"));
    }
    // Goes behind earlier scripts: busy twice, then silent once, shapes three requests in that
    // order.
    faults_.emplace_back(fault, *count);
    return Answer::of(replyFrame(call.id));
}

}  // namespace qel::stand
