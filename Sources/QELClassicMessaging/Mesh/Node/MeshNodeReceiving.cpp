/*
 * Opens incoming envelopes, stores what they carry and sends receipts back after a short random
 * delay. receiveEnvelope() finds candidate contacts by a tag, tries each on a copy of the state,
 * commits the one that opens and then calls queueReceipt(). A timer later runs drainReceipts(),
 * which seals the due receipts and gives them to the router. Committing comes before acknowledging
 * and before emitting, so the peer is not told of a message that was not stored.
 */
#include "QELClassicMessaging/Mesh/Crypto/MeshBytes.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairError.h"
#include "QELClassicMessaging/Mesh/Node/MeshNode.h"
#include "QELClassicMessaging/Mesh/Node/MeshNodeError.h"

#include <algorithm>
#include <cmath>

namespace qel {

namespace {

// The min keeps the unsigned subtraction from wrapping: 10 sent and 4 acknowledged gives 6, while
// 5 and 7 gives 0 rather than a huge number.
std::uint32_t unacknowledged(const MeshPairRecord& r) { return r.outCounter - std::min(r.acknowledged, r.outCounter); }

// Id for receipts of kind 3, which answer no single message; sharing it leaves one such entry per
// generation in receipts_.
const Bytes zeroID(16, 0);

}  // namespace

// Lists the tags expected from 100 periods back to 4 ahead. With 900-second periods that accepts
// envelopes about 25 hours old and clocks about an hour fast. Near zero the window is cut: period
// 50 starts at 0, not below it.
void MeshNode::rebuildTags(std::uint32_t period, double wallNow) {
    tags_.clear();
    const std::uint64_t first = period >= 100 ? period - 100 : 0;
    const std::uint64_t last = std::uint64_t{period} + 4;
    auto index = [&](const MeshPairRecord& record) {
        const Generation g{record.legacyID, record.generation};
        for (std::uint64_t w = first; w <= last; ++w) {
            // Different generations can share a tag, so each tag maps to a list, and only opening
            // the envelope tells which one is meant.
            auto& listed = tags_[MeshPairRecord::recipientTag(record.incomingTag.view(), w)];
            if (std::find(listed.begin(), listed.end(), g) == listed.end()) listed.push_back(g);
        }
    };
    for (const auto& [id, record] : state_->pairs) index(record);
    for (const auto& [id, list] : state_->earlier) {
        for (const auto& p : list) {
            if (p.expires > wallNow) index(p.record);
        }
    }
    tagPeriod_ = period;
}

// Looks at the current record, then at unexpired earlier ones. The pointer goes into the state
// passed in and must not be used after that state is moved or destroyed.
MeshPairRecord* MeshNode::recordFor(MeshNodeState& state, const Generation& g, double wallNow) {
    const auto current = state.pairs.find(g.peer);
    if (current != state.pairs.end() && current->second.generation == g.number) return &current->second;
    const auto earlier = state.earlier.find(g.peer);
    if (earlier == state.earlier.end()) return nullptr;
    for (auto& p : earlier->second) {
        if (p.expires > wallNow && p.record.generation == g.number) return &p.record;
    }
    return nullptr;
}

// A third failed authentication within 60 seconds blocks this peer's records on this link for 300
// seconds; failures at 0, 20 and 50 block until 350. Counting per link keeps forged envelopes on
// one link from blocking the contact on another.
void MeshNode::fault(const MeshLinkID& link, const std::string& peer) {
    const double now = uptime();
    auto& times = faults_[link][peer];
    std::erase_if(times, [&](double t) { return t <= now - 60; });
    if (times.size() >= 2) {
        blockedUntil_[link][peer] = now + 300;
        times.clear();
    } else {
        times.push_back(now);
    }
}

// Handles an envelope rejected as a replay by asking the peer to synchronise, if the record wants
// it. At most one request per peer is queued in 60 seconds.
void MeshNode::keySync(MeshNodeState& copy, const Generation& g, const Bytes& envelope) {
    const double now = uptime();
    const ReceiptKey key{g, zeroID, 3};
    MeshPairRecord* record = recordFor(copy, g, wall_());
    if (!record || !record->resyncWanted(envelope)) return;
    // The count() test avoids adding an entry for a peer that has none.
    if ((syncAfter_.count(g.peer) ? syncAfter_[g.peer] : 0) > now) return;
    if (receipts_.count(key) || receipts_.size() > 1023 || links_.empty() || unacknowledged(*record) > 3071) return;
    try {
        const auto checked = record->checkedHeader(envelope);
        // The envelope's id is committed before the request is queued. If the header check or the
        // commit fails, nothing is sent and the 60-second wait does not start.
        record->rememberEID(std::get<1>(checked));
        MeshNodeState next = copy.copy();
        commit(std::move(next));
    } catch (...) {
        if (enabled_) setStatus("Не удалось синхронизировать ключ Bluetooth.");
        return;
    }
    syncAfter_[g.peer] = now + 60;
    queueReceipt(key, std::nullopt);
}

void MeshNode::receiveEnvelope(const Bytes& envelope, const MeshLinkID& from) {
    if (!state_ || envelope.size() < 25) return;
    const double w = wall_();
    const std::uint32_t t = wall32();
    const std::uint32_t period = t / 900;
    if (!tagPeriod_ || *tagPeriod_ != period) rebuildTags(period, w);
    const Bytes tag(envelope.begin() + 21, envelope.begin() + 25);
    const auto listed = tags_.find(tag);
    if (listed == tags_.end()) return;
    // A copy, so the loop does not depend on tags_ while keySync() commits.
    const std::vector<Generation> generations = listed->second;

    std::optional<MeshNodeState> copy;
    std::optional<MeshOpened> opened;
    Generation by;
    for (const Generation& g : generations) {
        if (!state_) break;
        const auto blocked = blockedUntil_.find(from);
        if (blocked != blockedUntil_.end()) {
            const auto until = blocked->second.find(g.peer);
            if (until != blocked->second.end() && until->second > uptime()) continue;
        }
        // Each try works on its own copy, so a failed open leaves state_ as it was and the next
        // candidate starts clean.
        MeshNodeState attempt = state_->copy();
        MeshPairRecord* record = recordFor(attempt, g, w);
        if (!record) continue;
        try {
            opened = record->open(envelope, t);
            copy = std::move(attempt);
            by = g;
            break;
        } catch (const MeshPairError& e) {
            if (e.code() == MeshPairError::Code::authentication) {
                fault(from, g.peer);
            } else if (e.code() == MeshPairError::Code::replay) {
                keySync(attempt, g, envelope);
            }
        }
    }
    if (!opened || !copy) return;

    std::optional<Bytes> acknowledge;
    if (opened->kind == 1) {
        const std::string text(textOf(opened->payload));
        const auto known = std::find_if(copy->messages.begin(), copy->messages.end(), [&](const MeshNodeMessage& m) {
            return !m.outgoing && m.peerID == by.peer && m.wireID == opened->id;
        });
        if (known != copy->messages.end()) {
            const double at = std::clamp(std::floor(known->time + 978307200.0), 0.0, 4294967295.0);
            // The same id with another text or time is dropped without a commit or receipt. An
            // exact repeat is acknowledged again but not stored twice, which helps a sender whose
            // receipt was lost.
            if (known->text != text || static_cast<std::uint32_t>(at) != opened->at) return;
            acknowledge = opened->id;
        } else {
            MeshNodeMessage m;
            m.wireID = opened->id;
            m.peerID = by.peer;
            m.text = text;
            m.outgoing = false;
            m.delivered = true;
            // The offset is added back in the duplicate check above: 1000000000 is stored as
            // 21692800 and compared as 1000000000.
            m.time = double(opened->at) - 978307200.0;
            try {
                copy->appendHistory(std::move(m), w, 8192, 8388608);
            } catch (...) {
                setStatus(std::string(MeshNodeError(MeshNodeError::Code::historyFull).text()));
                // Leaves without a commit or receipt, so the peer does not take the message for
                // delivered.
                return;
            }
            acknowledge = opened->id;
        }
    } else if (opened->kind == 2 && opened->payload == Bytes{0x01}) {
        // Receipts set no acknowledge value, so two nodes do not acknowledge each other's receipts
        // for ever. One that matches no message is still committed, which keeps the record's
        // progress.
        const auto sent = std::find_if(copy->messages.begin(), copy->messages.end(), [&](const MeshNodeMessage& m) {
            return m.outgoing && m.peerID == by.peer && m.wireID == opened->id;
        });
        if (sent != copy->messages.end()) {
            sent->delivered = true;
            sent->expired = false;
            retryOnLink_.erase(sent->id());
        }
    }
    MeshPairRecord* record = recordFor(*copy, by, w);
    // Read now because record points into copy, which the commit moves away.
    const std::uint32_t open = record ? unacknowledged(*record) : 0;
    try {
        commit(std::move(*copy));
    } catch (const MeshNodeError& e) {
        if (e.code() == MeshNodeError::Code::historyFull) {
            setStatus(std::string(e.text()));
        } else if (enabled_) {
            setStatus("Не удалось подтвердить запись по Bluetooth.");
        }
        return;
    } catch (...) {
        if (enabled_) setStatus("Не удалось подтвердить запись по Bluetooth.");
        return;
    }
    publish();
    if (acknowledge && open <= 3071) queueReceipt({by, *acknowledge, 1}, opened->counter);
    // From 3072 unacknowledged envelopes on, an ordinary receipt gives way to a kind 3 request, as
    // it does in keySync() and drainReceipts().
    if (opened->largeGap || open >= 3072) {
        if ((syncAfter_.count(by.peer) ? syncAfter_[by.peer] : 0) <= uptime()) {
            syncAfter_[by.peer] = uptime() + 60;
            queueReceipt({by, zeroID, 3}, std::nullopt);
        }
    }
}

// Adds or renews a receipt. A counter not above the last one remembered for this key is ignored,
// so a repeat does not cause a second answer. A higher one replaces the entry and its sealed
// envelope but keeps the due time, so repeats cannot postpone it. New entries wait 0.1 to 2
// seconds.
void MeshNode::queueReceipt(const ReceiptKey& key, std::optional<std::uint32_t> counter) {
    const double now = uptime();
    const auto waiting = receipts_.find(key);
    if (counter) {
        const auto remembered = receiptCounters_.find(key);
        if (remembered != receiptCounters_.end() && remembered->second >= *counter) return;
        if (waiting != receipts_.end() && waiting->second.counter && *waiting->second.counter >= *counter) return;
    }
    if (waiting == receipts_.end() && receipts_.size() >= 1024) return;
    const double due = waiting != receipts_.end() ? waiting->second.due : now + 0.1 + std::clamp(unit_(), 0.0, 1.0) * 1.9;
    receipts_[key] = Receipt{due, now + 86400, counter, std::nullopt, std::nullopt};
    if (counter) {
        receiptCounters_[key] = *counter;
        const bool full = recentReceipts_.size() >= 1024;
        std::erase(recentReceipts_, key);
        recentReceipts_.push_back(key);
        // A key that was already listed was erased and appended, leaving 1024 and dropping
        // nothing. A new key makes 1025, and the oldest goes together with its counter.
        if (full && recentReceipts_.size() > 1024) {
            receiptCounters_.erase(recentReceipts_.front());
            recentReceipts_.erase(recentReceipts_.begin());
        }
    }
    scheduleReceiptAlarm();
}

// Also drops the remembered counter, so a later copy of the same envelope can queue its receipt
// again. A successful emit erases only the receipts_ entry and keeps that counter.
void MeshNode::forgetReceipt(const ReceiptKey& key) {
    receipts_.erase(key);
    receiptCounters_.erase(key);
    std::erase(recentReceipts_, key);
}

void MeshNode::scheduleReceiptAlarm() {
    if (!enabled_ || links_.empty() || receipts_.empty()) return;
    double earliest = receipts_.begin()->second.due;
    for (const auto& [key, r] : receipts_) earliest = std::min(earliest, r.due);
    // One timer serves all receipts. A timer that fires early enough is left alone;
    // drainReceipts() sets the next one when it finishes.
    if (receiptAlarm_ && *receiptAlarm_ <= earliest) return;
    receiptAlarm_ = earliest;
    const double delay = std::max(earliest - uptime(), 0.001);
    receiptTimer_ = loop_.after(delay, guarded([this] {
        // Must be cleared first, or the old time would make the scheduler think a timer is still
        // pending.
        receiptAlarm_.reset();
        drainReceipts();
    }));
}

void MeshNode::drainReceipts() {
    if (!enabled_ || receipts_.empty()) return;
    const double now = uptime();
    std::vector<ReceiptKey> old;
    for (const auto& [key, r] : receipts_) {
        if (r.expires <= now) old.push_back(key);
    }
    for (const auto& key : old) forgetReceipt(key);
    if (links_.empty()) return;
    const std::uint32_t t = wall32();
    std::vector<std::pair<ReceiptKey, Receipt>> batch;
    for (const auto& [key, r] : receipts_) {
        if (r.due <= now) batch.emplace_back(key, r);
    }
    std::stable_sort(batch.begin(), batch.end(), [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
    // The 16 longest due go now; the others stay in receipts_, and the alarm set at the end comes
    // almost at once for them. The batch holds copies, since the loop erases from the map.
    if (batch.size() > 16) batch.resize(16);
    for (auto& [key, r] : batch) {
        if (!state_) return;
        MeshNodeState next = state_->copy();
        MeshPairRecord* record = recordFor(next, key.ref, wall_());
        if (!record) {
            forgetReceipt(key);
            continue;
        }
        Bytes envelope;
        const std::uint16_t generation = record->generation;
        // A retry sends the envelope sealed earlier, so it does not seal or commit again.
        if (r.sealed && r.sealedGeneration == generation) {
            envelope = *r.sealed;
        } else {
            // Kind 3 may go on after ordinary receipts stop: at 3500 unacknowledged a kind 1
            // receipt is dropped, but a kind 3 request is still sealed.
            const std::uint32_t limit = key.what == 1 ? 3071 : 4093;
            if (unacknowledged(*record) > limit) {
                forgetReceipt(key);
                continue;
            }
            try {
                envelope = record->seal(2, key.id, Bytes{key.what}, t, t, MeshBytes::random(16));
                // Sealing changed the record in next, so that must be saved before the envelope
                // leaves. After this move record is no longer usable, which is why generation was
                // read earlier.
                commit(std::move(next));
            } catch (...) {
                forgetReceipt(key);
                if (!enabled_) return;
                setStatus("Не удалось запечатать подтверждение Bluetooth.");
                continue;
            }
        }
        if (router_ && router_->emit(envelope, now)) {
            // If the entry is still there after a refused emit, it is tried again in 5 seconds.
            // Its expiry is unchanged, so retries stop a day after it was last queued.
            receipts_.erase(key);
        } else if (receipts_.count(key)) {
            Receipt& kept = receipts_[key];
            kept.due = now + 5;
            kept.sealed = envelope;
            kept.sealedGeneration = generation;
        }
    }
    scheduleReceiptAlarm();
}

}  // namespace qel
