#include "QELChatUI/Shell/ClassicKeyedRows.h"

#include <algorithm>

namespace qel {

namespace {

using Step = KeyedRowsPlan::Step;

// The rows that keep their place at the top and at the bottom stay; the
// span between goes as one removal and comes back as one insertion.
KeyedRowsPlan wholeSpan(const std::vector<std::size_t>& newPlace, std::size_t newCount) {
    const std::size_t before = newPlace.size();
    KeyedRowsPlan plan;
    plan.kept.assign(newCount, false);
    std::size_t head = 0;
    while (head < before && head < newCount && newPlace[head] == head) plan.kept[head++] = true;
    std::size_t tail = 0;
    while (head + tail < before && head + tail < newCount && newPlace[before - 1 - tail] == newCount - 1 - tail) {
        plan.kept[newCount - 1 - tail] = true;
        ++tail;
    }
    if (before > head + tail) plan.steps.push_back({Step::Kind::remove, head, before - head - tail, 0});
    if (newCount > head + tail) plan.steps.push_back({Step::Kind::insert, head, newCount - head - tail, head});
    return plan;
}

// Which of `values` (distinct numbers 0…n−1, by their value) form a
// longest increasing run of them, in n log n.
std::vector<bool> longestRun(const std::vector<std::size_t>& values) {
    std::vector<std::size_t> tails;  // index in `values` of the smallest tail of each run length
    std::vector<std::size_t> before(values.size(), KeyedRowsPlan::gone);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto place = std::lower_bound(tails.begin(), tails.end(), values[i],
                                            [&](std::size_t tail, std::size_t value) { return values[tail] < value; });
        if (place != tails.begin()) before[i] = *(place - 1);
        if (place == tails.end()) {
            tails.push_back(i);
        } else {
            *place = i;
        }
    }
    std::vector<bool> in(values.size(), false);
    for (std::size_t i = tails.empty() ? KeyedRowsPlan::gone : tails.back(); i != KeyedRowsPlan::gone; i = before[i]) {
        in[values[i]] = true;
    }
    return in;
}

}  // namespace

KeyedRowsPlan KeyedRowsPlan::make(const std::vector<std::size_t>& newPlace, std::size_t newCount) {
    // The work of a step is the rows the list shifts for it; past this the
    // change is spread over the list and goes whole.
    const std::size_t budget = 4 * (newPlace.size() + newCount) + 64;
    std::size_t work = 0;
    KeyedRowsPlan plan;
    plan.kept.assign(newCount, false);
    for (const std::size_t place : newPlace) {
        if (place != gone) plan.kept[place] = true;
    }

    // Gone rows first, a run at a time from the bottom: each run shifts
    // only the kept rows below it.
    std::size_t keptBelow = 0;
    for (std::size_t end = newPlace.size(); end > 0;) {
        if (newPlace[end - 1] != gone) {
            ++keptBelow;
            --end;
            continue;
        }
        std::size_t begin = end - 1;
        while (begin > 0 && newPlace[begin - 1] == gone) --begin;
        plan.steps.push_back({Step::Kind::remove, begin, end - begin, 0});
        work += keptBelow + (end - begin);
        if (work > budget) return wholeSpan(newPlace, newCount);
        end = begin;
    }

    // Then the kept rows into their new order, moving as few as can be:
    // those outside a longest run already in order. `order` holds the kept
    // rows' new places in their order in the list; taken by rank (their
    // order in the new list), each row to move goes just after the row
    // ranked before it, which is already where it belongs.
    std::vector<std::size_t> order;
    order.reserve(keptBelow);
    for (const std::size_t place : newPlace) {
        if (place != gone) order.push_back(place);
    }
    std::vector<std::size_t> rankOf(newCount, 0);
    std::size_t kept = 0;
    for (std::size_t place = 0; place < newCount; ++place) {
        if (plan.kept[place]) rankOf[place] = kept++;
    }
    std::vector<std::size_t> rowAt(kept);  // the rank of the row at each index
    std::vector<std::size_t> at(kept);     // the index of the row of each rank
    for (std::size_t i = 0; i < kept; ++i) {
        rowAt[i] = rankOf[order[i]];
        at[rowAt[i]] = i;
    }
    const std::vector<bool> stays = longestRun(rowAt);
    for (std::size_t rank = 0; rank < kept; ++rank) {
        if (stays[rank]) continue;
        const std::size_t from = at[rank];
        std::size_t to = 0;
        if (rank > 0) to = at[rank - 1] < from ? at[rank - 1] + 1 : at[rank - 1];
        if (to == from) continue;
        plan.steps.push_back({Step::Kind::move, to, 0, from});
        const std::size_t low = std::min(from, to);
        const std::size_t high = std::max(from, to);
        work += high - low + 1;
        if (work > budget) return wholeSpan(newPlace, newCount);
        const auto first = rowAt.begin() + static_cast<std::ptrdiff_t>(low);
        const auto last = rowAt.begin() + static_cast<std::ptrdiff_t>(high) + 1;
        if (to < from) {
            std::rotate(first, last - 1, last);
        } else {
            std::rotate(first, first + 1, last);
        }
        for (std::size_t i = low; i <= high; ++i) at[rowAt[i]] = i;
    }

    // Last the new rows, a run at a time from the top: each run shifts the
    // kept rows below it.
    std::size_t keptAbove = 0;
    for (std::size_t place = 0; place < newCount;) {
        if (plan.kept[place]) {
            ++keptAbove;
            ++place;
            continue;
        }
        std::size_t end = place + 1;
        while (end < newCount && !plan.kept[end]) ++end;
        plan.steps.push_back({Step::Kind::insert, place, end - place, place});
        work += (kept - keptAbove) + (end - place);
        if (work > budget) return wholeSpan(newPlace, newCount);
        place = end;
    }
    return plan;
}

}  // namespace qel
