/*
 * Builds the label from the account layer's constants and build number, shortening the number by
 * splitting it at its dots and dropping a lone trailing "1" segment.
 */
#include "QELChatUI/BuildLabel/QELBuildLabel.h"

#include "QELClassicAccount/QELBuild.h"

#include <vector>

namespace qel {

std::string QELBuildLabel::product() { return std::string(QELBuild::product); }

std::string QELBuildLabel::client() { return std::string(QELBuild::client); }

std::string QELBuildLabel::current() { return text(QELBuild::current()); }

std::string QELBuildLabel::text(const std::optional<std::string>& build) {
    return "QEL " + product() + "_" + client() + "_" + shortBuild(build);
}

std::string QELBuildLabel::shortBuild(const std::optional<std::string>& build) {
    if (!build || build->empty()) return "?";
    std::vector<std::string> segments;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = build->find('.', start);
        segments.push_back(build->substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // "57.2" has the wrong second segment, "57.1.1" has three and "57." ends in an empty one, so
    // these come back whole.
    if (segments.size() == 2 && segments[1] == "1") return segments[0];
    return *build;
}

}  // namespace qel
