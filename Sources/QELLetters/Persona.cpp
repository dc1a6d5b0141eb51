/*
 * Turns a vault's plaintext into usable keys and signs with them. The constructor checks the
 * document's outline, expands the two signing keys, collects the encryption epochs and fills the
 * fields last. The presence of signer_ doubles as the unlocked flag: encryptionKeys and the
 * signing methods test it and throw "locked" once wipe() has cleared it. Signatures travel as two
 * length-prefixed fields, which sign writes and split takes apart.
 */
#include "QELLetters/Persona.h"

#include "QELWire/Binary.h"
#include "QELWire/PlainJSON.h"
#include "QELWire/WireError.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace qel {

namespace {

// The vault holds the persona's keys: it is read into a tree that wipes
// what it releases.
using Json = PlainJSON;

constexpr std::string_view canvasLabel = "yelto-canvas-1|hello";
constexpr std::size_t mldsaSignature = 4627;

// Standard Base64 of one of the allowed lengths, into a secret.
LetterSecret secret(const Json* value, std::initializer_list<std::size_t> lengths) {
    if (value == nullptr || !value->is_string()) throw WireError::format;
    const std::string_view text = plainText(*value);
    for (std::size_t length : lengths) {
        // The encoded size picks a candidate and the decoded size settles it. For {67, 138} the
        // text must have 92 or 184 characters; 92 characters can decode to 67, 68 or 69 bytes, of
        // which only 67 passes.
        if (text.size() != 4 * ((length + 2) / 3)) continue;
        Bytes decoded;
        try {
            decoded = Base64::decode(text);
        } catch (...) {
            throw WireError::format;
        }
        const bool allowed = std::find(lengths.begin(), lengths.end(), decoded.size()) != lengths.end();
        LetterSecret out = LetterSecret::of(decoded);
        // Wiped before the length verdict can throw, so a refused key does not stay in this plain
        // buffer.
        wipeBytes(decoded);
        if (!allowed) throw WireError::format;
        return out;
    }
    throw WireError::format;
}

// An unsigned integer written without fraction or exponent; else absent.
std::optional<std::uint64_t> uint(const Json* value) {
    if (value == nullptr || !value->is_number_unsigned()) return std::nullopt;
    return value->get<std::uint64_t>();
}

// Null stands for an absent name. Both secret and uint take it, so the constructor passes lookups
// straight on and a missing required entry ends as a format error.
const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

}  // namespace

void wipeJSON(nlohmann::json& value) noexcept {
    // An explicit stack replaces recursion, so deep nesting uses heap rather than call stack.
    std::vector<nlohmann::json*> pending{&value};
    while (!pending.empty()) {
        nlohmann::json* v = pending.back();
        pending.pop_back();
        if (v->is_string()) {
            auto& text = v->get_ref<std::string&>();
            if (!text.empty()) qel_crypto_cleanse(text.data(), text.size());
        } else if (v->is_structured()) {
            for (auto& child : *v) pending.push_back(&child);
        }
    }
}

PlainString dumpPlain(const nlohmann::json& value) {
    PlainString out;
    // json::dump would return an ordinary std::string and leave the secrets in unwiped storage.
    // This serializer sits in the library's detail namespace, so a library update may change it.
    // The strict handler throws on invalid UTF-8.
    nlohmann::detail::serializer<nlohmann::json> writer(nlohmann::detail::output_adapter<char, PlainString>(out), ' ',
                                                        nlohmann::json::error_handler_t::strict);
    writer.dump(value, false, false, 0);
    return out;
}

Persona::Persona(ByteView vault) {
    if (std::find(vault.begin(), vault.end(), std::uint8_t{0}) != vault.end()) throw WireError::format;
    const std::optional<Json> read = readVaultDocument(vault);
    if (!read || !read->is_object()) throw WireError::format;
    const Json& root = *read;
    const Json* persona = member(root, "persona");
    if (persona == nullptr || !persona->is_object()) throw WireError::format;
    const Json* login = member(*persona, "login");
    if (login == nullptr || !login->is_string() || plainText(*login).empty()) {
        throw WireError::format;
    }
    const Json* enc = member(root, "enc");
    if (enc == nullptr || !enc->is_array() || enc->empty()) throw WireError::format;
    for (const Json& entry : *enc) {
        if (!entry.is_object()) throw WireError::format;
    }

    LetterCrypto crypto;
    LetterSecret pkcs8 = secret(member(*persona, "ecdsa"), {67, 138});
    Bytes spki(91), mldsa(2592);
    qel_crypto_key* made = nullptr;
    const int readKey =
        qel_crypto_p256_key_from_pkcs8(crypto.context(), pkcs8.pointer(), pkcs8.count(), spki.data(), &made);
    // The handle gets its owner before the result is checked, so a throw from letterCheck still
    // frees whatever was made.
    SigningKey ecdsaKey(made);
    letterCheck(readKey);
    LetterSecret seed = secret(member(*persona, "mldsa"), {32});
    // Cleared so that a failing second call cannot leave the ECDSA handle here for mldsaKey to
    // free a second time.
    made = nullptr;
    const int expanded = qel_crypto_mldsa87_key_from_seed(crypto.context(), seed.pointer(), mldsa.data(), &made);
    SigningKey mldsaKey(made);
    letterCheck(expanded);

    std::map<std::uint32_t, Epoch> epochs;
    for (const Json& entry : *enc) {
        const auto number = uint(member(entry, "epoch"));
        // Zero, repeats and values above 32 bits are refused before the cast, which would turn
        // 4294967296 into 0.
        if (!number || *number == 0 || *number > std::numeric_limits<std::uint32_t>::max() ||
            epochs.contains(static_cast<std::uint32_t>(*number))) {
            throw WireError::format;
        }
        const auto notAfter = uint(member(entry, "not_after"));
        if (!notAfter) throw WireError::format;
        if (const Json* created = member(entry, "created"); created != nullptr && !uint(created)) {
            throw WireError::format;
        }
        LetterSecret x25519 = secret(member(entry, "x25519"), {32});
        LetterSecret mlkem = secret(member(entry, "mlkem"), {64});
        epochs.emplace(static_cast<std::uint32_t>(*number), Epoch{std::move(x25519), std::move(mlkem), *notAfter});
    }

    KeyObject key(spki, mldsa);
    // Must be taken before key is moved from below. The legacy identifier hashes the P-256 half
    // alone.
    fingerprint_ = Fingerprint::of(KeyRole::persona, key).hex();
    legacyID_ = Hex::encode(crypto.sha256(spki));
    publicKey_.emplace(std::move(key));
    login_ = std::string(plainText(*login));
    // The map sorts by number, so the highest epoch becomes the current one: entries 3, 1, 2 give
    // 3. Refusing an empty enc list earlier makes rbegin valid.
    epoch_ = epochs.rbegin()->first;
    signer_.emplace(Signer{std::move(ecdsaKey), std::move(mldsaKey)});
    epochs_ = std::move(epochs);
}

const Persona::Epoch& Persona::encryptionKeys(std::uint32_t number) const {
    if (!signer_) throw WireError::locked;
    auto found = epochs_.find(number);
    if (found == epochs_.end()) throw WireError("stale-key");
    return found->second;
}

Bytes Persona::sign(ByteView message, LetterCrypto& crypto) const {
    if (!signer_) throw WireError::locked;
    std::uint8_t der[72];
    std::size_t derLength = 0;
    Bytes fields;
    fields.reserve(2 + 72 + 2 + mldsaSignature);
    letterCheck(qel_crypto_ecdsa_p256_sign_key(crypto.context(), signer_->ecdsa.get(), message.data(),
                                               message.size(), der, &derLength));
    appendLetterField(fields, ByteView(der, derLength));
    // 0x1213 is 4627, the second field's length, written by hand so that the signature can be
    // produced in place behind it.
    fields.push_back(0x12);
    fields.push_back(0x13);
    fields.resize(fields.size() + mldsaSignature);
    letterCheck(qel_crypto_mldsa87_sign_key(crypto.context(), signer_->mldsa.get(), message.data(), message.size(),
                                            fields.data() + fields.size() - mldsaSignature));
    return fields;
}

std::pair<Bytes, Bytes> Persona::split(ByteView fields) {
    if (fields.size() < 4) throw WireError::format;
    const std::size_t length = (std::size_t{fields[0]} << 8) | fields[1];
    // The DER half varies in length. A prefix of 0x00 0x46 means 70, so the whole must be 70 + 4 +
    // 4627 = 4701 bytes, the 4 being the two prefixes.
    if (length < 1 || length > 72 || fields.size() != length + 4 + mldsaSignature) throw WireError::format;
    return {Bytes(fields.begin() + 2, fields.begin() + 2 + static_cast<std::ptrdiff_t>(length)),
            Bytes(fields.end() - static_cast<std::ptrdiff_t>(mldsaSignature), fields.end())};
}

std::pair<Bytes, Bytes> Persona::signatureHalves(ByteView message) const {
    if (!signer_) throw WireError::locked;
    LetterCrypto crypto;
    return split(sign(message, crypto));
}

std::pair<Bytes, Bytes> Persona::canvasHello(ByteView sid, std::string_view body) const {
    if (!signer_) throw WireError::locked;
    if (sid.size() != 16 || body.size() > 1024) throw WireError::format;
    // The label and zero byte keep this message apart from bundle and letter signatures, which use
    // other labels. The sid has a fixed width, so body needs no length: it starts at 20 + 1 + 16 =
    // 37 and runs to the end.
    Bytes message(canvasLabel.begin(), canvasLabel.end());
    message.push_back(0);
    message.insert(message.end(), sid.begin(), sid.end());
    message.insert(message.end(), body.begin(), body.end());
    return signatureHalves(message);
}

void Persona::wipe() noexcept {
    signer_.reset();
    epochs_.clear();
    cachedBundle_.reset();
}

}  // namespace qel
