/*
 * Accepts a host only when it is a dotted-quad IPv4 literal in a loopback, link-local or private
 * range. The text is split at dots, each piece is checked and parsed, and the first two numbers
 * decide the range.
 */
#include "QELClassicAccount/Lan/LanTCP.h"

#include <array>
#include <vector>

namespace qel {

bool LanTCPStream::validHost(std::string_view host) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        pieces.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (pieces.size() != 4) return false;
    std::array<int, 4> numbers{};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string_view piece = pieces[i];
        // Three digits at most keep the value below 1000, so the sum cannot overflow; the empty
        // piece in "10.0.0." is refused here too.
        if (piece.empty() || piece.size() > 3) return false;
        for (const char c : piece) {
            if (c < '0' || c > '9') return false;
        }
        if (piece.size() > 1 && piece[0] == '0') return false;
        int value = 0;
        for (const char c : piece) value = value * 10 + (c - '0');
        if (value > 255) return false;
        numbers[i] = value;
    }
    const int a = numbers[0];
    const int b = numbers[1];
    return a == 10 || a == 127 || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) ||
           (a == 192 && b == 168);
}

}  // namespace qel
