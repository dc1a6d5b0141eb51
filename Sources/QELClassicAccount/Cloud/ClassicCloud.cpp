/*
 * Decides what a session may do with the private cloud, loads the pinned registry of storage nodes
 * and builds the connection to a test stand. Replies, settings and host names are checked
 * strictly, and whatever does not match exactly yields the lesser right or no value. The registry
 * loader takes its file reader as an argument; release() supplies the environment settings and the
 * real reader.
 */
#include "QELClassicAccount/Cloud/ClassicCloud.h"

#include "QELClassicAccount/ClassicAccountError.h"
#include "QELPrivateCloud/Requests/CloudR1Client.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace qel::ClassicCloud {


ClassicCloudAccess access(const Reply& reply, const std::set<std::string>& features, bool isCloudStand) {
    // Once the member is present it decides alone: a number or an unknown word gives disabled and
    // does not fall through to the stand rule below.
    if (const StrictJSONValue* value = reply.fields.find("private_cloud")) {
        const std::string* text = value->stringValue();
        if (text != nullptr && *text == "copy_only") return ClassicCloudAccess::copyOnly;
        if (text != nullptr && *text == "read_only") return ClassicCloudAccess::readOnly;
        return ClassicCloudAccess::disabled;
    }
    if (isCloudStand && features.contains(std::string(CloudR1Client::feature))) return ClassicCloudAccess::copyOnly;
    return ClassicCloudAccess::disabled;
}

bool proof(const Reply& reply, ClassicCloudAccess access, bool hasRegistry) {
    if (!hasRegistry || access != ClassicCloudAccess::copyOnly) return false;
    const StrictJSONValue* value = reply.fields.find("cloud_proof");
    if (value == nullptr) return false;
    const std::string* text = value->numberText();
    // Compares the number as it was written, so 1 passes while 1.0 or 1e0 does not.
    return text != nullptr && *text == "1";
}

std::optional<CloudNodeRegistry> registry(const std::optional<std::filesystem::path>& document,
                                          const std::optional<std::string>& sha256, const ReadFile& read) {
    // Empty settings count as missing, and `read` is not called for them.
    if (!document || !sha256 || document->empty() || sha256->empty()) return std::nullopt;
    const std::optional<Bytes> bytes = read(*document);
    if (!bytes) return std::nullopt;
    return CloudNodeRegistry::pinned(*bytes, *sha256);
}

std::optional<Bytes> readRegistryFile(const std::filesystem::path& path) {
    std::error_code error;
    // With an error code instead of an exception, a missing or unreachable path simply reads as
    // not a regular file.
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > CloudReceipts::registryMax) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size is tested again because the file may have grown between the first check and the end
    // of the read.
    if (in.bad() || bytes.size() > CloudReceipts::registryMax) return std::nullopt;
    return bytes;
}

std::optional<CloudNodeRegistry> release() {
    const char* document = std::getenv("QEL_CLOUD_NODES");
    const char* sha256 = std::getenv("QEL_CLOUD_NODES_SHA256");
    if (document == nullptr || sha256 == nullptr) return std::nullopt;
    return registry(std::filesystem::path(document), std::string(sha256), readRegistryFile);
}

ChannelPriority priority(std::string_view op) {
    if (op == "cloud_read" || op == "cloud_write" || op == "cloud_proof") return ChannelPriority::attachments;
    return ChannelPriority::service;
}

std::optional<std::string> standAddress(std::string_view host) {
    std::vector<int> numbers;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = host.find('.', start);
        const std::string_view piece = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
        // An empty piece comes from "10..0.1" or a trailing dot. The limit of three digits keeps
        // `value` at 999 or less, so it cannot overflow.
        if (piece.empty() || piece.size() > 3) return std::nullopt;
        if (piece.size() > 1 && piece.front() == '0') return std::nullopt;
        int value = 0;
        for (char c : piece) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return std::nullopt;
        numbers.push_back(value);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // The loop accepts any number of pieces, so "10.0.1" and "10.0.0.0.1" are turned away here.
    if (numbers.size() != 4) return std::nullopt;
    const bool loopback = numbers == std::vector<int>{127, 0, 0, 1};
    const bool privateRange = numbers[0] == 10 || (numbers[0] == 172 && numbers[1] >= 16 && numbers[1] <= 31) ||
                              (numbers[0] == 192 && numbers[1] == 168);
    if (!loopback && !privateRange) return std::nullopt;
    return std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]) + "." +
           std::to_string(numbers[3]);
}

bool isStandAddress(std::string_view host) { return standAddress(host).has_value(); }

namespace {

asio::awaitable<ClassicLink> connectStand(asio::any_io_executor executor, std::optional<std::string> host,
                                          std::optional<int> port, std::optional<Bytes> ca,
                                          std::optional<std::string> pin, std::shared_ptr<ChannelClock> clock) {
    std::optional<std::string> address = host ? standAddress(*host) : std::nullopt;
    // An asio awaitable starts when it is awaited, so this error reaches whoever awaits the
    // connection, not the caller that merely built it.
    if (!address || !port || !ca || !pin) throw ClassicAccountError(ClassicAccountError::Code::address);
    // Uses the address rebuilt from the parsed numbers, not the text that was passed in.
    AccountTLSConfiguration configuration(*address, *port, AccountTLSTrust::customPEM(*ca), {*pin}, 15, 15,
                                          std::nullopt, true, true);
    auto opening = ClassicLink::open(executor, std::move(configuration), std::move(clock));
    co_return co_await std::move(opening);
}

}  // namespace

ClassicConnect standConnect(asio::any_io_executor executor, std::optional<std::string> host, std::optional<int> port,
                            std::optional<Bytes> ca, std::optional<std::string> pin,
                            std::shared_ptr<ChannelClock> clock) {
    // The lambda is no coroutine itself: it passes copies into the frame of connectStand, so the
    // awaitable does not depend on the lambda's lifetime and the lambda can be called again.
    return [executor, host = std::move(host), port, ca = std::move(ca), pin = std::move(pin), clock] {
        return connectStand(executor, host, port, ca, pin, clock);
    };
}

}  // namespace qel::ClassicCloud
