#pragma once

// The chat list's search that finds nothing, for the walks: "Ничего не
// найдено" with «Очистить поиск» in place of the rows.

#include "LegibleStand.h"

#include <QTest>

namespace qel::testing {

// A query no chat's name holds, typed into the home's search field.
inline void searchFindingNothing(LegibleStand& f) {
    ASSERT_TRUE(f.showing("chats-search"));
    click(*f.window, QStringLiteral("chats-search"));
    for (const char key : {'z', 'z', 'q'}) QTest::keyClick(f.window.get(), key);
    ASSERT_TRUE(f.showing("chats-no-matches"));
}

}  // namespace qel::testing
