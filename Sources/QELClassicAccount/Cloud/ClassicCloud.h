#pragma once

#include "QELActor/ChannelClock.h"
#include "QELChannel/Frames.h"
#include "QELClassicAccount/Link/ClassicServer.h"
#include "QELPrivateCloud/Proof/CloudReceipts.h"
#include "QELPrivateCloud/Requests/CloudR1Values.h"

#include <asio/any_io_executor.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace qel {

// What a session may do with the private cloud.
enum class ClassicCloudAccess { disabled, readOnly, copyOnly };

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

// The registry of cloud storage nodes the account checks receipts against:
// the document read from `document` when its SHA-256 is exactly `sha256`
// (64 lower-case hex characters) and it parses; none without either
// setting, when the file cannot be read or when either check fails.
using ReadFile = std::function<std::optional<Bytes>(const std::filesystem::path&)>;
std::optional<CloudNodeRegistry> registry(const std::optional<std::filesystem::path>& document,
                                          const std::optional<std::string>& sha256, const ReadFile& read);
// The file's bytes when it is a regular file of at most 65,536 bytes.
std::optional<Bytes> readRegistryFile(const std::filesystem::path& path);
// The application's registry: the settings QEL_CLOUD_NODES (the document's
// path) and QEL_CLOUD_NODES_SHA256.
std::optional<CloudNodeRegistry> release();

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
