/*
 * Turns each LanLinkError code into a Russian sentence for the user and a short English name, and
 * holds the rules for message text and identifiers. The two switches cover the same codes, so a
 * new code needs a case in both. LanText::valid relies on LanScalars for strict UTF-8 and adds the
 * length and white-space rules. freshID writes identifiers in the same lower-case form that
 * canonical produces, so a received identifier, once passed through canonical, can be compared
 * with a local one as a plain string.
 */
#include "QELClassicAccount/Lan/LanLinkError.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELClassicAccount/Lan/LanScalars.h"

#include <array>
#include <memory>

namespace qel {

// The switch has no default, which lets a compiler warn when an enumerator lacks a case; the empty
// text after it serves only a value outside the enumeration.
std::string_view LanLinkError::message(Code code) noexcept {
    switch (code) {
    case Code::address: return "Введите IPv4 другого устройства в этой же сети.";
    case Code::unreachable:
        return "Не удалось подключиться по локальной сети. Проверьте адрес, порт и приём на другом устройстве.";
    case Code::busy: return "Собеседник занят другим соединением. Попробуйте позже.";
    case Code::tls: return "Не удалось установить защищённое соединение с собеседником.";
    case Code::keyChanged:
        return "Постквантовый ключ устройства изменился: pin не совпадает. Соединение остановлено.";
    case Code::verification: return "Сверка отпечатков не подтверждена.";
    case Code::closed: return "Связь прервалась. Проверьте отметки доставки в истории.";
    case Code::protocolError:
        return "Собеседник прислал данные, которые QEL не понимает. Соединение остановлено.";
    case Code::store: return "Не удалось сохранить переписку на устройстве.";
    // The number repeats LanText::maxBytes, so the two have to change together.
    case Code::text: return "Сообщение пустое или длиннее 65 536 байт.";
    case Code::renewing: return "Идёт обновление ключей — отправьте через несколько секунд.";
    case Code::notSecure: return "Нет защищённого соединения.";
    case Code::transferActive: return "Передача уже активна; сначала завершите или отмените её.";
    case Code::transferGone: return "Передача недоступна или уже завершена.";
    case Code::fileName:
        return "Недопустимое имя файла Windows. Переименуйте файл (без <>:\"/\\|?*, точки или пробела в конце) и "
               "выберите снова.";
    case Code::fileKind: return "Нужен обычный файл размером не более 1 TiB.";
    case Code::fileSave: return "Не удалось сохранить файл на устройстве.";
    case Code::space:
        // 512 МБ stands for LanLink::spaceReserve, 536,870,912 bytes, or 512 * 1024 * 1024.
        return "Не хватает места на устройстве: после файла должно остаться не меньше 512 МБ. Файл отклонён.";
    }
    return "";
}

// The names are string literals, so the pointer stays valid after the exception object is gone.
const char* LanLinkError::what() const noexcept {
    switch (code_) {
    case Code::address: return "address";
    case Code::unreachable: return "unreachable";
    case Code::busy: return "busy";
    case Code::tls: return "tls";
    case Code::keyChanged: return "keyChanged";
    case Code::verification: return "verification";
    case Code::closed: return "closed";
    case Code::protocolError: return "protocolError";
    case Code::store: return "store";
    case Code::text: return "text";
    case Code::renewing: return "renewing";
    case Code::notSecure: return "notSecure";
    case Code::transferActive: return "transferActive";
    case Code::transferGone: return "transferGone";
    case Code::fileName: return "fileName";
    case Code::fileKind: return "fileKind";
    case Code::fileSave: return "fileSave";
    case Code::space: return "space";
    }
    return "unknown";
}

namespace LanText {

namespace {

// Zero-width characters such as U+200B are not in the set, so a text made only of them still
// counts as having content.
bool whiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20) || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool valid(std::string_view text) {
    // The limit counts bytes, not characters, and is tested first, so decode handles at most 65536
    // bytes.
    if (text.empty() || text.size() > maxBytes) return false;
    const auto scalars = LanScalars::decode(text);
    if (!scalars) return false;
    for (const char32_t c : *scalars) {
        if (!whiteSpace(c)) return true;
    }
    return false;
}

std::optional<std::string> canonical(std::string_view text) {
    // 32 hex digits and 4 hyphens make 36. The version and variant digits are not checked, so
    // other kinds of UUID pass too.
    if (text.size() != 36) return std::nullopt;
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (out[i] != '-') return std::nullopt;
            continue;
        }
        if (hexValue(out[i]) < 0) return std::nullopt;
        if (out[i] >= 'A' && out[i] <= 'F') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    }
    return out;
}

std::string freshID() {
    std::array<std::uint8_t, 16> bytes{};
    std::unique_ptr<qel_crypto_ctx, decltype(&qel_crypto_destroy)> ctx(qel_crypto_create(), &qel_crypto_destroy);
    // A missing context and a failed random call both end here, so no identifier is built from the
    // zero-filled array.
    if (!ctx || qel_crypto_random(ctx.get(), bytes.data(), bytes.size()) != 1) throw std::bad_alloc();
    // The high four bits become the version, 4, and the top two bits of byte 8 the variant: 0xff
    // turns into 0x4f here and into 0xbf below.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 land at text positions 8, 13, 18 and 23, the ones
        // canonical tests.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0f]);
    }
    return out;
}

}  // namespace LanText

namespace LanAcceptCopy {

std::string listening(std::uint16_t port) {
    return "Приём включён на порту " + std::to_string(port) +
           " по IPv4. На другом ПК введите IPv4 этого устройства.";
}

}  // namespace LanAcceptCopy

}  // namespace qel
