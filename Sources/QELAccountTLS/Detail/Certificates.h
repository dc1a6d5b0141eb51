#pragma once

#include "QELWire/Bytes.h"

namespace qel::detail {

// True when `der` is one X.509 certificate that re-encodes to exactly these bytes.
bool isExactCertificate(ByteView der);

}  // namespace qel::detail
