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
    plan.rowByRow = false;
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

    // Then place by place: the rows above `place` are final, and below them
    // stand the kept rows not yet placed (`waiting` from `next` on, in their
    // order in the list). The row due is next in line, further down (moved
    // up) or new (inserted, with the new rows that follow it).
    std::vector<std::size_t> waiting;
    waiting.reserve(keptBelow);
    for (const std::size_t place : newPlace) {
        if (place != gone) waiting.push_back(place);
    }
    std::vector<std::size_t> slot(newCount, 0);
    for (std::size_t i = 0; i < waiting.size(); ++i) slot[waiting[i]] = i;
    std::size_t next = 0;
    for (std::size_t place = 0; place < newCount;) {
        if (!plan.kept[place]) {
            std::size_t end = place + 1;
            while (end < newCount && !plan.kept[end]) ++end;
            plan.steps.push_back({Step::Kind::insert, place, end - place, place});
            work += (waiting.size() - next) + (end - place);
            if (work > budget) return wholeSpan(newPlace, newCount);
            place = end;
            continue;
        }
        const std::size_t found = slot[place];
        if (found != next) {
            plan.steps.push_back({Step::Kind::move, place, 0, place + (found - next)});
            work += found - next + 1;
            if (work > budget) return wholeSpan(newPlace, newCount);
            const auto from = waiting.begin() + static_cast<std::ptrdiff_t>(next);
            const auto row = waiting.begin() + static_cast<std::ptrdiff_t>(found);
            std::rotate(from, row, row + 1);
            for (std::size_t i = next + 1; i <= found; ++i) slot[waiting[i]] = i;
        }
        ++next;
        ++place;
    }
    return plan;
}

}  // namespace qel
