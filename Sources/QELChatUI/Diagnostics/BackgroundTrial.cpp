/*
 * Measures how a trial run fares in the background and turns the result into Russian report lines.
 * Successive ticks add elapsed time, running time and microphone samples to the totals, and notes
 * record events beside them. A tick only reports that the limit is reached; the caller must still
 * call finish. After finish, further ticks, notes and reasons are ignored, and lines reads out the
 * totals.
 */
#include "QELChatUI/Diagnostics/BackgroundTrial.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qel {

namespace {

// One digit after a full stop, whatever the locale; negative reads as 0.
std::string tenths(double value) {
    // Written as a negated comparison so that NaN also becomes 0.
    if (!(value > 0)) value = 0;
    // Room for the largest finite double, which has 309 digits before the stop.
    char text[400];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    return error == std::errc() ? std::string(text, end) : std::string("0.0");
}

constexpr BackgroundTrial::End ends[] = {BackgroundTrial::End::stopped,     BackgroundTrial::End::limit,
                                         BackgroundTrial::End::call,        BackgroundTrial::End::interruption,
                                         BackgroundTrial::End::account,     BackgroundTrial::End::failure};

}  // namespace

std::string BackgroundTrial::text(End end) {
    switch (end) {
        case End::stopped:
            return "остановлена кнопкой";
        case End::limit:
            return "прошло 3 минуты";
        case End::call:
            return "начался звонок";
        case End::interruption:
            return "звук прервала система";
        case End::account:
            return "выход или блокировка QEL";
        // Leaves the switch for the shared return below, so the function returns a text for any
        // value.
        case End::failure:
            break;
    }
    return "ошибка системы";
}

std::optional<BackgroundTrial::End> BackgroundTrial::endOf(const std::string& value) {
    for (const End end : ends) {
        if (text(end) == value) return end;
    }
    return std::nullopt;
}

bool BackgroundTrial::mayStart(bool onScreen, bool callOrCanvas, bool running) {
    return onScreen && !callOrCanvas && !running;
}

std::string BackgroundTrial::error(const std::string& label, const std::string& domain, long code) {
    return label + ": ошибка " + domain + " " + std::to_string(code);
}

std::optional<BackgroundTrial::End> BackgroundTrial::tick(double at, std::int64_t samples, bool background, bool pip) {
    if (end_) return std::nullopt;
    ++ticks_;
    // The interval is measured from the latest time seen. A clock that steps back gives 0, and
    // last_ does not move back with it.
    double interval = at - last_;
    if (!(interval > 0)) interval = 0;
    last_ = std::max(last_, at);
    longestStop_ = std::max(longestStop_, interval);
    // An interval counts as background if either of its ends was, so the ticks around leaving and
    // returning are included.
    if (background || inBackground_) {
        backgroundWall_ += interval;
        // A longer interval means the process was stopped. Ticks at 10 s and 18 s add 8 s to the
        // wall time but nothing to the running time; ticks 0.5 s apart add to both.
        if (interval <= gap) {
            backgroundRunning_ += interval;
            if (pip) pipBackground_ += interval;
        }
        // A sample counter that restarts lower adds nothing instead of reducing the total.
        backgroundSamples_ += std::max<std::int64_t>(samples - samples_, 0);
    }
    inBackground_ = background;
    samples_ = samples;
    // Either measure ends the run: 180 s by the clock, or 360 ticks of 0.5 s even if the clock
    // shows less.
    if (at - startedAt_ >= limit || static_cast<double>(ticks_) * step >= limit) return End::limit;
    return std::nullopt;
}

void BackgroundTrial::note(const std::string& value, double at) {
    if (end_) return;
    if (notes_.size() >= noteLimit) {
        ++notesDropped_;
        return;
    }
    notes_.push_back("+" + tenths(at - startedAt_) + " с · " + value);
}

void BackgroundTrial::finish(End reason, double at) {
    if (end_) return;
    // Must come before end_ is set, because note ignores everything after that.
    note("конец: " + text(reason), at);
    end_ = reason;
}

std::vector<std::string> BackgroundTrial::lines() const {
    std::vector<std::string> out = {
        "Шла " + tenths(last_ - startedAt_) + " с, тактов " + std::to_string(ticks_),
        "В фоне: по часам " + tenths(backgroundWall_) + " с, процесс шёл " + tenths(backgroundRunning_) +
            " с, самая длинная остановка " + tenths(longestStop_) + " с",
        "Отсчёты микрофона: всего " + std::to_string(samples_) + ", в фоне " + std::to_string(backgroundSamples_),
        "Окошко в фоне: " + tenths(pipBackground_) + " с",
    };
    out.insert(out.end(), notes_.begin(), notes_.end());
    if (notesDropped_ >= 1) out.push_back("Ещё отметок: " + std::to_string(notesDropped_));
    return out;
}

}  // namespace qel
