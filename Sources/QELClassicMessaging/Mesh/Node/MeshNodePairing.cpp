/*
 * Pairs two nearby nodes: one sends a four-digit invitation, the other enters it, and both then
 * run a MeshPairExchange over that link. Control enters through invite(), accept() and confirm()
 * on the user's side and through receivePair() on the radio's side; replies go out through
 * progress(), which also stores the finished contact. One exchange runs at a time, held in
 * exchange_ and pairLink_, and end() is the way out for success, failure and cancel alike.
 * Deadlines use uptime(), while stored expiries use wall_(). Changes to state_ are made on a copy
 * and handed to commit().
 */
#include "QELClassicMessaging/Mesh/Crypto/MeshBytes.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairError.h"
#include "QELClassicMessaging/Mesh/Node/MeshNode.h"
#include "QELClassicMessaging/Mesh/Node/MeshNodeError.h"
#include "QELWire/Binary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qel {

namespace {

using Code = MeshNodeError::Code;

// Keeps leading zeros, so 42 becomes "0042". The buffer fits even 65535 with its terminator.
std::string fourDigits(std::uint16_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(code));
    return text;
}

// High byte first, as receivePair() reads it back: 1234 becomes 0x04 0xD2, and (4 << 8) | 210 is
// 1234 again.
Bytes twoBytes(std::uint16_t v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }

constexpr std::size_t maxContacts = 100;

}  // namespace

// The exact length and digit checks come first, so stoi cannot throw and the result, 9999 at most,
// fits 16 bits.
std::optional<std::uint16_t> MeshNode::inviteCode(const std::string& text) {
    if (text.size() != 4 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(std::stoi(text));
}

// The returned function hands out pointers into state_->pairs, so a caller must not keep one
// across a change of state_. It also captures this and must not outlive the node.
MeshPairExchange::Lookup MeshNode::lookup() const {
    return [this](const std::string& legacy) -> const MeshPairRecord* {
        if (!state_) return nullptr;
        const auto found = state_->pairs.find(legacy);
        return found == state_->pairs.end() ? nullptr : &found->second;
    };
}

void MeshNode::abortTo(const MeshLinkID& link, std::uint8_t code) { radio_.send(link, 24, Bytes{code}); }

void MeshNode::refreshInvites() {
    invitations_.clear();
    for (const auto& [link, code, expiry] : incomingInvites_) invitations_.push_back(fourDigits(code));
    notify();
}

// Pruning must come before the two checks below it: it may end an overdue exchange, which clears
// exchange_ and, on a third failure, starts the pause.
void MeshNode::available() {
    if (!enabled_ || !state_) throw MeshNodeError(Code::off);
    const double now = uptime();
    prunePairing(now);
    if (now < pauseUntil_) throw MeshNodeError(Code::paused);
    if (exchange_) throw MeshNodeError(Code::busy);
}

void MeshNode::invite() {
    available();
    // A draw of exactly 1.0 would give 10000, which has five digits, so the result is capped at
    // 9999. A draw of 0.5 gives 5000.
    const auto code = static_cast<std::uint16_t>(std::min(9999.0, std::floor(std::clamp(unit_(), 0.0, 1.0) * 10000)));
    invitation_ = fourDigits(code);
    inviteEnd_ = uptime() + 120;
    // Loops over a copy, so a change to links_ during a send cannot invalidate the iteration;
    // linkInvitation() looks each link up afresh.
    for (const auto& [link, caps] : std::map<MeshLinkID, std::uint8_t>(links_)) linkInvitation(link);
    notify();
}

// Does nothing for an unknown link, one without the 0x08 bit that begin() also demands, or an
// invitation that is absent or past its 120 seconds.
void MeshNode::linkInvitation(const MeshLinkID& link) {
    const auto found = links_.find(link);
    if (found == links_.end() || (found->second & 0x08) == 0 || !invitation_ || inviteEnd_ <= uptime()) return;
    const auto code = inviteCode(*invitation_);
    if (code) radio_.send(link, 16, twoBytes(*code));
}

void MeshNode::accept(const std::string& text) {
    available();
    const auto code = inviteCode(text);
    if (!code) throw MeshNodeError(Code::code);
    const double now = uptime();
    std::vector<MeshLinkID> matches;
    for (const auto& [link, c, expiry] : incomingInvites_) {
        // receivePair() keeps one entry per link and code, so two matches here mean two different
        // links. Choosing one could pair with the wrong device, hence the refusal below.
        if (c == *code && expiry > now) matches.push_back(link);
    }
    if (matches.empty()) throw MeshNodeError(Code::expired);
    if (matches.size() > 1) throw MeshNodeError(Code::duplicate);
    // The exchange must exist before kind 17 goes out, because the peer's answer is rejected when
    // there is no exchange. If the send fails, end() takes it down again without counting a
    // failure.
    begin(matches.front(), false);
    invitation_.reset();
    if (!radio_.send(matches.front(), 17, twoBytes(*code))) {
        end(std::nullopt, false);
        throw MeshNodeError(Code::failed);
    }
    notify();
}

// roleA is true on the side whose invitation was taken and false on the side that entered the
// code. The checks throw before a member is set, so a refused call leaves no half-built exchange.
void MeshNode::begin(const MeshLinkID& link, bool roleA) {
    available();
    const auto found = links_.find(link);
    if (found == links_.end() || (found->second & 0x08) == 0 || !state_) throw MeshNodeError(Code::off);
    exchange_ = std::make_unique<MeshPairExchange>(roleA, state_->identity.copy(), localName_);
    pairLink_ = link;
    // Failures do not count towards the pause until an offer has been processed, so a peer that
    // drops out earlier costs nothing.
    counted_ = false;
    confirmed_ = false;
    pairEnd_ = uptime() + 600;
    notify();
}

// Clears the exchange and, if asked, tells the peer why. The link is copied first because the
// abort goes out last, when this node has already left the pairing; a callback from that send then
// finds nothing to end twice.
void MeshNode::end(std::optional<std::uint8_t> abort, bool failed) {
    const std::optional<MeshLinkID> link = pairLink_;
    pairLink_.reset();
    exchange_.reset();
    sas_.reset();
    confirmed_ = false;
    if (link) {
        std::erase_if(incomingInvites_, [&](const auto& entry) { return std::get<0>(entry) == *link; });
        refreshInvites();
    }
    if (failed && counted_) {
        const double now = uptime();
        std::erase_if(failures_, [&](double t) { return t <= now - 600; });
        // Tested before the new failure is added, so two earlier ones within 600 seconds make this
        // the third. Failures at 0, 200 and 500 pause pairing until 1100 and drop the invitations
        // in both directions.
        const bool third = failures_.size() >= 2;
        failures_.push_back(now);
        if (third) {
            pauseUntil_ = now + 600;
            invitation_.reset();
            incomingInvites_.clear();
            refreshInvites();
        }
    }
    counted_ = false;
    if (abort && link) abortTo(*link, *abort);
    notify();
}

// Records a 16-byte offer id for seven days and throws if it is already recorded and unexpired.
// The change reaches state_ through commit(), so a failed commit surfaces as an exception and the
// offer goes no further.
void MeshNode::mark(ByteView bytes) {
    if (!state_ || bytes.size() != 16) throw MeshNodeError(Code::off);
    const std::string key = Base64::encode(bytes);
    const double now = wall_();
    const auto stored = state_->replayIDs.find(key);
    if (stored != state_->replayIDs.end() && now < stored->second) throw MeshPairError(MeshPairError::Code::replay);
    MeshNodeState next = state_->copy();
    std::erase_if(next.replayIDs, [&](const auto& entry) { return entry.second <= now; });
    // Expired ids are gone by now; if the table is still full, the id closest to expiry makes
    // room.
    if (next.replayIDs.size() >= 1024) {
        next.replayIDs.erase(std::min_element(next.replayIDs.begin(), next.replayIDs.end(),
                                              [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
    next.replayIDs[key] = now + 604800;
    commit(std::move(next));
}

// Sends the exchange's frames, moves the deadline and, once there is a result, stores the contact.
// It throws on failure without cleaning up: each caller must catch and call end().
void MeshNode::progress(const MeshPairExchange::Messages& frames, const MeshLinkID& link) {
    if (!exchange_ || !state_) throw MeshNodeError(Code::failed);
    const bool final = std::any_of(frames.begin(), frames.end(), [](const MeshPairMessage& m) { return m.kind == 23; });
    // Checked before sending, so the kind 23 frame does not go out for a new contact that has no
    // room here. A known contact replaces its own entry and needs none.
    if (final && exchange_->prepared() && state_->pairs.count(exchange_->prepared()->legacyID) == 0 &&
        state_->pairs.size() >= maxContacts) {
        throw MeshNodeError(Code::full);
    }
    for (const MeshPairMessage& m : frames) {
        if (!radio_.send(link, m.kind, m.body)) throw MeshNodeError(Code::failed);
        // The exchange may be gone after a send, and the code below dereferences it.
        if (!exchange_) throw MeshNodeError(Code::failed);
    }
    const double now = uptime();
    // The first sight of the comparison code starts a 300-second limit. Later frames do not extend
    // it while either side's confirmation is missing: a code shown at 1000 still runs out at 1300
    // if only one side confirms at 1100. Other progress allows 600 seconds.
    if (!confirmed_ && !sas_ && exchange_->sas()) {
        sas_ = exchange_->sas()->copy();
        pairEnd_ = now + 300;
    } else if (!(exchange_->phase() == MeshPairExchange::Phase::comparison &&
                 (!exchange_->ownConfirmed() || !exchange_->peerConfirmed()))) {
        pairEnd_ = now + 600;
    }
    notify();
    if (!exchange_->result() || !state_) return;
    const double wallNow = wall_();
    MeshPairRecord result = exchange_->result()->copy();
    MeshNodeState next = state_->copy();
    const auto existing = next.pairs.find(result.legacyID);
    if (existing == next.pairs.end()) {
        if (next.pairs.size() >= maxContacts) throw MeshNodeError(Code::full);
    } else {
        // A known contact may be replaced only under the same fingerprint and with a higher
        // generation; an equal generation is refused too.
        if (!MeshBytes::same(existing->second.fingerprint, result.fingerprint) ||
            existing->second.generation >= result.generation) {
            throw MeshPairError(MeshPairError::Code::untrusted);
        }
        auto& list = next.earlier[result.legacyID];
        std::erase_if(list, [&](const MeshNodeState::Previous& p) { return p.expires <= wallNow; });
        // The replaced record is kept for 30 days, so envelopes under the previous generation can
        // still be opened. At most two are kept, and the oldest goes first.
        list.push_back({existing->second.copy(), wallNow + 2592000});
        while (list.size() > 2) list.erase(list.begin());
    }
    const std::string id = result.legacyID;
    next.pairs.insert_or_assign(id, std::move(result));
    commit(std::move(next));
    // Makes the next envelope rebuild the tag table, which does not yet list the new generation.
    tagPeriod_.reset();
    publish();
    end(std::nullopt, false);
    setStatus("Контакт сверен по Bluetooth.");
}

// The view points into the first frame's body, so frames must outlive it.
std::optional<ByteView> MeshNode::offerID(const MeshPairExchange::Messages& frames) {
    if (frames.empty() || frames.front().kind != 18 || frames.front().body.size() < 16) return std::nullopt;
    return ByteView(frames.front().body).subspan(0, 16);
}

void MeshNode::receivePair(std::uint8_t kind, const Bytes& body, const MeshLinkID& link) {
    const double now = uptime();
    prunePairing(now);
    if (now < pauseUntil_ || (pairLink_ && *pairLink_ != link)) {
        // An abort is not answered with an abort, or two nodes could send them back and forth
        // without end.
        if (kind != 24) abortTo(link, 1);
        return;
    }
    if (kind == 16 || kind == 17) {
        if (body.size() != 2) {
            abortTo(link, 4);
            return;
        }
        const auto code = static_cast<std::uint16_t>((body[0] << 8) | body[1]);
        if (code > 9999) {
            abortTo(link, 4);
            return;
        }
        if (kind == 16) {
            // A repeated invitation replaces its old entry, which renews the 120 seconds and moves
            // it to the back. Each link holds at most eight, and since new ones are appended, the
            // first match is its oldest.
            std::erase_if(incomingInvites_,
                          [&](const auto& e) { return std::get<0>(e) == link && std::get<1>(e) == code; });
            const auto ofLink = std::count_if(incomingInvites_.begin(), incomingInvites_.end(),
                                              [&](const auto& e) { return std::get<0>(e) == link; });
            if (ofLink >= 8) {
                incomingInvites_.erase(std::find_if(incomingInvites_.begin(), incomingInvites_.end(),
                                                    [&](const auto& e) { return std::get<0>(e) == link; }));
            }
            incomingInvites_.emplace_back(link, code, now + 120);
            refreshInvites();
            return;
        }
        if (exchange_ || !invitation_ || *invitation_ != fourDigits(code) || now >= inviteEnd_) {
            abortTo(link, 1);
            return;
        }
        try {
            begin(link, true);
            // An invitation serves one exchange; a second device sending the same code is refused.
            invitation_.reset();
            const MeshPairExchange::Messages frames = exchange_->start();
            const std::optional<ByteView> id = offerID(frames);
            if (!id) throw MeshNodeError(Code::failed);
            // The id of our own offer is stored before the offer is sent, so it would be
            // recognised if it came back.
            mark(*id);
            counted_ = true;
            progress(frames, link);
        } catch (...) {
            end(4, true);
        }
        return;
    }
    if (!pairLink_ || *pairLink_ != link || !exchange_) {
        if (kind != 24) abortTo(link, 4);
        return;
    }
    if (kind == 24) {
        // The peer's abort counts as a failure here too and gets no reply. Reason 3 is what
        // confirm() sends when the code check fails.
        end(std::nullopt, true);
        setStatus(!body.empty() && body[0] == 3 ? "Коды знакомства не совпали." : "Собеседник завершил знакомство.");
        return;
    }
    try {
        const double wallNow = wall_();
        const MeshPairExchange::Messages frames = exchange_->receive(
            kind, body, lookup(),
            [this, wallNow](ByteView bytes) {
                if (!state_) return false;
                const auto found = state_->replayIDs.find(Base64::encode(bytes));
                return found != state_->replayIDs.end() && wallNow < found->second;
            },
            [this](ByteView bytes) { mark(bytes); });
        // Set only after receive() accepted the offer, so a rejected first offer ends the exchange
        // without counting.
        if (kind == 18) counted_ = true;
        progress(frames, link);
    } catch (...) {
        end(4, true);
        if (enabled_) setStatus("Сверка устройства не пройдена.");
    }
}

void MeshNode::confirm(std::string_view code) {
    if (!exchange_ || !pairLink_ || confirmed_ || !sas_) throw MeshNodeError(Code::code);
    if (code.size() != 8 || !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw MeshNodeError(Code::code);
    }
    try {
        const MeshPairExchange::Messages frames = exchange_->confirm(code, lookup());
        // Both members must change before progress(): with confirmed_ still false and sas_ empty
        // it would show the code again and restart the 300 seconds.
        confirmed_ = true;
        sas_.reset();
        progress(frames, *pairLink_);
    } catch (...) {
        end(3, true);
        throw MeshNodeError(Code::failed);
    }
}

void MeshNode::cancelPair() {
    invitation_.reset();
    // Cancelling counts as a failure once an offer was processed, so three such cancels within ten
    // minutes also cause the pause.
    end(5, true);
}

void MeshNode::closedPairLink(const MeshLinkID& link) {
    std::erase_if(incomingInvites_, [&](const auto& e) { return std::get<0>(e) == link; });
    refreshInvites();
    if (pairLink_ && *pairLink_ == link) {
        // No abort is sent, because the link it would use has closed.
        end(std::nullopt, true);
        setStatus("Связь с участником знакомства прервалась.");
    }
}

void MeshNode::prunePairing(double now) {
    const std::size_t before = incomingInvites_.size();
    std::erase_if(incomingInvites_, [&](const auto& e) { return std::get<2>(e) <= now; });
    if (incomingInvites_.size() != before) refreshInvites();
    if (invitation_ && now >= inviteEnd_) {
        invitation_.reset();
        notify();
    }
    if (exchange_ && now >= pairEnd_) {
        end(2, true);
        setStatus("Время сверки кода истекло.");
    }
    std::erase_if(failures_, [&](double t) { return t <= now - 600; });
}

}  // namespace qel
