#pragma once

#include "QELAccountKeys/VaultSession.h"
#include "QELBundleVerifier/BundleVerifier.h"
#include "QELChatStore/ChatStore.h"
#include "QELChatStore/ChatStoreRecords.h"
#include "QELLetters/LetterCrypto.h"
#include "QELLetters/TrustRules.h"
#include "QELWire/Bytes.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// The current time in milliseconds since 1970.
class OutgoingClock {
public:
    virtual ~OutgoingClock() = default;
    virtual std::int64_t nowMS() = 0;
};

class SystemOutgoingClock final : public OutgoingClock {
public:
    std::int64_t nowMS() override;
};

// The contacts part of the vault plaintext: login -> pin record.
struct VaultContacts {
    struct Record {
        std::optional<std::string> fp;
        std::vector<std::string> conflict;
        std::vector<std::string> rejected;
    };

    // Thrown for a vault that is not a JSON object or whose "contacts"
    // part has a member of the wrong type.
    class DecodingError : public std::exception {
    public:
        const char* what() const noexcept override { return "vault contacts do not decode"; }
    };

    std::map<std::string, Record> contacts;

    static VaultContacts read(ByteView vault);
};

// What the preparation draws on besides its arguments.
struct OutgoingEnvironment {
    OutgoingClock* clock = nullptr;           // none: the system clock
    LetterRandom* random = nullptr;           // none: the system source
    std::optional<TrustRules::Developer> developer;  // none: the built-in developer keys
};

// One queued direct message made ready to leave: judged against the
// contact's pin, written, padded and sealed with the account persona.
struct OutgoingPreparation {
    Bytes id;
    Bytes source;
    std::string senderLogin;
    std::string senderPin;
    std::string peer;
    std::string pin;
    std::optional<VerifiedBundle> recipient;
    std::optional<Bytes> letter;  // none when the draft has nothing to send

    // Throws TrustRules::Refusal, ChatStoreError (invalid), WireError,
    // Payload::EncodingError or VaultContacts::DecodingError.
    OutgoingPreparation(const OutgoingDraft& draft, ByteView vault, const std::optional<VerifiedBundle>& recipient,
                        TrustRules::ServerFamily family, std::optional<std::int64_t> nowMS, bool canvas,
                        const std::optional<std::vector<std::string>>& features, bool includeReply,
                        const OutgoingEnvironment& environment = {});
};

// Hands a preparation to the chat store while the vault borrow it was made
// under is current; returns the letter bytes to send for the outbox row.
// WireError "locked" (and nothing committed) once the borrow has ended.
asio::awaitable<std::optional<Bytes>> commitOutgoing(ChatStore& store, OutgoingPreparation preparation,
                                                     std::shared_ptr<VaultBorrow> borrow);

}  // namespace qel
