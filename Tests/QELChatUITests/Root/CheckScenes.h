#pragma once

// The check page's background trial in each of its states, over the
// diagnostics the walks hand the client model (DialogScenes.h): offered,
// running, and stopped with its record.

#include "DialogScenes.h"
#include "LegibleStand.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qel::testing {

// The page `name` lies in scrolled so that the item's top stands at the
// top of what the page shows (or as near as the page goes).
inline void scrolledToTop(LegibleStand& f, const char* name) {
    QQuickItem* item = itemNamed(*f.window, QString::fromUtf8(name));
    ASSERT_NE(item, nullptr) << name;
    QQuickItem* page = item->parentItem();
    while (page != nullptr && !page->inherits("QQuickFlickable")) page = page->parentItem();
    ASSERT_NE(page, nullptr) << name << " is in no page that scrolls";
    const double origin = page->property("originY").toDouble();
    page->setProperty("contentY", origin);
    test::drainEvents();
    const double top = item->mapToItem(page, QPointF(0, 0)).y();
    const double most = std::max(0.0, page->property("contentHeight").toDouble() - page->height());
    page->setProperty("contentY", origin + std::clamp(top, 0.0, most));
    test::drainEvents();
}

// A state of the trial judged as it is drawn now, with the texts it is
// there for.
using TrialCheck = std::function<void(const std::string& screen, const std::vector<std::string>& expected)>;

// On the check page (CheckPage open), its trial judged by `check` as it
// is offered ("diagnostics-trial"), while it runs, the client model's
// sound taken for it ("diagnostics-trial-running"), and stopped by its
// button with its record kept ("diagnostics-trial-result"). The trial is
// left stopped.
inline void trialStates(LegibleStand& f, CheckPage& page, const TrialCheck& check) {
    DiagBackgroundTrial& trial = page.check.trial;
    ASSERT_FALSE(trial.running());
    ASSERT_TRUE(f.showing("diag-trial-start"));
    ASSERT_NO_FATAL_FAILURE(scrolledToTop(f, "diag-trial"));
    // Its notes are drawn faded, which the ink probe cannot tell from
    // their ground: only the heading is sure to be measured.
    check("diagnostics-trial", {"diag-trial-title"});

    click(*f.window, QStringLiteral("diag-trial-start"));
    ASSERT_TRUE(test::waitUntil([&] { return trial.running(); }, longWait)) << trial.refusal().toStdString();
    ASSERT_TRUE(f.showing("diag-trial-stop"));
    ASSERT_TRUE(f.showing("diag-trial-result"));
    ASSERT_NO_FATAL_FAILURE(scrolledToTop(f, "diag-trial"));
    check("diagnostics-trial-running", {"diag-trial-title", "diag-trial-result"});

    click(*f.window, QStringLiteral("diag-trial-stop"));
    ASSERT_TRUE(test::waitUntil([&] { return !trial.running(); }, longWait));
    ASSERT_TRUE(f.showing("diag-trial-start"));
    ASSERT_TRUE(trial.hasRecord());
    ASSERT_TRUE(textOf(*f.window, QStringLiteral("diag-trial-result")).contains(QStringLiteral("конец")));
    ASSERT_NO_FATAL_FAILURE(scrolledToTop(f, "diag-trial"));
    check("diagnostics-trial-result", {"diag-trial-title", "diag-trial-result"});
}

}  // namespace qel::testing
