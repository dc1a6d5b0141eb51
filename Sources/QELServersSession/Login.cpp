/*
 * Builds a signed login for one greeting and checks the server's answer to it. LoginRequest::build
 * fills a LoginBody from the greeting, has the account key sign its canonical form and wraps
 * record and signature in an envelope; the header line repeats the login name and key kind and
 * gives the envelope's length. LoginBody writes and reads the same canonical form, so its key set,
 * its writer and its reader have to change together. LoginReply reads the answer against the kind
 * of login that was sent. Refused input ends in a thrown WireError, so a finished object has
 * passed its checks.
 */
#include "QELServersSession/Login.h"

#include "QELServerList/ServerList.h"
#include "QELServersSession/Greeting.h"
#include "QELWire/Binary.h"
#include "QELWire/HybridSignature.h"
#include "QELWire/WireError.h"
#include "QELWire/WirePrefix.h"

#include <utility>

namespace qel {

namespace {

// Both ends are included: 0 and Canonical::maxInteger pass, -1 does not.
bool inWireRange(std::int64_t n) noexcept { return n >= 0 && n <= Canonical::maxInteger; }

// A missing member and one that is not a string are refused alike. The result refers into the
// object, so it must not outlive it.
const std::string& text(const CanonicalValue& object, std::string_view key) {
    const CanonicalValue* value = object[key];
    const std::string* s = value == nullptr ? nullptr : value->stringValue();
    if (s == nullptr) throw WireError::format;
    return *s;
}

// Absence is an error rather than false, so a reply that leaves a flag out cannot pass for one
// that clears it.
bool flag(const StrictJSONObject& fields, std::string_view key) {
    const StrictJSONValue* value = fields.find(key);
    const auto b = value == nullptr ? std::nullopt : value->boolValue();
    if (!b) throw WireError::format;
    return *b;
}

// A string member of exactly `bytes` bytes in lower-case hex, when present.
std::optional<Bytes> hexMember(const StrictJSONObject& fields, std::string_view key, std::size_t bytes) {
    const StrictJSONValue* value = fields.find(key);
    // Only absence gives an empty result; a member that is present with another type is an error.
    if (value == nullptr) return std::nullopt;
    const std::string* s = value->stringValue();
    if (s == nullptr) throw WireError::format;
    return Hex::decode(*s, bytes);
}

}  // namespace

// These words go into the signed record and the header line, and loginVia compares against them,
// so changing one changes the wire format.
std::string_view rawValue(LoginVia via) noexcept {
    switch (via) {
    case LoginVia::password: return "password";
    case LoginVia::phrase: return "phrase";
    case LoginVia::device: return "device";
    }
    // Reached only by a value outside the enumerators; it also gives the noexcept function a
    // return on that path.
    return "password";
}

// Searches allLoginVias by exact, case-sensitive text, so "device" is found and "Device" gives
// nothing. A new kind must be added to that array as well as to rawValue, or its text will not be
// read back.
std::optional<LoginVia> loginVia(std::string_view raw) noexcept {
    for (LoginVia via : allLoginVias) {
        if (rawValue(via) == raw) return via;
    }
    return std::nullopt;
}

KeyRole role(LoginVia via) noexcept {
    switch (via) {
    case LoginVia::password: return KeyRole::password;
    case LoginVia::phrase: return KeyRole::phrase;
    case LoginVia::device: return KeyRole::device;
    }
    return KeyRole::password;
}

// Inverse of role for the three login kinds. The empty result is what lets build turn away a
// signer with another role.
std::optional<LoginVia> loginVia(KeyRole keyRole) noexcept {
    switch (keyRole) {
    case KeyRole::password: return LoginVia::password;
    case KeyRole::phrase: return LoginVia::phrase;
    case KeyRole::device: return LoginVia::device;
    default: return std::nullopt;
    }
}

LoginBody::LoginBody(std::string server, std::int64_t seq, Bytes challenge, Bytes nonce, Bytes tls,
                     std::string login, LoginVia via, Fingerprint key)
    : server_(std::move(server)),
      seq_(seq),
      challenge_(std::move(challenge)),
      nonce_(std::move(nonce)),
      tls_(std::move(tls)),
      login_(std::move(login)),
      via_(via),
      key_(key) {
    // The checks read the members because the parameters have already been moved from. Both the
    // greeting path and readBody end in this constructor, so these rules hold for either source.
    if (server_.empty() || !inWireRange(seq_) || challenge_.size() != 32 || nonce_.size() != 32 ||
        tls_.size() != 32 || !SignedName::isValid(login_)) {
        throw WireError::format;
    }
}

namespace {

// Strict reader for the form written by canonical: unknown, missing or mistyped members are
// refused rather than skipped.
LoginBody readBody(const CanonicalValue& value) {
    const CanonicalValue::Object* object = value.objectValue();
    // An equal count together with only known keys means that each expected key is present: ten
    // distinct keys out of ten. The unchecked dereferences of "v" and "seq" below depend on this.
    if (object == nullptr || object->size() != LoginBody::fields().size()) throw WireError::format;
    for (const auto& [key, member] : *object) {
        if (!LoginBody::fields().contains(key)) throw WireError::format;
    }
    // Only version 1 of kind "login" is read. A new version needs its own branch here and a
    // matching change in canonical.
    const auto v = value["v"]->integerValue();
    if (!v || *v != 1 || text(value, "kind") != "login") throw WireError::format;
    const std::string& server = text(value, "server");
    const auto seq = value["seq"]->integerValue();
    if (!seq) throw WireError::format;
    const std::string& challenge = text(value, "challenge");
    const std::string& nonce = text(value, "nonce");
    const std::string& tls = text(value, "tls");
    const std::string& login = text(value, "login");
    const auto via = loginVia(std::string_view(text(value, "via")));
    const std::string& key = text(value, "key");
    if (!via) throw WireError::format;
    Bytes challengeBytes = Hex::decode(challenge, Hex::hex64);
    Bytes nonceBytes = Hex::decode(nonce, Hex::hex64);
    Bytes tlsBytes = Hex::decode(tls, Hex::hex64);
    const Fingerprint fingerprint = Fingerprint::fromHex(key);
    // Range, length and login name rules are left to the public constructor, so a negative "seq"
    // that parsed as an integer is still refused there.
    return LoginBody(server, *seq, std::move(challengeBytes), std::move(nonceBytes), std::move(tlsBytes), login, *via,
                     fingerprint);
}

}  // namespace

LoginBody::LoginBody(const CanonicalValue& canonical) : LoginBody(readBody(canonical)) {}

const std::set<std::string, std::less<>>& LoginBody::fields() {
    static const std::set<std::string, std::less<>> keys{"v",     "kind",  "server", "seq", "challenge",
                                                         "nonce", "tls",   "login",  "via", "key"};
    return keys;
}

// The keys must match fields() exactly, or readBody would refuse what this writes. Byte members
// travel as hex text and "via" as its raw word.
CanonicalValue LoginBody::canonical() const {
    return CanonicalValue::Object{
        {"v", 1},
        {"kind", "login"},
        {"server", server_},
        {"seq", seq_},
        {"challenge", Hex::encode(challenge_)},
        {"nonce", Hex::encode(nonce_)},
        {"tls", Hex::encode(tls_)},
        {"login", login_},
        {"via", rawValue(via_)},
        {"key", key_.hex()},
    };
}

// Uses the same prefix and canonical value that build hands to the signer.
Bytes LoginBody::message() const { return HybridSignature::message(WirePrefix::login(), canonical()); }

const std::set<std::string, std::less<>>& LoginRequest::platforms() {
    static const std::set<std::string, std::less<>> names{"windows", "android", "ios"};
    return names;
}

LoginRequest LoginRequest::build(std::int64_t i, const Greeting& greeting, std::int64_t seq, std::string login,
                                 const AccountSigningKey& signer, ByteView dev,
                                 const std::optional<std::string>& version, const std::optional<std::string>& label,
                                 const std::optional<std::string>& platform) {
    // The kind is taken from the signer's role, not from the caller, so the role check in the
    // other overload holds for this path. A signer without a login role is refused before the
    // body's own checks run.
    const auto via = loginVia(signer.role());
    if (!via) throw WireError::via;
    LoginBody body(greeting.server(), seq, greeting.challenge(), greeting.nonce(), greeting.tls(), std::move(login),
                   *via, signer.fingerprint());
    return build(i, std::move(body), signer, dev, version, label, platform);
}

LoginRequest LoginRequest::build(std::int64_t i, LoginBody body, const AccountSigningKey& signer, ByteView dev,
                                 const std::optional<std::string>& version, const std::optional<std::string>& label,
                                 const std::optional<std::string>& platform) {
    // Role and fingerprint must both fit: a body with via "device" and a password signer throws
    // key, and so does a second device key with another fingerprint.
    if (signer.role() != role(body.via()) || !(signer.fingerprint() == body.key())) throw WireError::key;
    if (!inWireRange(i) || dev.size() != devLength) throw WireError::format;
    // Login name and kind are copied from the body, so the header cannot disagree with the signed
    // record.
    CanonicalValue::Object header{
        {"i", i},
        {"t", "login"},
        {"login", body.login()},
        {"servers", 1},
        {"via", rawValue(body.via())},
        {"dev", Hex::encode(dev)},
    };
    // Absent options leave their key out of the header entirely. An empty version is refused
    // instead of being treated as absent.
    if (version) {
        if (version->empty()) throw WireError::format;
        header.emplace("version", *version);
    }
    if (label) header.emplace("label", *label);
    if (platform) {
        if (!platforms().contains(*platform)) throw WireError::format;
        header.emplace("platform", *platform);
    }
    // One record value serves both the signature and the envelope, so what is signed is what is
    // sent.
    const CanonicalValue record = body.canonical();
    const HybridSignature signature = signer.sign(WirePrefix::login(), record);
    Bytes text = Canonical::encode(CanonicalValue(
        CanonicalValue::Object{{"r", record}, {"s", CanonicalValue::Array{signature.canonical()}}}));
    // The envelope has to be encoded before the header is, because "blob" is its length in bytes.
    header.emplace("blob", static_cast<std::int64_t>(text.size()));
    Bytes line = Canonical::encode(CanonicalValue(std::move(header)));
    // The limit covers the header line alone, not the envelope; a line of exactly maxLine bytes
    // passes.
    if (line.size() > maxLine) throw WireError::size;
    // The body is moved only here, after its last use for the header and the record.
    return LoginRequest(std::move(line), std::move(text), std::move(body));
}

CanonicalValue::Object LoginRequest::channelFields() const {
    // The fields are recovered by parsing the finished line, since the header object itself is not
    // kept. What remains is "login", "servers", "via" and "dev", plus whichever of "version",
    // "label" and "platform" were given.
    CanonicalValue value = Canonical::parse(ByteView(line_));
    CanonicalValue::Object* object = value.objectValue();
    if (object == nullptr) throw WireError::format;
    object->erase("i");
    object->erase("t");
    object->erase("blob");
    return std::move(*object);
}

const std::set<std::string, std::less<>>& LoginReply::fields() {
    static const std::set<std::string, std::less<>> keys{"ok",    "session", "device", "protected",
                                                         "phrase_only", "heads", "wrap"};
    return keys;
}

// Kept apart from fields() because "i" belongs to the framing: the constructor accepts the key
// without reading its value.
const std::set<std::string, std::less<>>& LoginReply::frame() {
    static const std::set<std::string, std::less<>> keys{"i"};
    return keys;
}

// Checks run from shape to meaning, so a malformed reply gives format even when its session kind
// is also wrong. The key scan comes first and refuses additions the client does not know.
LoginReply::LoginReply(const StrictJSONObject& header, const std::optional<Bytes>& body, LoginVia via) {
    if (body) throw WireError::format;
    for (const std::string& key : header.keys()) {
        if (!fields().contains(key) && !frame().contains(key)) throw WireError::format;
    }
    const StrictJSONValue* ok = header.find("ok");
    // A missing, false or non-boolean "ok" all compare unequal to true and are refused.
    if (ok == nullptr || ok->boolValue() != std::optional<bool>(true)) throw WireError::format;
    const StrictJSONValue* sessionValue = header.find("session");
    const std::string* sessionText = sessionValue == nullptr ? nullptr : sessionValue->stringValue();
    const auto accepted = sessionText == nullptr ? std::nullopt : loginVia(std::string_view(*sessionText));
    if (!accepted) throw WireError::format;
    session = *accepted;
    isProtected = flag(header, "protected");
    phraseOnly = flag(header, "phrase_only");
    const StrictJSONValue* headsValue = header.find("heads");
    const StrictJSONValue::Array* array = headsValue == nullptr ? nullptr : headsValue->arrayValue();
    if (array == nullptr) throw WireError::format;
    // An empty array is accepted and leaves heads empty. One element that is not a string refuses
    // the whole reply.
    for (const StrictJSONValue& element : *array) {
        const std::string* s = element.stringValue();
        if (s == nullptr) throw WireError::format;
        heads.push_back(Hex::decode(*s, Hex::hex64));
    }
    device = hexMember(header, "device", Hex::hex16);
    wrap = hexMember(header, "wrap", Hex::hex120);
    // A wrap is required for password and phrase and forbidden for device. With password and no
    // wrap, false == false throws; with device and no wrap, true == false lets the reply through.
    if ((via == LoginVia::device) == wrap.has_value()) throw WireError::format;
    if (session != via) throw WireError::via;
}

}  // namespace qel
