// The My data board: rebuilding a board of 10,000 tiles (8,000 chat
// files and 40 catalogued copies of 100 entries, half of them naming one of
// those files) against its floor, one hash index of the same chat files by
// message key plus one stable sort of the same tiles.
#include "Horizon/HorizonFixtures.h"
#include "QELChatUI/Horizon/HorizonBoard.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace qel;
using namespace qel::horizon_test;

// Times HorizonBoard::things over a fixed catalog and compares it with a hash index plus a sort
// over the same data. The shared Board is built once, on first use, and stays const, so both
// functions read the same input and pointers into its files remain valid. boardRaw first calls
// things itself, untimed, to get the tiles it sorts.
struct Board {
    HorizonCatalog catalog;
    std::vector<ClassicHorizonFile> files;
    std::set<std::string> kept;
    std::set<std::string> gone;
};

const Board& board() {
    static const Board made = [] {
        Board b;
        for (std::uint32_t i = 0; i < 8000; ++i) {
            b.files.push_back(chatFile("peer" + std::to_string(i % 24), 1000 + i,
                                       i % 2 ? RecordDirection::incoming : RecordDirection::outgoing,
                                       std::int64_t(1'700'000'000'000) + i * 997, "file" + std::to_string(i) + ".jpg",
                                       "image"));
        }
        for (int c = 0; c < 40; ++c) {
            std::vector<HorizonEntry> entries;
            for (int e = 0; e < 100; ++e) {
                // Runs from 0 to 3,999, so it is a valid index into the 8,000 files. Even entries
                // repeat a chat file's peer, message and time in seconds: copy 3, entry 4 gives n
                // = 304, dated 1,700,000,303,088 ms, hence 1,700,000,303. Odd ones carry no peer
                // or message and name a .pdf that no chat file has.
                const std::uint32_t n = static_cast<std::uint32_t>(c * 100 + e);
                if (e % 2 == 0) {
                    const auto& f = b.files[n];
                    entries.push_back(fileEntry("f" + std::to_string(e), f.info.name, "account:" + f.peer,
                                                f.message(), std::string(label(f.row.direction)), f.row.at / 1000));
                } else {
                    entries.push_back(fileEntry("f" + std::to_string(e), "other" + std::to_string(n) + ".pdf",
                                                std::nullopt, std::nullopt, std::nullopt, 1'600'000'000 + n));
                }
            }
            b.catalog.copies.push_back(copy("copy" + std::to_string(c), 1'700'000'000 - c, std::move(entries)));
            // Keeps copies 0, 3, 6 and so on up to 39, which is 14 of the 40; gone stays empty.
            if (c % 3 == 0) b.kept.insert("copy" + std::to_string(c));
        }
        return b;
    }();
    return made;
}

void boardQel(benchmark::State& state) {
    const Board& b = board();
    for (auto _ : state) {
        auto things = HorizonBoard::things(b.catalog, b.kept, b.files, b.gone);
        benchmark::DoNotOptimize(things.data());
    }
    // Counted by one more call outside the loop, so it does not affect the time.
    state.counters["tiles"] = double(HorizonBoard::things(b.catalog, b.kept, b.files, b.gone).size());
}

void boardRaw(benchmark::State& state) {
    const Board& b = board();
    const auto tiles = HorizonBoard::things(b.catalog, b.kept, b.files, b.gone);
    for (auto _ : state) {
        std::unordered_map<std::string, const ClassicHorizonFile*> index;
        index.reserve(b.files.size());
        for (const auto& f : b.files) index[HorizonBoard::key(f)] = &f;
        benchmark::DoNotOptimize(index.size());
        // Sorting works on a fresh copy, so each pass starts from the same order; the copying is
        // timed too.
        auto sorted = tiles;
        std::stable_sort(sorted.begin(), sorted.end(), [](const HorizonThing& x, const HorizonThing& y) {
            // Newest first, with equal times settled by id.
            if (x.time != y.time) return x.time > y.time;
            return x.id < y.id;
        });
        benchmark::DoNotOptimize(sorted.data());
    }
}

}  // namespace

BENCHMARK(boardQel)->Name("horizon_board/qel")->Unit(benchmark::kMillisecond);
BENCHMARK(boardRaw)->Name("horizon_board/raw")->Unit(benchmark::kMillisecond);
