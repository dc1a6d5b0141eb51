#pragma once

// Substitutes of the root view's inputs: a wall clock the test sets, with
// wake-ups it fires; appearance and notification preferences in memory;
// clock-change word given by hand.

#include "QELChatUI/Root/ClassicClockChanges.h"
#include "QELChatUI/Shell/ChatSettings.h"
#include "QELChatUI/Shell/ClassicAppearance.h"
#include "QELChatUI/Shell/ClassicThemeTime.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace qel::testing {

// A wall clock in UTC that the test sets; wake-ups wait until fired.
class FakeThemeTime final : public ClassicThemeTime {
public:
    struct Pending {
        std::chrono::milliseconds delay;
        std::function<void()> fire;
        std::shared_ptr<bool> alive;
    };
    class Wake final : public ClassicThemeWake {
    public:
        explicit Wake(std::shared_ptr<bool> alive) : alive_(std::move(alive)) {}
        ~Wake() override { *alive_ = false; }

    private:
        std::shared_ptr<bool> alive_;
    };

    QDateTime now() const override { return now_; }
    QTimeZone zone() const override { return QTimeZone::utc(); }
    std::unique_ptr<ClassicThemeWake> wake(std::chrono::milliseconds delay, std::function<void()> fire) override {
        auto alive = std::make_shared<bool>(true);
        pending_.push_back({delay, std::move(fire), alive});
        return std::make_unique<Wake>(alive);
    }

    void setHour(int hour, int minute = 0) { now_ = QDateTime(QDate(2024, 3, 5), QTime(hour, minute), Qt::UTC); }
    // The wake-ups not cancelled yet.
    std::size_t waiting() const {
        return static_cast<std::size_t>(
            std::count_if(pending_.begin(), pending_.end(), [](const Pending& p) { return *p.alive; }));
    }
    // Moves the clock to the newest live wake-up and fires it.
    bool fireNext() {
        for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
            if (!*it->alive) continue;
            now_ = now_.addMSecs(it->delay.count());
            auto fire = it->fire;
            *it->alive = false;
            fire();
            return true;
        }
        return false;
    }

private:
    QDateTime now_ = QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC);
    std::vector<Pending> pending_;
};

class MemoryAppearance final : public ClassicAppearanceStore {
public:
    std::optional<QString> read() const override { return text; }
    void write(const QString& value) override { text = value; }
    std::optional<QString> text;
};

class HandClockChanges final : public ClassicClockChanges {
public:
    void tell() { Q_EMIT changed(); }
};

class MemoryLoginPreference final : public ChatLoginPreference {
public:
    bool read() const override { return on; }
    void set(bool value) override {
        if (fail) throw std::runtime_error("the preference cannot be written");
        on = value;
    }
    bool on = false;
    bool fail = false;
};

}  // namespace qel::testing
