#pragma once

#include "Logins.h"
#include "Party.h"
#include "StandOptions.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qel::stand {

// The classic accounts: registration and the recovery proof, sign-in with
// the password proof, the device tokens of "resume" (one current device per
// account: a new sign-in revokes the others and closes their connections),
// logout, the sealed vault under its revision and the published key
// bundles (the speech tickets are the speech party's, Speech/). Every change
// is committed before its reply.
// DESIGN.md says what each request carries.
class Accounts final : public Party, public Logins {
public:
    static constexpr std::size_t minVault = 28;
    static constexpr std::size_t maxVault = 262144;
    static constexpr std::size_t maxBundle = 16384;

    explicit Accounts(const StandOptions& options) : options_(options) {}

    std::string name() const override { return "accounts"; }
    std::vector<std::string> migrations() const override;
    void attach(Dispatch& table, Tables tables) override;
    bool exists(std::string_view login) override;

    // The hellos, allowed before a sign-in.
    Answer registerAccount(const Call& call);
    Answer recoverStart(const Call& call);
    Answer login(const Call& call);
    Answer resume(const Call& call);
    // The signed-in requests.
    Answer logout(const Call& call);
    Answer vaultGet(const Call& call);
    Answer vaultPut(const Call& call);
    Answer keysPut(const Call& call);
    Answer keysGet(const Call& call);
    // Test mode: sign a connection in as a login without proofs (the account
    // made when missing), and publish any bundle for a login.
    Answer testSessionAs(const Call& call);
    Answer testBundle(const Call& call);

private:
    struct Device {
        std::int64_t id;
        std::string token;
    };
    Device newDevice(const std::string& login, const std::string& label);
    // Signs the asking connection in on `device`; with `sole`, the account's
    // other devices are revoked and their connections closed.
    void enter(const Call& call, const std::string& login, std::int64_t device, bool sole);
    // The answer to the private-cloud offer of a hello, when it made one.
    // A new account's "register" never offers the cloud, yet the account
    // has it from its first session on: `unasked` answers it all the same.
    nlohmann::json cloudFields(const nlohmann::json& header, bool unasked = false) const;
    std::optional<std::string> ownerCode(const std::string& login) const;

    const StandOptions& options_;
    std::optional<Tables> tables_;
};

}  // namespace qel::stand
