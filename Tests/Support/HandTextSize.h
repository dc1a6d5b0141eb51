#pragma once

// The user's text size as a test sets it by hand: a desktop that says what
// the test tells it, named as a window's text size so it reaches every item
// of the window, as the root view names it.

#include "QELChatUI/Shell/ClassicTextScale.h"
#include "QELChatUI/Shell/ClassicTextSize.h"
#include "QtWait.h"

#include <QQuickWindow>

#include <functional>
#include <memory>
#include <utility>

namespace qel::test {

class HandTextSize {
public:
    explicit HandTextSize(QQuickWindow* window = nullptr) {
        auto desktop = std::make_unique<Desktop>();
        desktop_ = desktop.get();
        size_ = std::make_unique<ClassicTextSize>(nullptr, std::move(desktop));
        if (window != nullptr) {
            name(*window);
            drainEvents();
        }
    }
    HandTextSize(const HandTextSize&) = delete;
    HandTextSize& operator=(const HandTextSize&) = delete;

    void name(QQuickWindow& window) { ClassicWindowTextScale::of(&window)->setSource(size_.get()); }
    // Says the scale and lets the window lay itself out at it.
    void say(double scale) {
        desktop_->said(scale);
        drainEvents();
    }
    ClassicTextSize* size() const { return size_.get(); }

private:
    class Desktop final : public ClassicDesktopTextScale {
    public:
        void watch(std::function<void(double)> changed) override { said = std::move(changed); }
        std::function<void(double)> said;
    };
    Desktop* desktop_ = nullptr;
    std::unique_ptr<ClassicTextSize> size_;
};

}  // namespace qel::test
