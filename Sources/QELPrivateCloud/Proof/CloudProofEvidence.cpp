/*
 * Decides whether a storage proof is still fresh enough to remove a device copy, and words the
 * errors when it is not given. A clock reading taken before the request is kept in the evidence as
 * sent; allows compares it with a later reading and refuses if any of its limits is passed.
 * Pending reasons are mapped to and from their exact text. Errors with a payload come from the
 * static factories, each of which fills the one field that line consults for that code.
 */
#include "QELPrivateCloud/Proof/CloudProofEvidence.h"

#include <ctime>

namespace qel {

namespace {

constexpr std::uint64_t second = 1000000000ull;

// A failed read gives 0. If sent holds a real reading, allows sees this as a clock gone back and
// refuses.
std::uint64_t nanoseconds(clockid_t clock) noexcept {
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0) return 0;
    return static_cast<std::uint64_t>(ts.tv_sec) * second + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::int64_t wallSeconds() noexcept {
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
    // timespec keeps the nanoseconds positive, so 1.5 s before 1970 is stored as -2 s plus
    // 500000000 ns; adding one gives -1.
    std::int64_t seconds = ts.tv_sec;
    // Truncated toward zero also before 1970.
    if (seconds < 0 && ts.tv_nsec > 0) seconds += 1;
    return seconds;
}

}  // namespace

CloudProofClock CloudProofClock::system() {
    return CloudProofClock{[] {
        CloudProofInstant instant;
        instant.running = nanoseconds(CLOCK_BOOTTIME);
        instant.awake = nanoseconds(CLOCK_MONOTONIC);
        instant.wall = wallSeconds();
        return instant;
    }};
}

bool CloudProofEvidence::allows(const CloudProofInstant& now) const noexcept {
    // Both monotonic clocks restart at boot, so a smaller reading can mean that the evidence is
    // from before a reboot. The check also keeps the unsigned subtractions below from wrapping.
    if (now.running < sent.running || now.awake < sent.awake) return false;
    const std::uint64_t elapsed = now.running - sent.running;
    const std::uint64_t awakeElapsed = now.awake - sent.awake;
    // The difference is time spent asleep, and 2 s or more refuses: 12 s running against 10 s
    // awake gives 2000000000, above the limit of 1999999999. The clocks are read one after the
    // other, so awakeElapsed can be slightly larger; the first test keeps that case from wrapping.
    if (elapsed > awakeElapsed && elapsed - awakeElapsed > 2 * second - 1) return false;
    const std::int64_t shortest = receipts.shortestValid;
    // A set whose shortest receipt lasts 30 s passes checkSet and still allows no release. The
    // lower bound also keeps the value cast below positive.
    if (shortest < 31 || shortest > 330) return false;
    // A shortest validity of 300 s leaves 270 s after sent; at exactly 270 s it is already too
    // late.
    if (elapsed >= static_cast<std::uint64_t>(shortest - 30) * second) return false;
    // now.wall - sent.wall <= 300 without overflow.
    std::int64_t wallElapsed = 0;
    // On overflow the sign of the true difference decides. A wall clock set back gives a negative
    // difference and passes, since the limits on the monotonic clocks have already held.
    if (__builtin_sub_overflow(now.wall, sent.wall, &wallElapsed)) return now.wall < sent.wall;
    return wallElapsed <= 300;
}

namespace CloudProofWhys {

std::string_view raw(CloudProofWhy why) noexcept {
    switch (why) {
    case CloudProofWhy::copying: return "copying";
    case CloudProofWhy::offline: return "offline";
    case CloudProofWhy::full: return "full";
    case CloudProofWhy::refused: return "refused";
    }
    return "refused";
}

std::optional<CloudProofWhy> from(std::string_view text) noexcept {
    // A reason left out of allCases would not be recognised here, even if raw had a text for it.
    for (CloudProofWhy why : allCases) {
        if (raw(why) == text) return why;
    }
    return std::nullopt;
}

}  // namespace CloudProofWhys

CloudProofError::CloudProofError(Code code) : code_(code) {}

CloudProofError CloudProofError::pending(CloudProofWhy why) {
    CloudProofError error(Code::pending);
    error.why_ = why;
    return error;
}

CloudProofError CloudProofError::refused(std::string code) {
    CloudProofError error(Code::refused);
    error.refusal_ = std::move(code);
    return error;
}

CloudProofError CloudProofError::receipts(CloudReceiptRefusal::Code refusal) {
    CloudProofError error(Code::receipts);
    error.receipt_ = refusal;
    return error;
}

std::string_view CloudProofError::line() const noexcept {
    constexpr std::string_view checkFailed =
        "Подтверждение двух копий не прошло проверку — копия на устройстве остаётся.";
    constexpr std::string_view temporaryStays = "Временную копию с устройства не убрать — она остаётся.";
    switch (code_) {
    case Code::pending:
        // An error built with the plain constructor and Code::pending has no reason and reads as
        // refused.
        switch (why_.value_or(CloudProofWhy::refused)) {
        case CloudProofWhy::copying:
            return "Файл ещё копируется во второе хранилище — копия на устройстве остаётся. Попробуйте чуть позже.";
        case CloudProofWhy::offline: return "Второе хранилище сейчас недоступно — копия на устройстве остаётся.";
        case CloudProofWhy::full: return "Во втором хранилище не хватает места — копия на устройстве остаётся.";
        case CloudProofWhy::refused: return "Второе хранилище не подтвердило копию — копия на устройстве остаётся.";
        }
        break;
    case Code::refused:
        if (refusal_ == "conflict" || refusal_ == "unknown" || refusal_ == "expired") {
            return "Эта копия в облаке изменилась — копия на устройстве остаётся. Нажмите «Обновить».";
        }
        if (refusal_ == "integrity") return "Копия на сервере повреждена — копия на устройстве остаётся.";
        if (refusal_ == "expiring") return temporaryStays;
        return "Сервер не подтвердил две копии — копия на устройстве остаётся.";
    case Code::receipts:
        // A window refusal means that the time lies outside the node's registry entry, so trying
        // again would not help.
        if (receipt_ == CloudReceiptRefusal::Code::window) {
            return "Обновите программу: проверка копий в этой версии устарела. Копия на устройстве остаётся.";
        }
        return checkFailed;
    case Code::off: return "Сервер пока не подтверждает вторую копию — копия на устройстве остаётся.";
    case Code::temporary: return temporaryStays;
    case Code::busy: return "Сервер занят проверкой копий — копия на устройстве остаётся. Попробуйте через минуту.";
    case Code::answer: return checkFailed;
    case Code::late: return "Проверка копий не успела — копия на устройстве остаётся. Попробуйте ещё раз.";
    }
    return checkFailed;
}

const char* CloudProofError::what() const noexcept {
    switch (code_) {
    case Code::pending: return "proof pending";
    case Code::refused: return "proof refused";
    case Code::receipts: return "receipts refused";
    case Code::off: return "proofs off";
    case Code::temporary: return "temporary object";
    case Code::busy: return "cloud busy";
    case Code::answer: return "malformed proof answer";
    case Code::late: return "proof stale";
    }
    return "proof error";
}

}  // namespace qel
