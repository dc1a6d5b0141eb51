/*
 * Records how a call's sound travelled and turns it into a Russian text report with one compact
 * machine-readable line. mark(), note(), count(), gap() and path() may come from different
 * threads; each takes lock_ and does nothing once endedLocked() holds. Times are measured from the
 * clock reading taken at construction, and the lists are bounded, with counts kept of what was
 * left out. The first path() call fixes the moment from which switches and the first UDP arrival
 * are timed. summary() copies the state under the lock and formats the copy.
 */
#include "QELClassicAccount/Calls/Trace/ClassicVoiceTrace.h"

#include "QELActor/ChannelClock.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace qel {

namespace {

constexpr int totalCap = 1000000;
constexpr int timesCap = 9999;
constexpr std::size_t maxMoves = 8;
constexpr std::size_t maxReasons = 64;
constexpr std::size_t maxWindows = 60;
constexpr std::size_t maxPaths = 16;
constexpr std::uint64_t windowNanos = 10'000'000'000ULL;

// The lambda shares ownership of the clock, so copies of it read the same one.
ClassicVoiceTrace::Clock systemClock() {
    auto clock = std::make_shared<SystemChannelClock>();
    return [clock] { return clock->now(); };
}

// Gives 0 when the clock reads earlier than the origin; the unsigned difference 5 - 7 would
// otherwise wrap to a huge number.
std::uint64_t since(std::uint64_t value, std::uint64_t origin) { return value >= origin ? value - origin : 0; }

}  // namespace

const char* ClassicVoiceTrace::text(Event event) {
    switch (event) {
    case Event::ready: return "Аккаунт готов к встрече";
    case Event::paired: return "Стороны встретились на реле";
    case Event::registered: return "Регистрация UDP отправлена";
    case Event::secure: return "Защищённая линия готова";
    case Event::offer: return "Голосовое предложение";
    case Event::answer: return "Голосовой ответ";
    case Event::retry: return "Согласованы повторные пробы UDP";
    case Event::legacy: return "Совместимый режим UDP с однократным переходом на TCP";
    case Event::tcpOnly: return "Согласован звук по TCP";
    case Event::proofOut: return "Первая отправленная проба UDP";
    case Event::proofIn: return "Первая проверенная проба UDP";
    case Event::tcpOut: return "Первый звуковой пакет отправлен по TCP";
    case Event::tcpIn: return "Первый звуковой пакет принят по TCP";
    case Event::udpOut: return "Первый звуковой пакет отправлен по UDP";
    case Event::udpIn: return "Первый звуковой пакет принят по UDP";
    case Event::outputTCP: return "Кадр TCP передан в очередь аудиовыхода";
    case Event::outputUDP: return "Кадр UDP передан в очередь аудиовыхода";
    case Event::ended: return "Звонок завершён";
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets the
    // compiler warn when a new event has no text.
    return "";
}

// Accepts 0 up to counterCount - 1. The result is used as an array index by countLocked(), so raw
// numbers should come through here.
std::optional<ClassicVoiceTrace::Counter> ClassicVoiceTrace::counter(int raw) {
    if (raw < 0 || raw >= counterCount) return std::nullopt;
    return static_cast<Counter>(raw);
}

const char* ClassicVoiceTrace::label(Counter counter) {
    switch (counter) {
    case Counter::udpOut: return "UDP от";
    case Counter::udpIn: return "UDP к";
    case Counter::udpBad: return "UDP отброшено";
    case Counter::probeOut: return "запросов круга от";
    case Counter::proofOut: return "проб от";
    case Counter::proofIn: return "проб к";
    case Counter::proofConfirmed: return "подтверждений";
    case Counter::proofDropped: return "проб отброшено (очередь)";
    case Counter::proofUnready: return "проб без сокета";
    case Counter::videoOut: return "видео от";
    case Counter::videoRefused: return "видео отказ";
    case Counter::tcpOut: return "TCP от";
    case Counter::tcpIn: return "TCP к";
    }
    return "";
}

const char* ClassicVoiceTrace::text(Link link) {
    switch (link) {
    case Link::wifi: return "Wi-Fi";
    case Link::cellular: return "сотовая";
    case Link::other: return "другая сеть";
    case Link::none: return "нет сети";
    }
    return "";
}

const char* ClassicVoiceTrace::text(Loss loss) {
    switch (loss) {
    case Loss::waiting: return "нет пути";
    case Loss::failed: return "соединение отказало";
    case Loss::receive: return "ошибка приёма";
    case Loss::send: return "ошибка отправки";
    case Loss::viability: return "путь пропал";
    case Loss::watchdog: return "давно ничего не слышно";
    }
    return "";
}

const char* ClassicVoiceTrace::text(Scene scene) {
    switch (scene) {
    case Scene::active: return "на экране";
    case Scene::inactive: return "неактивно";
    case Scene::background: return "в фоне";
    }
    return "";
}

// These words go unchanged into the compact record, so altering one alters the record's format.
const char* ClassicVoiceTrace::text(Code code) {
    switch (code) {
    case Code::noudp: return "noudp";
    case Code::peer: return "peer";
    case Code::nogrant: return "nogrant";
    case Code::nosock: return "nosock";
    case Code::rtx: return "rtx";
    case Code::rtok: return "rtok";
    case Code::loss: return "loss";
    case Code::other: return "other";
    }
    return "";
}

// Only ready, lost and scene use the extra fields; the other kinds are fixed sentences.
std::string ClassicVoiceTrace::Reason::text() const {
    switch (kind) {
    case Kind::ready: return std::string("UDP открыт: ") + ClassicVoiceTrace::text(link);
    case Kind::lost: {
        std::string out = std::string("UDP потерян: ") + ClassicVoiceTrace::text(loss);
        if (code) out += ", код " + std::to_string(*code);
        return out + ", " + ClassicVoiceTrace::text(link);
    }
    case Kind::scene: return std::string("Приложение ") + ClassicVoiceTrace::text(scene);
    case Kind::noRoute: return "Реле не дало UDP";
    case Kind::smallRoute: return "Реле не пропускает пакеты нужного размера";
    case Kind::openTimeout: return "UDP не открылся за 1,5 с";
    case Kind::noProofYet: return "Проба UDP ещё не подтверждена";
    case Kind::proofExpired: return "Подтверждённая проба старше 2 с";
    case Kind::legacySilence: return "За 3 с по UDP ничего не слышно";
    case Kind::peerPath: return "Собеседник попросил TCP";
    case Kind::peerMedia: return "Собеседник шлёт звук по TCP";
    }
    return "";
}

// Compares just the fields that the kind uses, as leftovers in the others do not show in the text.
// note() merges repeats by this, so two losses with different codes stay separate entries.
bool operator==(const ClassicVoiceTrace::Reason& a, const ClassicVoiceTrace::Reason& b) {
    using Kind = ClassicVoiceTrace::Reason::Kind;
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case Kind::ready: return a.link == b.link;
    case Kind::lost: return a.loss == b.loss && a.code == b.code && a.link == b.link;
    case Kind::scene: return a.scene == b.scene;
    default: return true;
    }
}

ClassicVoiceTrace::ClassicVoiceTrace(bool incoming, Clock clock)
    : clock_(clock ? std::move(clock) : systemClock()), incoming_(incoming) {
    // The origin of all later times; an empty clock argument has been replaced by the system clock
    // before this.
    start_ = clock_();
}

std::uint64_t ClassicVoiceTrace::nowNanos() const { return clock_(); }

// Whole milliseconds, rounded down: 1,999,999 ns gives 1.
std::uint64_t ClassicVoiceTrace::millis() const { return since(nowNanos(), start_) / 1'000'000; }

void ClassicVoiceTrace::mark(Event event) {
    std::lock_guard guard(lock_);
    if (endedLocked()) return;
    // Kept apart from the capped totals, for the closing line of the summary.
    if (event == Event::tcpIn) ++receivedTCP_;
    if (event == Event::udpIn) ++receivedUDP_;
    // Packet and probe events also feed the counters, on every call, while only the first time of
    // each event is kept. udpIn at 1200 ms and again at 1220 ms leaves 1200 in first_ and adds 2
    // to the total.
    switch (event) {
    case Event::proofOut: countLocked(Counter::proofOut); break;
    case Event::proofIn: countLocked(Counter::proofIn); break;
    case Event::tcpOut: countLocked(Counter::tcpOut); break;
    case Event::tcpIn: countLocked(Counter::tcpIn); break;
    case Event::udpOut: countLocked(Counter::udpOut); break;
    case Event::udpIn: countLocked(Counter::udpIn); break;
    default: break;
    }
    if (first_.count(event) == 0) first_[event] = millis();
}

// Does two jobs: updates the socket state and start code for the compact record, then logs the
// reason for the timeline. The first must come before the merge below, which returns early.
void ClassicVoiceTrace::note(const Reason& reason) {
    using Kind = Reason::Kind;
    std::lock_guard guard(lock_);
    if (endedLocked()) return;
    switch (reason.kind) {
    case Kind::ready:
        socket_ = "ok";
        socketReady_ = true;
        break;
    case Kind::lost:
        // A loss without a code keeps the earlier socket text, even "ok".
        if (reason.code) socket_ = "e:" + std::to_string(*reason.code);
        // Only a loss before the socket was ever ready can account for a start on TCP.
        if (!socketReady_) startCode_ = Code::nosock;
        break;
    case Kind::noRoute: startCode_ = Code::nogrant; break;
    case Kind::smallRoute: startCode_ = Code::other; break;
    case Kind::openTimeout: startCode_ = Code::nosock; break;
    case Kind::peerPath:
    case Kind::peerMedia:
        // Once a path has been chosen, the peer's wish no longer explains the start.
        if (!began_) startCode_ = Code::peer;
        break;
    default: break;
    }
    // Merges only with the newest entry and keeps its first time: A, A, B, A is stored as A twice,
    // B, A.
    if (!reasons_.empty() && reasons_.back().reason == reason) {
        reasons_.back().times = std::min(reasons_.back().times + 1, timesCap);
        return;
    }
    // Drops the oldest entry, so the log holds the latest 64 and the summary can say how many went
    // before.
    if (reasons_.size() >= maxReasons) {
        reasons_.erase(reasons_.begin());
        ++reasonsDropped_;
    }
    reasons_.push_back({millis(), reason, 1});
}

void ClassicVoiceTrace::count(Counter counter) {
    std::lock_guard guard(lock_);
    if (endedLocked()) return;
    countLocked(counter);
}

// The caller holds lock_. Updates the call total, the first UDP arrival and the current ten-second
// window.
void ClassicVoiceTrace::countLocked(Counter counter) {
    const auto raw = static_cast<std::size_t>(counter);
    // Stops at the cap and does not overflow in a long call.
    totals_[raw] = std::min(totals_[raw] + 1, totalCap);
    const std::uint64_t now = nowNanos();
    // Milliseconds from the first path to the first UDP packet or probe received after it: path at
    // 800, packet at 1250 gives 450. Arrivals before any path are counted but do not set this.
    if ((counter == Counter::udpIn || counter == Counter::proofIn) && !firstUDP_ && began_) {
        firstUDP_ = since(since(now, start_) / 1'000'000, *began_);
    }
    // A clock that reads earlier than the start counts in the first window
    // rather than wrapping to a window far in the future.
    const std::uint64_t index = since(now, start_) / windowNanos;
    // Opens a window only when something is counted in it, so quiet stretches leave no entry. At
    // 23.4 s the index is 2.
    if (windows_.empty() || windows_.back().index != index) {
        if (windows_.size() >= maxWindows) {
            windows_.erase(windows_.begin());
            ++windowsDropped_;
        }
        windows_.push_back({index, {}});
    }
    ++windows_.back().counts[raw];
}

void ClassicVoiceTrace::gap() {
    std::lock_guard guard(lock_);
    if (endedLocked()) return;
    ++gaps_;
}

// The caller holds lock_. Unlike the reasons, the first eight moves are kept and later ones only
// counted.
void ClassicVoiceTrace::moveLocked(bool udp, Code code) {
    if (moves_.size() >= maxMoves) {
        ++movesDropped_;
        return;
    }
    // Whole seconds since the first path: 12,900 ms with a start at 800 gives 12,100 / 1000 = 12.
    moves_.push_back({udp, code, since(millis(), began_.value_or(0)) / 1000});
}

// The first call records the start; later calls matter only when the path changes.
void ClassicVoiceTrace::path(bool udp, Code code) {
    std::lock_guard guard(lock_);
    if (endedLocked()) return;
    const std::uint64_t now = millis();
    if (!paths_.empty()) {
        if (paths_.back().udp == udp) return;
        // An optional, not a zero test, because a switch within the first second is stored as 0.
        // Only the first change from UDP to TCP is kept.
        if (!udp && !switched_) switched_ = since(now, began_.value_or(0)) / 1000;
        moveLocked(udp, code);
    } else {
        // Must be set before moveLocked(), which counts from it; the starting move then gets time
        // 0.
        began_ = now;
        startedUDP_ = udp;
        // A start on TCP is listed as a move with the last start code noted, or "other" if there
        // was none. It is not listed when Event::retry was marked before.
        if (!udp && first_.count(Event::retry) == 0) moveLocked(false, startCode_.value_or(Code::other));
    }
    ++routeChanges_;
    // Removes the second entry and not the first, so the path the call began on stays in the
    // timeline.
    if (paths_.size() >= maxPaths) paths_.erase(paths_.begin() + 1);
    paths_.push_back({now, udp});
}

// The caller holds lock_. Gives an empty string until a path is chosen. A call that began on UDP
// and moved to TCP after 12 s at the peer's request starts cj01
// {"p0":"udp","sw":12,"tr":[["tcp","peer",12]],"u":{ and so on. The JSON is joined by hand without
// escaping, so text put into it must contain no quotes or backslashes.
std::string ClassicVoiceTrace::compactLocked() const {
    if (!began_) return {};
    auto total = [this](Counter c) { return totals_[static_cast<std::size_t>(c)]; };
    std::vector<std::string> parts;
    parts.push_back(std::string("\"p0\":\"") + (startedUDP_ ? "udp" : "tcp") + "\"");
    if (switched_) parts.push_back("\"sw\":" + std::to_string(*switched_));
    if (!moves_.empty()) {
        std::string tr = "\"tr\":[";
        for (std::size_t i = 0; i < moves_.size(); ++i) {
            if (i > 0) tr += ",";
            tr += std::string("[\"") + (moves_[i].udp ? "udp" : "tcp") + "\",\"" + text(moves_[i].code) + "\"," +
                  std::to_string(moves_[i].at) + "]";
        }
        parts.push_back(tr + "]");
    }
    if (movesDropped_ > 0) parts.push_back("\"trc\":" + std::to_string(movesDropped_));
    std::string u = "\"u\":{";
    // Sound packets and probes together. Each total is capped, but the sum needs its own cap:
    // 700,000 + 400,000 is written as 1,000,000.
    u += "\"tx\":" + std::to_string(std::min(total(Counter::udpOut) + total(Counter::proofOut), totalCap));
    u += ",\"rx\":" + std::to_string(std::min(total(Counter::udpIn) + total(Counter::proofIn), totalCap));
    u += ",\"bad\":" + std::to_string(total(Counter::udpBad));
    // A bare null, without quotes, when no UDP arrival was timed.
    u += ",\"t1\":" + (firstUDP_ ? std::to_string(*firstUDP_) : std::string("null"));
    u += ",\"sock\":\"" + socket_ + "\"";
    // Written only when Event::retry was marked, so the member's absence differs from [0,0].
    if (first_.count(Event::retry) != 0) {
        u += ",\"probe\":[" + std::to_string(total(Counter::probeOut)) + "," +
             std::to_string(total(Counter::proofConfirmed)) + "]";
    }
    parts.push_back(u + "}");
    std::string record = "cj01 {";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) record += ",";
        record += parts[i];
    }
    return record + "}";
}

std::string ClassicVoiceTrace::summary() const {
    std::string compact;
    std::vector<PathRecord> paths;
    int routeChanges = 0;
    std::map<Event, std::uint64_t> first;
    int receivedTCP = 0;
    int receivedUDP = 0;
    int gaps = 0;
    std::vector<Noted> reasons;
    int reasonsDropped = 0;
    std::vector<Window> windows;
    int windowsDropped = 0;
    {
        // One lock for the whole copy, so the parts agree with each other; the slower formatting
        // below does not hold up the call.
        std::lock_guard guard(lock_);
        compact = compactLocked();
        paths = paths_;
        routeChanges = routeChanges_;
        first = first_;
        receivedTCP = receivedTCP_;
        receivedUDP = receivedUDP_;
        gaps = gaps_;
        reasons = reasons_;
        reasonsDropped = reasonsDropped_;
        windows = windows_;
        windowsDropped = windowsDropped_;
    }
    std::vector<std::string> lines;
    lines.push_back(incoming_ ? "Входящий вызов · отсчёт от приглашения" : "Исходящий вызов · отсчёт от запроса");
    std::vector<std::pair<std::uint64_t, std::string>> timeline;
    // Walks the events by number, so the enumerators must run from 0 to eventCount - 1 without
    // holes.
    for (int raw = 0; raw < eventCount; ++raw) {
        const auto event = static_cast<Event>(raw);
        auto found = first.find(event);
        if (found != first.end()) timeline.emplace_back(found->second, text(event));
    }
    for (const auto& noted : reasons) {
        std::string line = noted.reason.text();
        if (noted.times >= 2) line += " (×" + std::to_string(noted.times) + ")";
        timeline.emplace_back(noted.at, std::move(line));
    }
    for (const auto& record : paths) {
        timeline.emplace_back(record.at, std::string("Исходящий путь: ") + (record.udp ? "UDP" : "TCP"));
    }
    // Entries with equal times keep the order they were added in: events, then reasons, then
    // paths.
    std::stable_sort(timeline.begin(), timeline.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [at, line] : timeline) lines.push_back("+" + std::to_string(at) + " мс · " + line);
    // routeChanges counts every path and the list keeps 16, so 20 changes report 4 left out.
    if (routeChanges > static_cast<int>(paths.size())) {
        lines.push_back("Более ранних смен пути пропущено: " + std::to_string(routeChanges - static_cast<int>(paths.size())));
    }
    if (!compact.empty()) {
        lines.push_back(compact);
        lines.push_back("Код loss здесь не пишется: из-за потерь путь не переключается.");
    }
    if (reasonsDropped > 0) lines.push_back("Более ранних причин пропущено: " + std::to_string(reasonsDropped));
    if (!windows.empty()) {
        lines.push_back("По 10 с:");
        if (windowsDropped > 0) lines.push_back("Более ранних интервалов пропущено: " + std::to_string(windowsDropped));
        for (const auto& window : windows) {
            // The index times ten is the window's start in seconds: index 2 prints +20.
            std::string line = "+" + std::to_string(window.index * 10) + " с · ";
            bool any = false;
            for (int raw = 0; raw < counterCount; ++raw) {
                // Zero counters are left out; a window exists only because something was counted,
                // so the line is not empty.
                if (window.counts[static_cast<std::size_t>(raw)] < 1) continue;
                if (any) line += ", ";
                line += std::string(label(static_cast<Counter>(raw))) + " " +
                        std::to_string(window.counts[static_cast<std::size_t>(raw)]);
                any = true;
            }
            lines.push_back(line);
        }
    }
    lines.push_back("Принято звуковых пакетов: TCP " + std::to_string(receivedTCP) + ", UDP " +
                    std::to_string(receivedUDP) + ". Тактов с пропуском после начала воспроизведения: " +
                    std::to_string(gaps) + ".");
    lines.push_back("Отправка отмечена на этом устройстве. Слышимость подтверждают участники.");
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Separates the lines without a trailing newline.
        if (i > 0) out += "\n";
        out += lines[i];
    }
    return out;
}

}  // namespace qel
