/*
 * Supplies the build number and turns it into the version text for the server, using the product
 * text for a build it cannot parse.
 */
#include "QELClassicAccount/QELBuild.h"

#include <algorithm>
#include <vector>

namespace qel::QELBuild {

std::optional<std::string> current() {
#ifdef QEL_BUILD_NUMBER
    return std::string(QEL_BUILD_NUMBER);
#else
    return std::nullopt;
#endif
}

std::string serverVersion(const std::optional<std::string>& build) {
    const std::string fallback(product);
    const std::string text = build.value_or("");
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        pieces.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (pieces.size() != 2) return fallback;
    for (const std::string& piece : pieces) {
        // The limit of four digits keeps std::stoi in range. A lone "0" counts as a leading zero,
        // so "5.0" gives the fallback.
        if (piece.empty() || piece.size() > 4 || piece.front() == '0') return fallback;
        if (!std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) return fallback;
    }
    const int major = std::stoi(pieces[0]);
    if (major < 1 || major > 999) return fallback;
    std::string digits = std::to_string(major);
    // At most 999 here, so the subtraction cannot wrap: "24.7" gives "024" and "0.1.1.03024". The
    // minor part is checked but not sent.
    digits.insert(0, 3 - digits.size(), '0');
    return "0.1.1.03" + digits;
}

}  // namespace qel::QELBuild
