/*
 * Validates all settings of a TLS connection in the constructor, so that a finished configuration
 * holds only values that passed. Host, timeouts, protocol names, pins and PEM anchors are each
 * checked and brought into stored form: lowercased host, decoded digests, DER certificates.
 * Refusals made here, including failed Base64 decoding, surface as the one "configuration" error.
 */
#include "QELAccountTLS/Configuration.h"

#include "QELAccountTLS/AccountTLSError.h"
#include "QELAccountTLS/Detail/Certificates.h"
#include "QELAccountTLS/Detail/TrustStore.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string_view>

namespace qel {

namespace {

[[noreturn]] void refuse() { throw AccountTLSError(AccountTLSError::Code::configuration); }

// The finite test also turns away NaN and infinity; both bounds, 0.001 and 60, are allowed.
bool timeoutInRange(double seconds) { return std::isfinite(seconds) && seconds >= 0.001 && seconds <= 60.0; }

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return out;
}

// Keeps empty pieces so the callers can refuse them: "a..b" gives "a", "" and "b", and "a." gives
// "a" and "".
std::vector<std::string_view> splitDots(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

bool ipv4Refused(unsigned first, bool allZero) { return allZero || first > 223; }

// The stored host and whether it is an address literal.
std::pair<std::string, bool> endpoint(const std::string& host) {
    // '%' introduces an IPv6 zone such as "fe80::1%en0", which is not accepted.
    if (host.empty() || host.find('%') != std::string::npos) refuse();
    // Printable ASCII only. This also excludes an embedded NUL, so c_str() below covers the whole
    // host.
    for (unsigned char c : host) {
        if (c < 0x21 || c > 0x7E) refuse();
    }
    // A colon cannot occur in a name or an IPv4 address, so such a host must parse as IPv6 or be
    // refused. Brackets and a ":443" suffix fail here too.
    if (host.find(':') != std::string::npos) {
        std::array<std::uint8_t, 16> a{};
        if (inet_pton(AF_INET6, host.c_str(), a.data()) != 1) refuse();
        // FF as the first byte marks IPv6 multicast.
        if (a[0] == 0xFF) refuse();
        if (std::all_of(a.begin(), a.end(), [](std::uint8_t b) { return b == 0; })) refuse();
        const bool mapped = std::all_of(a.begin(), a.begin() + 10, [](std::uint8_t b) { return b == 0; }) &&
                            a[10] == 0xFF && a[11] == 0xFF;
        if (mapped) {
            const bool zero = a[12] == 0 && a[13] == 0 && a[14] == 0 && a[15] == 0;
            if (ipv4Refused(a[12], zero)) refuse();
        }
        return {lowered(host), true};
    }
    const bool dnsName = std::any_of(host.begin(), host.end(), [](char c) { return !(std::isdigit(static_cast<unsigned char>(c)) || c == '.'); });
    if (dnsName) {
        if (host.size() > 253) refuse();
        for (std::string_view label : splitDots(host)) {
            // The empty-label test also refuses a leading or trailing dot, and it must precede
            // front() and back(), which need at least one character.
            if (label.empty() || label.size() > 63) refuse();
            if (label.front() == '-' || label.back() == '-') refuse();
            for (unsigned char c : label) {
                if (!(std::isalnum(c) || c == '-')) refuse();
            }
        }
        return {lowered(host), false};
    }
    const auto pieces = splitDots(host);
    if (pieces.size() != 4) refuse();
    std::array<unsigned, 4> numbers{};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string_view p = pieces[i];
        // Leading zeros are refused because some parsers read "010" as octal 8 and others as 10.
        // With at most three digits the value stays at or below 999 and cannot overflow.
        if (p.empty() || p.size() > 3 || (p.size() > 1 && p.front() == '0')) refuse();
        unsigned value = 0;
        for (char c : p) value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 255) refuse();
        numbers[i] = value;
    }
    const bool zero = numbers[0] == 0 && numbers[1] == 0 && numbers[2] == 0 && numbers[3] == 0;
    if (ipv4Refused(numbers[0], zero)) refuse();
    return {host, true};
}

bool isPEMSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Turns a PEM bundle into DER certificates in their order of appearance. Only whitespace may stand
// before, between and after the blocks; any other text, or a bundle without a block, is refused.
std::vector<Bytes> certificates(const Bytes& pem) {
    if (pem.size() > AccountTLSConfiguration::maxPEMBytes) refuse();
    for (std::uint8_t b : pem) {
        if (b >= 0x80) refuse();
    }
    constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view end = "-----END CERTIFICATE-----";
    const std::string_view text = textOf(pem);
    std::vector<Bytes> out;
    std::size_t at = 0;
    for (;;) {
        while (at < text.size() && isPEMSpace(text[at])) ++at;
        if (at == text.size()) break;
        // Checked when a further block is about to start, so exactly maxAnchors certificates
        // followed by whitespace still pass.
        if (out.size() == AccountTLSConfiguration::maxAnchors) refuse();
        if (text.substr(at, begin.size()) != begin) refuse();
        at += begin.size();
        const std::size_t stop = text.find(end, at);
        if (stop == std::string_view::npos) refuse();
        std::string body;
        // Line breaks and blanks are dropped, leaving the decoder one unbroken Base64 string.
        for (char c : text.substr(at, stop - at)) {
            if (!isPEMSpace(c)) body.push_back(c);
        }
        if (body.empty()) refuse();
        Bytes der;
        try {
            der = Base64::decode(body);
        } catch (const WireError&) {
            refuse();
        }
        if (!detail::isExactCertificate(der)) refuse();
        out.push_back(std::move(der));
        at = stop + end.size();
    }
    if (out.empty()) refuse();
    return out;
}

}  // namespace

AccountTLSConfiguration::AccountTLSConfiguration(std::string host, int port, AccountTLSTrust trust,
                                                 std::vector<std::string> pins, double connectTimeout,
                                                 double ioTimeout,
                                                 std::optional<std::vector<std::string>> applicationProtocols,
                                                 bool onlyTLS13, bool avoidProxies)
    : port_(port),
      trust_(std::move(trust)),
      pins_(std::move(pins)),
      connectTimeout_(connectTimeout),
      ioTimeout_(ioTimeout),
      applicationProtocols_(std::move(applicationProtocols)),
      onlyTLS13_(onlyTLS13),
      avoidProxies_(avoidProxies) {
    if (port < 1 || port > 65535) refuse();
    if (!timeoutInRange(connectTimeout) || !timeoutInRange(ioTimeout)) refuse();
    // No list at all is accepted, but a list that is present must have one to four entries. An
    // ALPN name is sent with a one-byte length, which fits the limit of 255.
    if (applicationProtocols_) {
        if (applicationProtocols_->empty() || applicationProtocols_->size() > 4) refuse();
        for (const std::string& id : *applicationProtocols_) {
            if (id.empty() || id.size() > 255) refuse();
            for (unsigned char c : id) {
                if (c < 0x21 || c > 0x7E) refuse();
            }
        }
    }
    auto [stored, literal] = endpoint(host);
    host_ = std::move(stored);
    isIPAddress_ = literal;
    if (pins_.size() > maxPins) refuse();
    for (const std::string& pin : pins_) {
        // On a pin shorter than the prefix substr returns what there is, so the comparison fails
        // without throwing, and the cut below is in range.
        if (pin.substr(0, Pin::prefix.size()) != Pin::prefix) refuse();
        Bytes digest;
        try {
            digest = Base64::decode(std::string_view(pin).substr(Pin::prefix.size()));
        } catch (const WireError&) {
            refuse();
        }
        // Digests are appended in the order of pins_, so equal indexes in the two lists belong
        // together.
        if (digest.size() != 32) refuse();
        pinDigests_.push_back(std::move(digest));
    }
    // With system trust anchors_ stays empty, and that is what selects the system store below.
    if (!trust_.isSystem()) anchors_ = certificates(*trust_.pem());
    // Read once here rather than on every handshake on a connection's strand.
    trustStore_ = anchors_ ? detail::TrustStore::ofAnchors(*anchors_) : detail::TrustStore::ofSystem();
}

}  // namespace qel
