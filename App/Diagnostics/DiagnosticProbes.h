#pragma once

// What the diagnostics measure of protected storage at the moment they run:
// two keychain items and two files at two protection levels, whether an
// owner password is set, and the application's background conditions.

#include "DiagnosticJournal.h"

#include "QELAccountKeys/KeychainItems.h"
#include "QELAccountKeys/PasscodeCheck.h"

#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace qel {

// Always processed content first, then device.
enum class DiagLevel { content, device };

struct DiagLevels {
    static constexpr DiagLevel all[] = {DiagLevel::content, DiagLevel::device};
    static std::string name(DiagLevel level);
    static std::string service(DiagLevel level);
    static std::string_view accessibility(DiagLevel level);
    static std::filesystem::path file(const DiagPaths& paths, DiagLevel level);
    static ChatFileProtection protection(DiagLevel level);
    // "qel-diag synthetic file, level <name>\n".
    static Bytes fileContents(DiagLevel level);
};

class DiagKeychain {
public:
    explicit DiagKeychain(std::shared_ptr<KeychainItems> keychain) : keychain_(std::move(keychain)) {}

    // The item of `service` under the account "qel-diag".
    static KeychainQuery identity(const std::string& service);
    // "qel-diag synthetic keychain value v1".
    static Bytes value();
    static std::string className(const std::string& accessible);

    // Deletes and adds the level's item; its result line.
    std::string recreate(DiagLevel level);
    // Reads the level's item back; available when its bytes match.
    std::pair<std::string, bool> probe(DiagLevel level);

private:
    std::shared_ptr<KeychainItems> keychain_;
};

class DiagProtection {
public:
    DiagProtection(DiagPaths paths, std::shared_ptr<KeychainItems> keychain)
        : paths_(std::move(paths)), keychain_(std::move(keychain)) {}

    // "<domain> <code>" of an error.
    static std::string describe(const std::system_error& error);
    // The protection class recorded on the file.
    static std::string protectionName(const std::filesystem::path& file);

    // For each level its keychain line, then its file line.
    std::vector<std::string> create();
    std::pair<std::string, bool> probeFile(DiagLevel level);

    struct Probe {
        std::vector<std::string> lines;
        int available = 0;  // 0...4
    };
    Probe probe();

private:
    DiagPaths paths_;
    DiagKeychain keychain_;
};

struct DiagPasscode {
    // "задан", "НЕ задан" or "неизвестно".
    static std::string state(const OwnerAuthenticationPolicy& policy);
};

// The application's background conditions at one moment.
struct DiagSystemState {
    enum class Refresh { restricted, denied, available, unknown };
    bool protectedDataAvailable = true;
    double backgroundTimeRemaining = 0;  // huge while the application is in front
    Refresh refreshStatus = Refresh::available;
    bool lowPowerMode = false;

    std::string conditions() const;
};

// Reads the conditions on the main thread (blocking a caller elsewhere
// until the main thread has read them).
class DiagStateSource {
public:
    virtual ~DiagStateSource() = default;
    virtual DiagSystemState read() = 0;
};

}  // namespace qel
