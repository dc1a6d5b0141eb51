/*
 * Checks how an optional build number becomes the label's tail: a missing or empty one gives a
 * question mark, and a closing ".1" is dropped only as the second component, so "57.1" reads 57
 * while "57.1.1" and "57.10" stay whole.
 */
#include "QELChatUI/BuildLabel/QELBuildLabel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qel {
namespace {

TEST(QELBuildLabel, LabelsOfBundleVersions) {
    struct Case {
        std::optional<std::string> build;
        const char* label;
    };
    const Case cases[] = {
        {std::nullopt, "QEL 0.1.1.0_0003_?"},
        {"", "QEL 0.1.1.0_0003_?"},
        {"57", "QEL 0.1.1.0_0003_57"},
        {"57.1", "QEL 0.1.1.0_0003_57"},
        {"57.2", "QEL 0.1.1.0_0003_57.2"},
        {"57.1.1", "QEL 0.1.1.0_0003_57.1.1"},
        {"57.10", "QEL 0.1.1.0_0003_57.10"},
        {"1.2.1", "QEL 0.1.1.0_0003_1.2.1"},
        {".1", "QEL 0.1.1.0_0003_"},
        {"57.", "QEL 0.1.1.0_0003_57."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build.value_or("(none)"));
        EXPECT_EQ(QELBuildLabel::text(c.build), c.label);
    }
}

}  // namespace
}  // namespace qel
