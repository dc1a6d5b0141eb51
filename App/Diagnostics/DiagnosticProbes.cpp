/*
 * Creates and examines synthetic test data, one keychain item and one file for each protection
 * level, and words the results as lines for the diagnostics. Creation replaces the old item and
 * file; the probe reads them back, compares them with the same fixed contents and reports the
 * protection class recorded for each. Failures become text in the line rather than stopping the
 * run, so one broken item does not hide the others. The contents, service names and item identity
 * are computed by shared helpers, and creation and probing agree only as long as both use them.
 * Passcode state and system conditions are put into words here too.
 */
#include "DiagnosticProbes.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELWire/Descriptor.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qel {

namespace fs = std::filesystem;

namespace {

// Starts every keychain line, for instance "Keychain «содержимое» (qel-diag.content): ", whether
// it comes from recreate or from probe.
std::string keychainPrefix(DiagLevel level) {
    return "Keychain «" + DiagLevels::name(level) + "» (" + DiagLevels::service(level) + "): ";
}

std::string filePrefix(const fs::path& file, DiagLevel level) {
    return "файл «" + DiagLevels::name(level) + "» (" + file.filename().string() + "): ";
}

// Reads errno, so it has to be called directly after the failing call, before anything else can
// overwrite the value.
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

void writeAll(int fd, ByteView bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write");
        }
        // A write may take only part of the data: if 4 of 10 bytes go out, the view shrinks to the
        // remaining 6 and the loop continues. An empty view writes nothing.
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

Bytes readAll(const fs::path& file) {
    // With O_NOFOLLOW a symbolic link in place of the file makes the open fail, so the probe does
    // not compare some other file's contents.
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) fail("open");
    Bytes out;
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("read");
        }
        if (n == 0) return out;
        out.insert(out.end(), buffer, buffer + n);
    }
}

// The class a recorded attribute names: the chat store keeps the class's
// number, the key layer its name.
std::string className(const std::string& recorded) {
    if (recorded == "0") return "NSFileProtectionNone";
    if (recorded == "1") return "NSFileProtectionComplete";
    if (recorded == "2") return "NSFileProtectionCompleteUnlessOpen";
    if (recorded == "3") return "NSFileProtectionCompleteUntilFirstUserAuthentication";
    // Names written in full, and values not known here, are shown exactly as recorded.
    return recorded;
}

}  // namespace

std::string DiagLevels::name(DiagLevel level) { return level == DiagLevel::content ? "содержимое" : "устройство"; }

std::string DiagLevels::service(DiagLevel level) {
    return level == DiagLevel::content ? "qel-diag.content" : "qel-diag.device";
}

std::string_view DiagLevels::accessibility(DiagLevel level) {
    return level == DiagLevel::content ? Keychain::accessibleWhenUnlockedThisDeviceOnly
                                       : Keychain::accessibleAfterFirstUnlockThisDeviceOnly;
}

fs::path DiagLevels::file(const DiagPaths& paths, DiagLevel level) {
    return level == DiagLevel::content ? paths.protectionContent() : paths.protectionDevice();
}

ChatFileProtection DiagLevels::protection(DiagLevel level) {
    return level == DiagLevel::content ? ChatFileProtection::complete
                                       : ChatFileProtection::completeUntilFirstUserAuthentication;
}

// The level's display name is part of the contents. Changing the wording in name() makes files
// already on disk report a mismatch until they are created again.
Bytes DiagLevels::fileContents(DiagLevel level) {
    return bytesOf("qel-diag synthetic file, level " + name(level) + "\n");
}

// The attributes that find the item, shared by deletion, adding and both reads. Accessibility is
// left out on purpose of lookup: an item is found whatever its class, and the probe then reports
// the class it has.
KeychainQuery DiagKeychain::identity(const std::string& service) {
    return {{std::string(Keychain::itemClass), std::string(Keychain::classGenericPassword)},
            {std::string(Keychain::attrService), service},
            {std::string(Keychain::attrAccount), std::string("qel-diag")},
            {std::string(Keychain::attrSynchronizable), false},
            {std::string(Keychain::useDataProtectionKeychain), true}};
}

// Written by recreate and expected by probe; a changed text makes items stored earlier read as not
// matching.
Bytes DiagKeychain::value() { return bytesOf("qel-diag synthetic keychain value v1"); }

std::string DiagKeychain::className(const std::string& accessible) {
    if (accessible == Keychain::accessibleWhenUnlockedThisDeviceOnly) return "WhenUnlockedThisDeviceOnly";
    if (accessible == Keychain::accessibleAfterFirstUnlockThisDeviceOnly) return "AfterFirstUnlockThisDeviceOnly";
    return "другой (" + accessible + ")";
}

std::string DiagKeychain::recreate(DiagLevel level) {
    const KeychainQuery item = identity(DiagLevels::service(level));
    // Deleting first means the item is added anew with the class for this level instead of meeting
    // an older one. A successful deletion is mentioned in the line; the closing words depend on
    // the add alone.
    const std::int32_t deleted = keychain_->deleteMatching(item);
    KeychainQuery adding = item;
    adding[std::string(Keychain::attrAccessible)] = std::string(DiagLevels::accessibility(level));
    adding[std::string(Keychain::valueData)] = value();
    const std::int32_t added = keychain_->add(adding);
    std::string line = keychainPrefix(level);
    if (deleted == Keychain::success) line += "прежняя удалена, ";
    line += added == Keychain::success ? std::string("запись создана")
                                       : "ошибка добавления OSStatus " + std::to_string(added);
    return line;
}

// Returns the line to show and whether the item was both readable and equal to the expected value.
// A missing item and one locked away at the moment get wording of their own, as they mean
// different things to the reader; other failures show the bare status.
std::pair<std::string, bool> DiagKeychain::probe(DiagLevel level) {
    KeychainQuery query = identity(DiagLevels::service(level));
    query[std::string(Keychain::returnData)] = true;
    query[std::string(Keychain::matchLimit)] = std::string(Keychain::matchLimitOne);
    const std::string prefix = keychainPrefix(level);
    auto [status, data] = keychain_->copyData(query);
    if (status == Keychain::itemNotFound) return {prefix + "записи нет — errSecItemNotFound (-25300)", false};
    if (status == Keychain::interactionNotAllowed) {
        return {prefix + "недоступно — errSecInteractionNotAllowed (-25308)", false};
    }
    if (status != Keychain::success) return {prefix + "ошибка OSStatus " + std::to_string(status), false};
    // Compared before the cleanse below, which is handed the same buffer.
    const bool match = data && *data == value();
    if (data) qel_crypto_cleanse(data->data(), data->size());
    std::string classText = "класс не прочитан";
    // A second query, for the class only. If it fails, the line says the class was not read, while
    // the verdict on the value stands.
    const auto [attributesStatus, attributes] = keychain_->copyAttributes(identity(DiagLevels::service(level)));
    if (attributesStatus == Keychain::success && attributes) {
        const auto accessible = attributes->find(Keychain::attrAccessible);
        if (accessible != attributes->end() && std::holds_alternative<std::string>(accessible->second)) {
            classText = className(std::get<std::string>(accessible->second));
        }
    }
    return {prefix + "доступно, " + (match ? "совпадает" : "НЕ совпадает") + ", класс " + classText, match};
}

// Gives the category and number, so a missing file reads "generic 2" on Linux.
std::string DiagProtection::describe(const std::system_error& error) {
    return std::string(error.code().category().name()) + " " + std::to_string(error.code().value());
}

std::string DiagProtection::protectionName(const fs::path& file) {
    struct stat info {};
    // Checks the file itself first, so that a missing file is reported as an error and not as a
    // file without a recorded class. Neither this call nor the attribute read follows a symbolic
    // link.
    if (::lstat(file.c_str(), &info) != 0) {
        return "не прочитан (" + describe(std::system_error(errno, std::generic_category())) + ")";
    }
    char value[128];
    const ssize_t n = ::lgetxattr(file.c_str(), "user.qel.protection", value, sizeof value);
    if (n < 0) {
        // No such attribute, or a file system without attribute support, both count as no class
        // given. Other errors are shown with their number, including a value too long for the
        // 128-byte buffer.
        if (errno == ENODATA || errno == ENOTSUP) return "не указан";
        return "не прочитан (" + describe(std::system_error(errno, std::generic_category())) + ")";
    }
    // The attribute value comes without a terminating zero, so its length must be taken from n.
    return className(std::string(value, static_cast<std::size_t>(n)));
}

// Adds two lines per level, the keychain item's and then the file's. The try block sits inside the
// loop, so a failure on one file becomes its line and the next level is still attempted.
std::vector<std::string> DiagProtection::create() {
    std::vector<std::string> lines;
    for (const DiagLevel level : DiagLevels::all) {
        lines.push_back(keychain_.recreate(level));
        const fs::path file = DiagLevels::file(paths_, level);
        try {
            paths_.prepareFolder();
            // An absent old file is the normal first run and no error. The old one has to go
            // because O_EXCL below refuses any existing entry, which ensures that the contents
            // land in a newly made file with owner-only access.
            if (::unlink(file.c_str()) != 0 && errno != ENOENT) fail("unlink");
            {
                Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
                if (fd.get() < 0) fail("open");
                writeAll(fd.get(), DiagLevels::fileContents(level));
            }
            // The protection mark is set after the contents are written; if it fails, the line
            // reports an error although the file exists.
            paths_.mark(file, DiagLevels::protection(level));
            lines.push_back(filePrefix(file, level) + "создан");
        } catch (const std::system_error& e) {
            lines.push_back(filePrefix(file, level) + "ошибка записи " + describe(e));
        } catch (...) {
            lines.push_back(filePrefix(file, level) + "ошибка записи unknown 0");
        }
    }
    return lines;
}

// A file counts as available only if it was read in full and matches. The class is looked up even
// after a failed read: for a missing file the line carries "generic 2" twice, once for the read
// and once for the class.
std::pair<std::string, bool> DiagProtection::probeFile(DiagLevel level) {
    const fs::path file = DiagLevels::file(paths_, level);
    std::string line = filePrefix(file, level);
    bool available = false;
    try {
        available = readAll(file) == DiagLevels::fileContents(level);
        line += available ? "доступен, совпадает" : "доступен, НЕ совпадает";
    } catch (const std::system_error& e) {
        line += "ошибка файла " + describe(e);
    }
    return {line + "; класс на диске " + protectionName(file), available};
}

DiagProtection::Probe DiagProtection::probe() {
    Probe out;
    for (const DiagLevel level : DiagLevels::all) {
        // The elements of the braced list are const, so each pair is copied by `auto`, and the
        // move below takes from that copy. The keychain line precedes the file line, the same
        // order as in create().
        for (auto [line, available] : {keychain_.probe(level), probeFile(level)}) {
            out.lines.push_back(std::move(line));
            // A level adds 0, 1 or 2 to the count, for its keychain item and its file.
            out.available += available ? 1 : 0;
        }
    }
    return out;
}

std::string DiagPasscode::state(const OwnerAuthenticationPolicy& policy) {
    // There is no default case; an undetermined state leaves the switch and gets the wording at
    // the end.
    switch (PasscodeCheck(policy).state()) {
        case PasscodeState::set:
            return "задан";
        case PasscodeState::notSet:
            return "НЕ задан";
        case PasscodeState::unknown:
            break;
    }
    return "неизвестно";
}

// Uses the same words for refresh and low power as DiagModel::refreshText, with a leading label; a
// change of wording in one needs the same change in the other to keep the texts alike.
std::string DiagSystemState::conditions() const {
    std::string refresh = "неизвестно";
    switch (refreshStatus) {
        case Refresh::available:
            refresh = "включено";
            break;
        case Refresh::denied:
            refresh = "выключено";
            break;
        case Refresh::restricted:
            refresh = "запрещено ограничениями";
            break;
        case Refresh::unknown:
            break;
    }
    return "обновление контента: " + refresh + "; энергосбережение: " + (lowPowerMode ? "включено" : "выключено");
}

}  // namespace qel
