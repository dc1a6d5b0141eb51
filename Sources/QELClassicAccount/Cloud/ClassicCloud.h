#pragma once

#include "QELActor/ChannelClock.h"
#include "QELChannel/Frames.h"
#include "QELClassicAccount/Link/ClassicServer.h"

#include <asio/any_io_executor.hpp>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace qel {

// What a session may do with the private cloud.
enum class ClassicCloudAccess { disabled, readOnly, copyOnly };

// The private cloud's errors that the account raises.
class CloudR1Error : public std::exception {
public:
    enum class Code { unavailable, changed };
    explicit CloudR1Error(Code code) : code_(code) {}
    Code code() const noexcept { return code_; }
    const char* what() const noexcept override { return code_ == Code::unavailable ? "unavailable" : "changed"; }
    friend bool operator==(const CloudR1Error& a, const CloudR1Error& b) noexcept { return a.code_ == b.code_; }

    // The server feature word of the private cloud.
    static constexpr std::string_view feature = "private-cloud-1";

private:
    Code code_;
};

// The cloud storage nodes that storage receipts are checked against. The
// production service has none configured, so `release()` is absent.
struct CloudNodeRegistry {
    static std::optional<CloudNodeRegistry> release() { return std::nullopt; }
};

namespace ClassicCloud {

// The access an entering reply grants: "private_cloud" "copy_only" or
// "read_only" exactly; any other value disabled; when the member is
// missing, a stand account whose server names "private-cloud-1" gets copyOnly.
ClassicCloudAccess access(const Reply& reply, const std::set<std::string>& features, bool isCloudStand);
// Storage proofs: only with a registry, copyOnly access and "cloud_proof"
// written exactly as the number 1.
bool proof(const Reply& reply, ClassicCloudAccess access, bool hasRegistry);
// The priority of a cloud request: attachments for "cloud_read",
// "cloud_write" and "cloud_proof", service for every other operation.
ChannelPriority priority(std::string_view op);

// A test stand's host: four dotted decimal pieces, each 0...255 written with
// digits only and no leading zero, that are 127.0.0.1 exactly or lie in
// 10.0.0.0/8, 172.16.0.0/12 or 192.168.0.0/16. The parsed address, or none.
std::optional<std::string> standAddress(std::string_view host);
bool isStandAddress(std::string_view host);

// The stand's connect: address unless every value is present and the host
// is a stand address; then TLS 1.3 only to the parsed address, trusting the
// given certificate and pin.
ClassicConnect standConnect(asio::any_io_executor executor, std::optional<std::string> host,
                            std::optional<int> port, std::optional<Bytes> ca, std::optional<std::string> pin,
                            std::shared_ptr<ChannelClock> clock = nullptr);

}  // namespace ClassicCloud

}  // namespace qel
