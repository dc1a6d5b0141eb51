/*
 * Checks the text report that ClassicVoiceTrace builds from what is recorded during a call. Tests
 * set a shared clock, record events, reasons, counters, gaps and path changes, and compare the
 * result of summary with exact Russian lines. Times are measured from the moment the trace is
 * constructed, so a test builds the trace first and moves the clock afterwards. Besides the
 * timeline, the report can hold a compact "cj01" record of the paths and ten-second windows of
 * counters. Several tests look at how repeats are folded and what happens when a limit is reached.
 */
#include "QELClassicAccount/Calls/Trace/ClassicVoiceTrace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qel {
namespace {

using Event = ClassicVoiceTrace::Event;
using Reason = ClassicVoiceTrace::Reason;
using Kind = ClassicVoiceTrace::Reason::Kind;
using Counter = ClassicVoiceTrace::Counter;
using Code = ClassicVoiceTrace::Code;

// The clock counts in nanoseconds; this is one millisecond.
constexpr std::uint64_t ms = 1'000'000ULL;

// A trace on a clock the test moves; it starts at 1,000 s of uptime.
class TraceTest : public ::testing::Test {
protected:
    std::shared_ptr<std::uint64_t> now = std::make_shared<std::uint64_t>(1'000'000 * ms);
    // The returned function holds its own reference to the shared value, so a trace sees each
    // later change made through at.
    ClassicVoiceTrace::Clock clock() const {
        auto n = now;
        return [n] { return *n; };
    }
    // Sets the time as an offset from the fixture's start, not as a step from the previous call:
    // at(412) followed by at(1904) gives 1,904 ms.
    void at(std::uint64_t millis) { *now = 1'000'000 * ms + millis * ms; }

    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::stringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
};

TEST_F(TraceTest, AFreshTraceSaysOnlyThatNothingWasReceived) {
    // False makes an outgoing call, measured from the request; true makes an incoming one,
    // measured from the invitation. With no path recorded there is no compact record, and with no
    // counters there are no windows.
    ClassicVoiceTrace trace(false, clock());
    EXPECT_EQ(trace.summary(),
              "Исходящий вызов · отсчёт от запроса\n"
              "Принято звуковых пакетов: TCP 0, UDP 0. Тактов с пропуском после начала воспроизведения: 0.\n"
              "Отправка отмечена на этом устройстве. Слышимость подтверждают участники.");
}

TEST_F(TraceTest, AnOutgoingCallOnUDPReportsExactly) {
    ClassicVoiceTrace trace(false, clock());
    at(412);
    trace.mark(Event::ready);
    at(1904);
    trace.mark(Event::paired);
    at(2210);
    trace.mark(Event::registered);
    trace.note(Reason::ready(ClassicVoiceTrace::Link::wifi));
    at(3000);
    trace.mark(Event::offer);
    // The repeated offer adds no second line, and neither does the repeated path below: an event
    // shows its first time, and a path is listed when it changes.
    trace.mark(Event::offer);
    at(3100);
    trace.path(true, Code::other);
    trace.path(true, Code::other);
    at(3340);
    // Each mark of an incoming UDP packet is counted, so the report shows 3 received although the
    // timeline has one line for the first. That line comes after the one for the sent packet,
    // which was marked later at the same instant, so lines with equal times do not follow call
    // order.
    for (int i = 0; i < 3; ++i) trace.mark(Event::udpIn);
    trace.mark(Event::udpOut);
    trace.gap();
    at(12500);
    // Equal reasons in a row fold into one line that keeps the time of the first and adds the
    // count, here ×3.
    trace.note(Reason::of(Kind::noProofYet));
    trace.note(Reason::of(Kind::noProofYet));
    trace.note(Reason::of(Kind::noProofYet));
    // Recorded at 12.5 s, so it falls in the window labelled +10, while the packets at 3.34 s
    // belong to +0.
    trace.count(Counter::udpBad);
    at(15200);
    // The compact record measures from the first path at 3,100 ms, not from the request: the move
    // at 15,200 ms comes 12.1 s later and is written as 12. In the same way "t1" is 3,340 - 3,100
    // = 240 ms, the wait for the first incoming UDP packet.
    trace.path(false, Code::rtx);
    at(16000);
    trace.mark(Event::ended);
    // Nothing is recorded after the end.
    trace.mark(Event::tcpIn);
    trace.note(Reason::of(Kind::peerPath));
    trace.count(Counter::udpOut);
    trace.gap();
    trace.path(true, Code::rtok);

    EXPECT_EQ(trace.summary(),
              "Исходящий вызов · отсчёт от запроса\n"
              "+412 мс · Аккаунт готов к встрече\n"
              "+1904 мс · Стороны встретились на реле\n"
              "+2210 мс · Регистрация UDP отправлена\n"
              "+2210 мс · UDP открыт: Wi-Fi\n"
              "+3000 мс · Голосовое предложение\n"
              "+3100 мс · Исходящий путь: UDP\n"
              "+3340 мс · Первый звуковой пакет отправлен по UDP\n"
              "+3340 мс · Первый звуковой пакет принят по UDP\n"
              "+12500 мс · Проба UDP ещё не подтверждена (×3)\n"
              "+15200 мс · Исходящий путь: TCP\n"
              "+16000 мс · Звонок завершён\n"
              "cj01 {\"p0\":\"udp\",\"sw\":12,\"tr\":[[\"tcp\",\"rtx\",12]],"
              "\"u\":{\"tx\":1,\"rx\":3,\"bad\":1,\"t1\":240,\"sock\":\"ok\"}}\n"
              "Код loss здесь не пишется: из-за потерь путь не переключается.\n"
              "По 10 с:\n"
              "+0 с · UDP от 1, UDP к 3\n"
              "+10 с · UDP отброшено 1\n"
              "Принято звуковых пакетов: TCP 0, UDP 3. Тактов с пропуском после начала воспроизведения: 1.\n"
              "Отправка отмечена на этом устройстве. Слышимость подтверждают участники.");
}

TEST_F(TraceTest, AStartOnTCPRecordsItsCauseUnlessProbesWereAgreed) {
    // The same start on TCP is described in three ways. A missing grant gives the cause "nogrant",
    // no reason at all gives "other", and agreed probes remove the "tr" list and add a "probe"
    // pair, even though the missing grant was noted.
    struct Case {
        const char* name;
        bool retry;
        std::optional<Kind> before;
        std::string compact;
    };
    const Case cases[] = {
        {"no grant", false, Kind::noRoute,
         "cj01 {\"p0\":\"tcp\",\"tr\":[[\"tcp\",\"nogrant\",0]],\"u\":{\"tx\":0,\"rx\":0,\"bad\":0,\"t1\":null,"
         "\"sock\":\"none\"}}"},
        {"nothing noted", false, std::nullopt,
         "cj01 {\"p0\":\"tcp\",\"tr\":[[\"tcp\",\"other\",0]],\"u\":{\"tx\":0,\"rx\":0,\"bad\":0,\"t1\":null,"
         "\"sock\":\"none\"}}"},
        {"probes agreed", true, Kind::noRoute,
         "cj01 {\"p0\":\"tcp\",\"u\":{\"tx\":0,\"rx\":0,\"bad\":0,\"t1\":null,\"sock\":\"none\",\"probe\":[0,0]}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicVoiceTrace trace(true, clock());
        // The agreement has to be marked before the path starts, because it changes how that start
        // is recorded.
        if (c.retry) trace.mark(Event::retry);
        if (c.before) trace.note(Reason::of(*c.before));
        trace.path(false, Code::other);
        const auto all = lines(trace.summary());
        EXPECT_EQ(all.front(), "Входящий вызов · отсчёт от приглашения");
        bool found = false;
        // The compact record is a single line of the report, so it is compared whole, wherever it
        // stands.
        for (const auto& line : all) found = found || line == c.compact;
        EXPECT_TRUE(found) << trace.summary();
    }
}

// The UDP path's reasons before a start on TCP decide the start's code and
// the socket's state in the compact record.
TEST_F(TraceTest, ReasonsBeforeATCPStartGiveItsCodeAndTheSocketsState) {
    using Loss = ClassicVoiceTrace::Loss;
    using Link = ClassicVoiceTrace::Link;
    struct Case {
        const char* name;
        // Noted in this order before the path starts. Where two reasons compete for the code, the
        // later one decides: a missing grant followed by the peer's request gives "peer".
        std::vector<Reason> before;
        std::string code;
        std::string socket;
    };
    // A socket lost before it was ever ready gives "nosock", but one lost after being ready gives
    // "other". The socket state is "ok" once ready, "e:" and the number when a loss carries an
    // error code, and "none" when there was no ready socket and no code.
    const std::vector<Case> cases = {
        {"no open in time", {Reason::of(Kind::openTimeout)}, "nosock", "none"},
        {"no grant, then packets too small", {Reason::of(Kind::noRoute), Reason::of(Kind::smallRoute)}, "other",
         "none"},
        {"lost before it was ever ready", {Reason::lost(Loss::failed, -65, Link::wifi)}, "nosock", "e:-65"},
        {"lost without a code", {Reason::lost(Loss::waiting, std::nullopt, Link::none)}, "nosock", "none"},
        {"lost after it was ready", {Reason::ready(Link::wifi), Reason::lost(Loss::receive, 5, Link::wifi)}, "other",
         "e:5"},
        {"ready", {Reason::ready(Link::cellular)}, "other", "ok"},
        {"the peer asked for TCP", {Reason::of(Kind::peerPath)}, "peer", "none"},
        {"the peer sends over TCP", {Reason::of(Kind::peerMedia)}, "peer", "none"},
        {"no grant, then the peer asked", {Reason::of(Kind::noRoute), Reason::of(Kind::peerPath)}, "peer", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicVoiceTrace trace(false, clock());
        for (const Reason& r : c.before) trace.note(r);
        // The code passed here appears in none of the expected records: for a start on TCP, the
        // earlier reasons supply the code instead.
        trace.path(false, Code::rtx);
        // The clock never moves and no packets are counted, so the time and the totals stay zero
        // and the rows differ in code and socket alone.
        const std::string compact = "cj01 {\"p0\":\"tcp\",\"tr\":[[\"tcp\",\"" + c.code +
                                    "\",0]],\"u\":{\"tx\":0,\"rx\":0,\"bad\":0,\"t1\":null,\"sock\":\"" +
                                    c.socket + "\"}}";
        const auto all = lines(trace.summary());
        EXPECT_NE(std::find(all.begin(), all.end(), compact), all.end()) << trace.summary();
    }
}

// Every text the report can show, as the report shows it.
TEST_F(TraceTest, TheReportsTextsForEveryEventReasonAndCounter) {
    using Loss = ClassicVoiceTrace::Loss;
    using Link = ClassicVoiceTrace::Link;
    using Scene = ClassicVoiceTrace::Scene;
    // Compares complete lines, so a missing or extra suffix, such as an error code or a network
    // name, fails the check.
    auto has = [](const std::string& report, const std::string& line) {
        const auto all = lines(report);
        return std::find(all.begin(), all.end(), line) != all.end();
    };
    const std::pair<Event, const char*> events[] = {
        {Event::ready, "Аккаунт готов к встрече"},
        {Event::paired, "Стороны встретились на реле"},
        {Event::registered, "Регистрация UDP отправлена"},
        {Event::secure, "Защищённая линия готова"},
        {Event::offer, "Голосовое предложение"},
        {Event::answer, "Голосовой ответ"},
        {Event::retry, "Согласованы повторные пробы UDP"},
        {Event::legacy, "Совместимый режим UDP с однократным переходом на TCP"},
        {Event::tcpOnly, "Согласован звук по TCP"},
        {Event::proofOut, "Первая отправленная проба UDP"},
        {Event::proofIn, "Первая проверенная проба UDP"},
        {Event::tcpOut, "Первый звуковой пакет отправлен по TCP"},
        {Event::tcpIn, "Первый звуковой пакет принят по TCP"},
        {Event::udpOut, "Первый звуковой пакет отправлен по UDP"},
        {Event::udpIn, "Первый звуковой пакет принят по UDP"},
        {Event::outputTCP, "Кадр TCP передан в очередь аудиовыхода"},
        {Event::outputUDP, "Кадр UDP передан в очередь аудиовыхода"},
        {Event::ended, "Звонок завершён"},
    };
    for (const auto& [event, text] : events) {
        SCOPED_TRACE(text);
        // A new trace for each event keeps the time at +0 and keeps the rows independent; after
        // the ended event a trace records nothing more.
        ClassicVoiceTrace trace(false, clock());
        trace.mark(event);
        EXPECT_TRUE(has(trace.summary(), std::string("+0 мс · ") + text)) << trace.summary();
    }
    // A loss is written as cause, then error code, then network. The code part is left out when
    // there is none, while the network is always named, even when it is "none".
    const std::pair<Reason, const char*> reasons[] = {
        {Reason::ready(Link::wifi), "UDP открыт: Wi-Fi"},
        {Reason::ready(Link::cellular), "UDP открыт: сотовая"},
        {Reason::ready(Link::other), "UDP открыт: другая сеть"},
        {Reason::ready(Link::none), "UDP открыт: нет сети"},
        {Reason::lost(Loss::waiting, std::nullopt, Link::wifi), "UDP потерян: нет пути, Wi-Fi"},
        {Reason::lost(Loss::failed, -3, Link::cellular), "UDP потерян: соединение отказало, код -3, сотовая"},
        {Reason::lost(Loss::receive, 61, Link::other), "UDP потерян: ошибка приёма, код 61, другая сеть"},
        {Reason::lost(Loss::send, std::nullopt, Link::none), "UDP потерян: ошибка отправки, нет сети"},
        {Reason::lost(Loss::viability, std::nullopt, Link::wifi), "UDP потерян: путь пропал, Wi-Fi"},
        {Reason::lost(Loss::watchdog, std::nullopt, Link::wifi), "UDP потерян: давно ничего не слышно, Wi-Fi"},
        {Reason::scened(Scene::active), "Приложение на экране"},
        {Reason::scened(Scene::inactive), "Приложение неактивно"},
        {Reason::scened(Scene::background), "Приложение в фоне"},
        {Reason::of(Kind::noRoute), "Реле не дало UDP"},
        {Reason::of(Kind::smallRoute), "Реле не пропускает пакеты нужного размера"},
        {Reason::of(Kind::openTimeout), "UDP не открылся за 1,5 с"},
        {Reason::of(Kind::noProofYet), "Проба UDP ещё не подтверждена"},
        {Reason::of(Kind::proofExpired), "Подтверждённая проба старше 2 с"},
        {Reason::of(Kind::legacySilence), "За 3 с по UDP ничего не слышно"},
        {Reason::of(Kind::peerPath), "Собеседник попросил TCP"},
        {Reason::of(Kind::peerMedia), "Собеседник шлёт звук по TCP"},
    };
    for (const auto& [reason, text] : reasons) {
        SCOPED_TRACE(text);
        ClassicVoiceTrace trace(false, clock());
        trace.note(reason);
        EXPECT_TRUE(has(trace.summary(), std::string("+0 мс · ") + text)) << trace.summary();
    }
    const std::pair<Counter, const char*> counters[] = {
        {Counter::udpOut, "UDP от"},
        {Counter::udpIn, "UDP к"},
        {Counter::udpBad, "UDP отброшено"},
        {Counter::probeOut, "запросов круга от"},
        {Counter::proofOut, "проб от"},
        {Counter::proofIn, "проб к"},
        {Counter::proofConfirmed, "подтверждений"},
        {Counter::proofDropped, "проб отброшено (очередь)"},
        {Counter::proofUnready, "проб без сокета"},
        {Counter::videoOut, "видео от"},
        {Counter::videoRefused, "видео отказ"},
        {Counter::tcpOut, "TCP от"},
        {Counter::tcpIn, "TCP к"},
    };
    for (const auto& [counter, label] : counters) {
        SCOPED_TRACE(label);
        ClassicVoiceTrace trace(false, clock());
        // Counting twice shows that the window prints a total after the label, not one entry per
        // call.
        trace.count(counter);
        trace.count(counter);
        EXPECT_TRUE(has(trace.summary(), std::string("+0 с · ") + label + " 2")) << trace.summary();
    }
}

TEST_F(TraceTest, BoundsKeepTheFirstPathAndCountWhatWasDropped) {
    ClassicVoiceTrace trace(false, clock());
    // The direction alternates because a repeat of the current path adds nothing. The 17 calls
    // therefore give one start on UDP, at 0 s, and 16 moves, one a second.
    for (int i = 0; i < 17; ++i) {
        at(static_cast<std::uint64_t>(i) * 1000);
        trace.path(i % 2 == 0, Code::rtok);
    }
    // Each reason has a different error code, so none folds into the one before it. Of the 65, 64
    // are kept and one is reported as skipped.
    for (int i = 0; i < 65; ++i) trace.note(Reason::lost(ClassicVoiceTrace::Loss::receive, i, ClassicVoiceTrace::Link::other));
    const auto all = lines(trace.summary());
    int pathLines = 0;
    bool firstKept = false;
    for (const auto& line : all) {
        if (line.find("Исходящий путь") != std::string::npos) ++pathLines;
        if (line == "+0 мс · Исходящий путь: UDP") firstKept = true;
    }
    // Sixteen path lines remain out of 17. The first must be among them, because it says how the
    // call began, and the dropped one is counted in a line of its own.
    EXPECT_EQ(pathLines, 16);
    EXPECT_TRUE(firstKept);
    auto has = [&all](const std::string& wanted) {
        for (const auto& line : all) {
            if (line == wanted) return true;
        }
        return false;
    };
    EXPECT_TRUE(has("Более ранних смен пути пропущено: 1"));
    EXPECT_TRUE(has("Более ранних причин пропущено: 1"));
    // 16 moves were made; 8 are kept and 8 counted.
    bool trc = false;
    for (const auto& line : all) trc = trc || line.find("\"trc\":8") != std::string::npos;
    EXPECT_TRUE(trc);
    // The newest reason, with code 64, survives, so the one dropped came earlier. Its time is
    // +16000 because the path loop left the clock there.
    EXPECT_TRUE(has("+16000 мс · UDP потерян: ошибка приёма, код 64, другая сеть"));
}

TEST_F(TraceTest, WindowsFollowTenSecondSpansAndAnEarlyClockCountsInTheFirst) {
    ClassicVoiceTrace trace(false, clock());
    // A clock a few milliseconds behind the start (allowed) counts in window 0.
    *now -= 3 * ms;
    trace.count(Counter::udpOut);
    // The last millisecond of the first window; at 10,000 ms the next one begins. The count at
    // 35,000 ms goes to +30, and the empty window at +20 is not printed.
    at(9999);
    trace.count(Counter::udpOut);
    at(10000);
    trace.count(Counter::videoOut);
    at(35000);
    trace.count(Counter::tcpIn);
    const auto all = lines(trace.summary());
    std::vector<std::string> windows;
    bool in = false;
    for (const auto& line : all) {
        if (line == "По 10 с:") {
            in = true;
            continue;
        }
        // Timeline lines also begin with "+", so lines are collected only after the windows'
        // heading. The closing totals begin differently and are left out.
        if (in && line.rfind("+", 0) == 0) windows.push_back(line);
    }
    EXPECT_EQ(windows, (std::vector<std::string>{"+0 с · UDP от 2", "+10 с · видео от 1", "+30 с · TCP к 1"}));
}

TEST_F(TraceTest, ACounterStopsAtAMillionWhileItsWindowKeepsCounting) {
    ClassicVoiceTrace trace(false, clock());
    // The compact record, where the limited total is shown, is written only once a path has been
    // recorded.
    trace.path(true, Code::other);
    // Two counts beyond a million: the total stays at 1,000,000 while the window shows 1,000,002.
    for (int i = 0; i < 1'000'002; ++i) trace.count(Counter::udpBad);
    const std::string text = trace.summary();
    // The comma closes the number, so a longer one that begins with the same digits would not
    // match.
    EXPECT_NE(text.find("\"bad\":1000000,"), std::string::npos);
    EXPECT_NE(text.find("+0 с · UDP отброшено 1000002"), std::string::npos);
}

// Converts a raw number to a counter. Twelve is the highest valid value; a number above it or
// below zero gives an empty result instead of an invalid enum value.
TEST(ClassicVoiceTraceCounter, RawValuesBeyondTwelveMakeNoCounter) {
    EXPECT_EQ(ClassicVoiceTrace::counter(12), Counter::tcpIn);
    EXPECT_EQ(ClassicVoiceTrace::counter(13), std::nullopt);
    EXPECT_EQ(ClassicVoiceTrace::counter(-1), std::nullopt);
}

}  // namespace
}  // namespace qel
