#pragma once

// Which identifier the background-refresh check registers its task under,
// given what the application's info file permits.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <variant>

namespace qel {

struct DiagTaskIdentifier {
    static constexpr const char* original = "org.qel.ios.qel-diag.refresh";
    static constexpr const char* suffix = ".qel-diag.refresh";

    class Choice {
    public:
        static Choice makeOriginal(std::string identifier) { return Choice(Kind::original, std::move(identifier)); }
        static Choice makeRewritten(std::string identifier) { return Choice(Kind::rewritten, std::move(identifier)); }
        static Choice makeUnusable(std::string reason) { return Choice(Kind::unusable, std::move(reason)); }

        enum class Kind { original, rewritten, unusable };
        Kind kind() const noexcept { return kind_; }
        // The identifier to register; none when unusable.
        std::optional<std::string> identifier() const;
        // Why none can be registered; empty unless unusable.
        const std::string& reason() const noexcept;

        friend bool operator==(const Choice&, const Choice&) = default;

    private:
        Choice(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}
        Kind kind_;
        std::string payload_;
    };

    // `permitted` is the info file's "BGTaskSchedulerPermittedIdentifiers"
    // value (null when the key is absent); `bundleID` the application's
    // identifier. Pure: the same inputs give the same choice.
    static Choice choose(const nlohmann::json& permitted, const std::optional<std::string>& bundleID,
                         const std::string& suffix = DiagTaskIdentifier::suffix,
                         const std::string& original = DiagTaskIdentifier::original);
};

}  // namespace qel
