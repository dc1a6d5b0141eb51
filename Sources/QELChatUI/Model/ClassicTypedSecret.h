#pragma once

#include "CQELCrypto/qel_crypto.h"
#include "QELWire/SecretText.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string_view>

namespace qel {

// A typed password as the account takes it; the UTF-8 copy made on the way
// is wiped. The QString itself belongs to the text field and to Qt, out of
// this code's reach.
inline SecretText typedSecret(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    SecretText secret(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    if (!utf8.isEmpty()) qel_crypto_cleanse(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return secret;
}

}  // namespace qel
