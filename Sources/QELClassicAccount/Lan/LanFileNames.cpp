/*
 * Checks the name and size a peer offers, derives the name a received file gets locally, and moves
 * the file's bytes from a hidden partial file to that name. A transfer first passes valid and
 * size, then writes through the descriptor that partial returns, and last calls publish, which
 * tries the localName candidates in turn. The file layer reports failure as LanFileFault without a
 * cause, while the checks on offered text answer false or none. No state is shared between calls
 * apart from the files themselves.
 */
#include "QELClassicAccount/Lan/LanFileNames.h"

#include "QELClassicAccount/Lan/LanLinkError.h"
#include "QELClassicAccount/Lan/LanScalars.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qel {

namespace LanFileName {

namespace {

constexpr std::u32string_view forbidden = U"<>:\"/\\|?*";

// Expects text already in upper case and without an extension. "COM1" and "LPT9" are reserved,
// while "COM0" and "COM10" are not, since one character from 1 to 9 must follow the base.
bool reservedDevice(const std::string& upper) {
    static const std::array<std::string_view, 6> stems = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const auto stem : stems) {
        if (upper == stem) return true;
    }
    for (const std::string_view base : {std::string_view("COM"), std::string_view("LPT")}) {
        if (upper.size() < 4 || upper.compare(0, 3, base) != 0) continue;
        const std::string_view rest = std::string_view(upper).substr(3);
        if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '9') return true;
        // The superscript digits take two bytes each in UTF-8, so the one-byte test above cannot
        // catch them.
        if (rest == "\u00b9" || rest == "\u00b2" || rest == "\u00b3") return true;
    }
    return false;
}

}  // namespace

bool valid(std::string_view name) {
    const auto scalars = LanScalars::decode(name);
    if (!scalars || scalars->empty()) return false;
    std::size_t units = 0;
    // A scalar above U+FFFF needs a surrogate pair, so 120 such characters fill the limit of 240
    // and one more is refused.
    for (const char32_t c : *scalars) units += c > 0xffff ? 2 : 1;
    if (units > nameMax) return false;
    if (scalars->back() == U' ' || scalars->back() == U'.') return false;
    for (const char32_t c : *scalars) {
        if (c < 0x20 || forbidden.find(c) != std::u32string_view::npos) return false;
    }
    // The stem ends at the first full stop, and spaces before it do not count: "con .tar.gz" is
    // tested as "CON" and refused. A name such as ".txt" has an empty stem, which matches no
    // device.
    std::u32string stem = scalars->substr(0, scalars->find(U'.'));
    while (!stem.empty() && stem.back() == U' ') stem.pop_back();
    const std::string stemText = LanScalars::encode(stem);
    std::string upper;
    // The root locale keeps the result independent of the device's language. Turkish rules would
    // turn "i" into a dotted capital, and "conin$" would no longer match "CONIN$".
    icu::UnicodeString::fromUTF8(stemText).toUpper(icu::Locale::getRoot()).toUTF8String(upper);
    return !reservedDevice(upper);
}

std::optional<std::int64_t> size(std::string_view text) {
    // The cap of 14 digits keeps the sum below far inside 64 bits, so it cannot overflow. The
    // limit itself, 1099511627776, has 13 digits and is accepted.
    if (text.empty() || text.size() > 14) return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    if (text.size() > 1 && text[0] == '0') return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) value = value * 10 + (c - '0');
    if (value > maxSize) return std::nullopt;
    return value;
}

std::string text(std::string_view name, std::int64_t size) {
    return "Файл: " + std::string(name) + " (" + std::to_string(size) + " байт)";
}

std::string localName(std::string_view name, int number) {
    // A name that does not decode counts as empty, so candidate 1 is empty and publish refuses it.
    std::u32string scalars = LanScalars::decode(name).value_or(std::u32string{});
    std::u32string stem = scalars;
    std::u32string extension;
    const auto dot = scalars.rfind(U'.');
    // Only the last full stop starts an extension, and one at the front does not: "a.tar.gz"
    // becomes "a.tar (2).gz", and ".profile" becomes ".profile (2)".
    if (dot != std::u32string::npos && dot != 0) {
        stem = scalars.substr(0, dot);
        extension = scalars.substr(dot);
    }
    const std::string suffix = number == 1 ? std::string() : " (" + std::to_string(number) + ")";
    std::string extensionText = LanScalars::encode(extension);
    // An extension this long joins the stem, so that the loop below can shorten it. Kept apart, it
    // could exceed the limit even with an empty stem. The number then lands at the very end of the
    // name.
    if (extensionText.size() + suffix.size() > 128) {
        stem += extension;
        extension.clear();
        extensionText.clear();
    }
    std::string stemText = LanScalars::encode(stem);
    // Whole scalars are removed and the rest is encoded again, so no UTF-8 sequence is cut. With
    // 240 two-byte letters and " (2)", the stem shrinks from 480 to 250 bytes, 125 letters, for
    // 254 bytes in total.
    while (!stem.empty() && stemText.size() + suffix.size() + extensionText.size() >= 256) {
        stem.pop_back();
        stemText = LanScalars::encode(stem);
    }
    return stemText + suffix + extensionText;
}

}  // namespace LanFileName

LanFileDescriptor::~LanFileDescriptor() { close(); }

LanFileDescriptor& LanFileDescriptor::operator=(LanFileDescriptor&& other) noexcept {
    // Without this test a self-move would close the descriptor and lose it.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void LanFileDescriptor::close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    // The reset makes a second close harmless, so the destructor does nothing after an explicit
    // one.
    fd_ = -1;
}

LanFileDescriptor LanFileDescriptor::create(const std::filesystem::path& path) {
    if (path.empty()) throw LanFileFault();
    // O_EXCL makes an existing path an error, so the returned descriptor belongs to a file this
    // call created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw LanFileFault();
    return LanFileDescriptor(fd);
}

LanFileDescriptor LanFileDescriptor::reading(const std::filesystem::path& path) {
    if (path.empty()) throw LanFileFault();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw LanFileFault();
    return LanFileDescriptor(fd);
}

void LanFileDescriptor::write(ByteView data) {
    if (fd_ < 0) throw LanFileFault();
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
        if (n < 0) {
            // An interrupted call wrote nothing, so the same range is tried again. After any other
            // error the bytes already written stay in the file.
            if (errno == EINTR) continue;
            throw LanFileFault();
        }
        done += static_cast<std::size_t>(n);
    }
}

namespace LanFilePlace {

std::pair<std::filesystem::path, LanFileDescriptor> partial(const std::filesystem::path& folder,
                                                            ChatFileAttributes& attributes) {
    const std::filesystem::path path = folder / (".qel-" + LanText::freshID() + ".partial");
    LanFileDescriptor sink = LanFileDescriptor::create(path);
    try {
        // Protection is applied while the file is still empty, before the caller can write to it.
        // A failure in create happens outside the try, where there is nothing to remove.
        attributes.apply(ChatFileProtection::complete, path);
    } catch (...) {
        sink.close();
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw LanFileFault();
    }
    return {path, std::move(sink)};
}

std::string publish(const std::filesystem::path& partial, std::string_view name,
                    const std::filesystem::path& folder) {
    for (int number = 1; number <= 9999; ++number) {
        const std::string local = LanFileName::localName(name, number);
        // The local name must be one path component. A slash would lead to another folder, and a
        // NUL would cut the path short in c_str.
        if (local.empty() || local == "." || local == ".." || local.find('/') != std::string::npos ||
            local.find('\0') != std::string::npos) {
            throw LanFileFault();
        }
        const std::filesystem::path target = folder / local;
        // The kernel tests for an existing target and renames in one step, so a file appearing in
        // between is not overwritten. With "a.txt" and "a (2).txt" present, the result is "a
        // (3).txt". Errors other than EEXIST end the search, and the partial file keeps its own
        // name.
        if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return local;
        if (errno != EEXIST) throw LanFileFault();
    }
    throw LanFileFault();
}

std::optional<std::int64_t> larger(std::optional<std::int64_t> important, std::optional<std::int64_t> available) {
    if (important && available) return std::max(*important, *available);
    return important ? important : available;
}

std::optional<std::int64_t> freeSpace(const std::filesystem::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
    // f_bavail counts in units of f_frsize; f_bsize stands in when that field is zero.
    const auto unit = static_cast<unsigned long long>(info.f_frsize ? info.f_frsize : info.f_bsize);
    const unsigned long long avail = static_cast<unsigned long long>(info.f_bavail) * unit;
    // A reading beyond the signed range is clamped rather than turning negative.
    const std::optional<std::int64_t> available =
        avail > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(avail);
    // This platform reports one reading: the space an unprivileged writer may use.
    return larger(std::nullopt, available);
}

}  // namespace LanFilePlace

}  // namespace qel
