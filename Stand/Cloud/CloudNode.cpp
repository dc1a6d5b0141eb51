/*
 * Runs one storage node as a process of its own, which talks to its parent in lines of JSON over
 * standard input and output. It first prints its name, placement and public keys, then answers
 * requests one at a time until the input ends. A store request puts an object's bytes into the
 * node's database, and a later receipt request signs a statement about them after hashing them
 * afresh. The signing key lives in the state folder, so the node keeps its identity across
 * restarts. A scripted fault can make it silent or make its receipts wrong.
 */
#include "Cloud/CloudNode.h"

#include "StandState.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELPrivateCloud/Proof/CloudReceipts.h"
#include "QELWire/Binary.h"
#include "QELWire/Canonical.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

namespace qel::stand {
namespace {

using nlohmann::json;

// Owns the crypto context and throws if none can be made, so code that holds a Context can use the
// pointer without a null check.
struct Context {
    Context() : ctx(qel_crypto_create(), &qel_crypto_destroy) {
        if (!ctx) throw std::runtime_error("no crypto context");
    }
    std::unique_ptr<qel_crypto_ctx, void (*)(qel_crypto_ctx*)> ctx;
};

// A node's hybrid signing key: the P-256 scalar and the ML-DSA-87 seed.
struct NodeKey {
    std::array<std::uint8_t, 32> scalar{};
    std::array<std::uint8_t, 32> seed{};
    Bytes spki;
    Bytes mldsa;

    // Wipes the secret halves. Because a destructor is declared, the compiler generates no move
    // operations: returning or assigning a key may copy it, and each copy wipes its own secrets at
    // its end.
    ~NodeKey() {
        qel_crypto_cleanse(scalar.data(), scalar.size());
        qel_crypto_cleanse(seed.data(), seed.size());
    }

    static NodeKey fresh(qel_crypto_ctx* ctx) {
        NodeKey key;
        // The length of this buffer is not passed to the scalar function, so its size must stay
        // what that function reads.
        std::array<std::uint8_t, 40> wide{};
        if (qel_crypto_random(ctx, wide.data(), wide.size()) != 1 ||
            qel_crypto_p256_scalar(ctx, wide.data(), key.scalar.data()) != 1 ||
            qel_crypto_random(ctx, key.seed.data(), key.seed.size()) != 1) {
            throw std::runtime_error("node key generation failed");
        }
        qel_crypto_cleanse(wide.data(), wide.size());
        key.derive(ctx);
        return key;
    }

    void derive(qel_crypto_ctx* ctx) {
        // The library writes through bare pointers, so both buffers need their full size
        // beforehand: 91 bytes for an uncompressed P-256 key in its DER form and 2592 for an
        // ML-DSA-87 public key.
        spki.assign(91, 0);
        mldsa.assign(2592, 0);
        if (qel_crypto_p256_from_scalar(ctx, scalar.data(), spki.data()) != 1 ||
            qel_crypto_mldsa87_from_seed(ctx, seed.data(), mldsa.data()) != 1) {
            throw std::runtime_error("node key derivation failed");
        }
    }

    std::string fingerprint() const { return CloudReceipts::fingerprint(spki, mldsa); }

    // Signs the same message with both keys. An ECDSA signature varies in length and is cut to the
    // length reported; an ML-DSA-87 signature always has 4627 bytes.
    std::pair<Bytes, Bytes> sign(qel_crypto_ctx* ctx, ByteView message) const {
        Bytes ecdsa(QEL_CRYPTO_ECDSA_SIG_MAX);
        std::size_t length = 0;
        if (qel_crypto_ecdsa_p256_sign(ctx, scalar.data(), message.data(), message.size(), ecdsa.data(), &length) != 1)
            throw std::runtime_error("ecdsa signing failed");
        ecdsa.resize(length);
        Bytes mldsaSignature(4627);
        if (qel_crypto_mldsa87_sign(ctx, seed.data(), message.data(), message.size(), mldsaSignature.data()) != 1)
            throw std::runtime_error("ml-dsa signing failed");
        return {std::move(ecdsa), std::move(mldsaSignature)};
    }
};

// The key of the folder, made and written (owner only) on first start.
NodeKey loadKey(qel_crypto_ctx* ctx, const std::filesystem::path& file) {
    NodeKey key;
    std::ifstream in(file, std::ios::binary);
    if (in) {
        // The file holds 64 bytes, the scalar and then the seed; the public keys are derived from
        // them again. A file that is too short throws instead of being replaced, since a new key
        // would change the node's fingerprint.
        in.read(reinterpret_cast<char*>(key.scalar.data()), 32);
        in.read(reinterpret_cast<char*>(key.seed.data()), 32);
        if (!in) throw std::runtime_error("node key file damaged");
        key.derive(ctx);
        return key;
    }
    key = NodeKey::fresh(ctx);
    // The key is written to a temporary file, synced and then renamed over the final name. A crash
    // on the way leaves no half-written key under the name that the next start reads.
    const std::string temporary = file.string() + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write node key");
    const bool written = ::write(fd, key.scalar.data(), 32) == 32 && ::write(fd, key.seed.data(), 32) == 32 &&
                         ::fsync(fd) == 0;
    ::close(fd);
    if (!written) throw std::runtime_error("cannot write node key");
    std::filesystem::rename(temporary, file);
    return key;
}

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::string hexDigest(qel_crypto_ctx* ctx, const std::string& bytes) {
    Bytes digest(32);
    if (qel_crypto_sha256(ctx, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), digest.data()) != 1)
        throw std::runtime_error("sha256 failed");
    return Hex::encode(digest);
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class Node {
public:
    // Migration has to come before tablesOf is used, so that the table exists when the first
    // request arrives.
    explicit Node(const CloudNodeOptions& options)
        : options_(options),
          key_(loadKey(context_.ctx.get(), options.state / "node.key")),
          state_(options.state / "node.sqlite") {
        state_.migrate("node", {"CREATE TABLE node_objects (key TEXT PRIMARY KEY, size INTEGER NOT NULL,"
                                " sha256 TEXT NOT NULL, bytes BLOB NOT NULL) WITHOUT ROWID;"});
        tables_.emplace(state_.tablesOf("node"));
    }

    // Announces the public keys only; the scalar and the seed stay in the process and its key
    // file.
    json hello() const {
        return {{"node", options_.name},
                {"placement", options_.placement},
                {"spki", Base64::encode(key_.spki)},
                {"mldsa", Base64::encode(key_.mldsa)}};
    }

    // The answer to one request line; nothing when the node stays silent.
    std::optional<json> answer(const json& request) {
        const std::string op = request.value("op", "");
        // Faults are handled before the silence check, otherwise a silenced node could never be
        // told to speak again.
        if (op == "fault") {
            fault_ = request.value("fault", "none");
            return json{{"ok", true}};
        }
        if (fault_ == "silence") return std::nullopt;
        if (op == "store") return store(request);
        if (op == "receipt") return receipt(request);
        return json{{"ok", false}, {"code", "unknown_op"}};
    }

private:
    json store(const json& request) {
        const std::string key = request.value("key", "");
        const std::string sha256 = request.value("sha256", "");
        const std::string bytes = text(Base64::decode(request.value("bytes", "")));
        // The digest is taken over the decoded bytes, so damage on the way is caught before
        // anything is stored. The size saved below is counted from those bytes too, not taken from
        // the request.
        if (key.empty() || hexDigest(context_.ctx.get(), bytes) != sha256)
            return json{{"ok", false}, {"code", "integrity"}};
        // Storing the same key again replaces the row, so a repeated copy is no error.
        auto row = tables_->prepare("INSERT OR REPLACE INTO node_objects (key, size, sha256, bytes) VALUES (?1, ?2, ?3, ?4)");
        row.bind(1, key).bind(2, static_cast<std::int64_t>(bytes.size())).bind(3, sha256).bindBlob(4, bytes);
        row.step();
        return json{{"ok", true}};
    }

    json receipt(const json& request) {
        if (fault_ == "copying") return json{{"ok", false}, {"code", "copying"}};
        // A missing or mistyped member throws here, and the loop in runCloudNode turns that into
        // invalid_request.
        const json& o = request.at("object");
        CloudProofObject object;
        object.scope = o.at("scope").get<std::string>();
        object.id = o.at("id").get<std::string>();
        object.rev = o.at("rev").get<std::int64_t>();
        object.size = o.at("size").get<std::int64_t>();
        object.sha256 = o.at("sha256").get<std::string>();
        object.kind = o.at("kind").get<std::string>();
        if (!o.at("expires_at").is_null()) object.expiresAt = o.at("expires_at").get<std::int64_t>();
        std::string nonce = request.at("nonce").get<std::string>();

        // Only for bytes it holds, with that size and digest.
        auto row = tables_->prepare("SELECT size, sha256, bytes FROM node_objects WHERE key = ?1");
        row.bind(1, object.scope + "/" + object.id + "/" + std::to_string(object.rev));
        // The stored bytes are hashed again for every receipt, so a copy that was damaged after it
        // was stored gets none, even though its recorded digest still matches.
        if (!row.step() || row.integer(0) != object.size || row.text(1) != object.sha256 ||
            hexDigest(context_.ctx.get(), row.blob(2)) != object.sha256) {
            return json{{"ok", false}, {"code", "missing"}};
        }

        // The lies a test can script.
        if (fault_ == "digest") object.sha256[0] = object.sha256[0] == '0' ? '1' : '0';
        // Swaps the first digit for another hex digit, so a3 becomes 03 and 0f becomes 1f: the
        // text stays well formed but is wrong. This happens after the lookup, which still needs
        // the true values.
        if (fault_ == "nonce") nonce[0] = nonce[0] == '0' ? '1' : '0';
        const std::int64_t issued = now();
        // A normal receipt issued at 1000 is valid until 1120 and holds until 4720. The validity
        // fault moves the first time to 1301, and the hold fault moves the second to 1419.
        const std::int64_t valid = issued + (fault_ == "validity" ? 301 : 120);
        const std::int64_t hold = valid + (fault_ == "hold" ? 299 : 3600);
        CanonicalValue body = CloudReceipts::receiptBody(options_.name, object, nonce, issued, valid, hold);
        const Bytes message = CloudReceipts::signedMessage(body);
        std::optional<NodeKey> stranger;
        // The stranger both signs and supplies the fingerprint, so the receipt is consistent in
        // itself but names a key that hello never announced.
        if (fault_ == "key") stranger.emplace(NodeKey::fresh(context_.ctx.get()));
        const NodeKey& signer = stranger ? *stranger : key_;
        auto [ecdsa, mldsa] = signer.sign(context_.ctx.get(), message);
        // Flips one bit after signing, which spoils the ML-DSA signature and leaves the ECDSA one
        // intact.
        if (fault_ == "signature") mldsa[17] ^= 0x01;
        const CanonicalValue receipt = CloudReceipts::receipt(std::move(body), signer.fingerprint(), ecdsa, mldsa);
        return json{{"ok", true}, {"receipt", text(Canonical::encode(receipt))}};
    }

    // Members are initialised in this order, and loading the key needs the context, so context_
    // must stay above key_.
    CloudNodeOptions options_;
    Context context_;
    NodeKey key_;
    StandState state_;
    std::optional<Tables> tables_;
    std::string fault_ = "none";
};

}  // namespace

CloudNodeOptions parseCloudNodeOptions(const std::vector<std::string>& arguments) {
    CloudNodeOptions options;
    if (arguments.empty()) throw std::invalid_argument("--cloud-node wants a name");
    options.name = arguments[0];
    // Options come in pairs after the name, and the loop stops before an option that lacks its
    // value. The parity check below then reports it: a name with two full pairs makes 5 arguments,
    // while an even count means something is missing.
    for (std::size_t i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == "--placement") {
            options.placement = arguments[i + 1];
        } else if (arguments[i] == "--state") {
            options.state = arguments[i + 1];
        } else {
            throw std::invalid_argument("unknown node option " + arguments[i]);
        }
    }
    if (arguments.size() % 2 == 0) throw std::invalid_argument("a node option without its value");
    if (!CloudReceipts::isName(options.name) || !CloudReceipts::isName(options.placement) || options.state.empty())
        throw std::invalid_argument("a node wants a name, a placement and a state folder");
    return options;
}

int runCloudNode(const CloudNodeOptions& options) {
    // A node outlives no stand.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // With the signal ignored, writing to a closed pipe fails as an ordinary stream error instead
    // of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::filesystem::create_directories(options.state);
    std::filesystem::permissions(options.state, std::filesystem::perms::owner_all);
    {
        std::ofstream pid(options.state / "pid", std::ios::trunc);
        pid << ::getpid() << "\n";
    }
    Node node(options);
    // The flush matters here and below: the parent reads whole lines from a pipe, and buffered
    // output would leave it waiting.
    std::cout << node.hello().dump() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::optional<json> reply;
        try {
            reply = node.answer(json::parse(line));
        } catch (const std::exception&) {
            // One bad line costs only its own answer; the node goes on with the next.
            reply = json{{"ok", false}, {"code", "invalid_request"}};
        }
        if (reply) {
            // Parsed a second time without exceptions, because the line may be the very one that
            // failed above. Bad JSON then gives a value that is not an object, and nothing is
            // echoed.
            const json request = json::parse(line, nullptr, false);
            if (request.is_object() && request.contains("n")) (*reply)["n"] = request["n"];
            std::cout << reply->dump() << std::endl;
        }
    }
    return 0;
}

}  // namespace qel::stand
