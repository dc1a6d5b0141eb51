// The chats home list over 10,000 chats: what the interface thread spends
// when the user types a search and when the search is cleared.
//
// chats_search/qel: ClassicChatsList goes from every chat to those whose
// name holds "ан" (four names in nine, spread over the whole list), as the
// view is told it. chats_search/raw: the same chats arranged and filtered
// into a plain vector, what any list must do before telling a view.
//
// chats_clear/qel: back from the search to every chat. chats_clear/raw:
// the same arranging and copying of every chat.
//
// chats_message/qel: a new message in the chat in the middle of the list
// takes it to the top, told row by row (every other row stays the row it
// was). chats_message/raw: arranging and copying the same chats.
#include "QELChatUI/ChatList/ClassicChatOrder.h"
#include "QELChatUI/ChatList/ClassicChatSearch.h"
#include "QELChatUI/ChatList/ClassicChatsList.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using qel::ClassicChatsList;
using qel::StoredChatPreview;

constexpr int chatCount = 10'000;
const QString searched = QStringLiteral("ан");

std::vector<StoredChatPreview> chats() {
    static const char* const names[] = {"Анна",    "Борис",    "Иван",    "Мария",  "Олег",
                                        "Светлана", "Татьяна", "Юрий",    "Дмитрий"};
    std::vector<StoredChatPreview> rows;
    rows.reserve(chatCount);
    for (int i = 0; i < chatCount; ++i) {
        StoredChatPreview row;
        row.summary.peer = "user" + std::to_string(i);
        row.summary.title = std::string(names[(i * 7) % 9]) + " " + std::to_string(i);
        row.summary.lastAt = 1'700'000'000'000 - static_cast<std::int64_t>(i) * 60'000;
        row.at = row.summary.lastAt;
        row.kind = "text";
        row.text = "Последнее сообщение " + std::to_string(i);
        rows.push_back(std::move(row));
    }
    return rows;
}

ClassicChatsList& list() {
    static ClassicChatsList* made = [] {
        auto* l = new ClassicChatsList;
        l->setNow([] { return std::int64_t{1'700'000'100'000}; });
        l->setRows(chats());
        return l;
    }();
    return *made;
}

void chatsSearchQel(benchmark::State& state) {
    ClassicChatsList& l = list();
    for (auto _ : state) {
        state.PauseTiming();
        l.setQuery(QString());
        state.ResumeTiming();
        l.setQuery(searched);
        benchmark::DoNotOptimize(l.rowCount());
    }
    state.counters["shown"] = l.rowCount();
}

void chatsClearQel(benchmark::State& state) {
    ClassicChatsList& l = list();
    for (auto _ : state) {
        state.PauseTiming();
        l.setQuery(searched);
        state.ResumeTiming();
        l.setQuery(QString());
        benchmark::DoNotOptimize(l.rowCount());
    }
    state.counters["shown"] = l.rowCount();
}

void arrangeRaw(benchmark::State& state, const std::string& query) {
    const std::vector<StoredChatPreview> rows = chats();
    for (auto _ : state) {
        qel::ClassicChatOrder::Arranged arranged = qel::ClassicChatOrder::arranged(rows, std::nullopt);
        std::vector<StoredChatPreview> shown;
        for (auto& row : arranged.rest) {
            if (qel::ClassicChatSearch::matches(query, row.summary.title, row.summary.peer)) shown.push_back(row);
        }
        benchmark::DoNotOptimize(shown.data());
    }
}

void chatsMessageQel(benchmark::State& state) {
    ClassicChatsList& l = list();
    l.setQuery(QString());
    const std::vector<StoredChatPreview> before = chats();
    std::vector<StoredChatPreview> after = before;
    after[chatCount / 2].summary.lastAt = before.front().summary.lastAt + 1;
    after[chatCount / 2].at = after[chatCount / 2].summary.lastAt;
    bool moved = false;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<StoredChatPreview> next = moved ? before : after;
        moved = !moved;
        state.ResumeTiming();
        l.setRows(std::move(next));
        benchmark::DoNotOptimize(l.rowCount());
    }
    l.setRows(before);
}

void chatsSearchRaw(benchmark::State& state) { arrangeRaw(state, searched.toStdString()); }
void chatsClearRaw(benchmark::State& state) { arrangeRaw(state, std::string()); }
void chatsMessageRaw(benchmark::State& state) { arrangeRaw(state, std::string()); }

BENCHMARK(chatsSearchQel)->Name("chats_search/qel")->Unit(benchmark::kMillisecond);
BENCHMARK(chatsSearchRaw)->Name("chats_search/raw")->Unit(benchmark::kMillisecond);
BENCHMARK(chatsClearQel)->Name("chats_clear/qel")->Unit(benchmark::kMillisecond);
BENCHMARK(chatsClearRaw)->Name("chats_clear/raw")->Unit(benchmark::kMillisecond);
BENCHMARK(chatsMessageQel)->Name("chats_message/qel")->Unit(benchmark::kMillisecond);
BENCHMARK(chatsMessageRaw)->Name("chats_message/raw")->Unit(benchmark::kMillisecond);

}  // namespace
