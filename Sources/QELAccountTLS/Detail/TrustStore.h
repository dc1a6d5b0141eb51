#pragma once

#include "QELWire/Bytes.h"

#include <memory>
#include <vector>

struct x509_store_st;

namespace qel::detail {

// The certificates a server chain may end in: the configured anchors (any
// of which may be an intermediate), or the system's roots, read from disk
// once. Built with the configuration and shared by all its copies; OpenSSL
// allows one store to be used by several verifications at once.
class TrustStore {
public:
    // Throws AccountTLSError configuration when a store cannot be built.
    static std::shared_ptr<const TrustStore> ofAnchors(const std::vector<Bytes>& anchors);
    static std::shared_ptr<const TrustStore> ofSystem();

    ~TrustStore();
    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;

    x509_store_st* get() const noexcept { return store_; }

private:
    explicit TrustStore(x509_store_st* store) : store_(store) {}
    x509_store_st* store_;
};

}  // namespace qel::detail
