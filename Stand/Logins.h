#pragma once

#include <string_view>

namespace qel::stand {

// Which logins have an account: what the accounts party tells the parties
// that address accounts by login. Used on the hub's strand.
class Logins {
public:
    virtual ~Logins() = default;
    virtual bool exists(std::string_view login) = 0;
};

}  // namespace qel::stand
