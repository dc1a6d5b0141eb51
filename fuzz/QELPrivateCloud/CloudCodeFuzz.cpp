// A code text that parses re-encodes to its canonical form: the prefix and
// the body in upper case without separators.
#include "FuzzCheck.h"
#include "QELPrivateCloud/Archive/CloudFormatError.h"
#include "QELPrivateCloud/Archive/CloudRecoveryCode.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const qel::CloudRecoveryCode code(text);
        std::string canonical = "QELC1-";
        for (char c : text.substr(6)) {
            if (c == '-' || c == ' ') continue;
            canonical += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        const qel::Secret encoded = qel::CloudRecoveryCode::encode(code.secret().view());
        QEL_FUZZ_CHECK(qel::textOf(encoded.view()) == canonical);
        QEL_FUZZ_CHECK(code.secret().count() == 32);
    } catch (const qel::CloudFormatError& e) {
        QEL_FUZZ_CHECK(e.code() == qel::CloudFormatError::Code::code);
    }
    return 0;
}
