#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// The errors of the LAN link, its transfer, its file layer and its TCP
// stream. Each case carries the text shown to the user.
class LanLinkError : public std::exception {
public:
    enum class Code {
        address,
        unreachable,
        busy,
        tls,
        keyChanged,
        verification,
        closed,
        protocolError,
        store,
        text,
        renewing,
        notSecure,
        transferActive,
        transferGone,
        fileName,
        fileKind,
        fileSave,
        space,
    };

    explicit LanLinkError(Code code) noexcept : code_(code) {}

    Code code() const noexcept { return code_; }
    // The Russian text for the user.
    std::string_view message() const noexcept { return message(code_); }
    static std::string_view message(Code code) noexcept;
    // The case's name ("keyChanged").
    const char* what() const noexcept override;

    friend bool operator==(const LanLinkError& a, const LanLinkError& b) noexcept { return a.code_ == b.code_; }

private:
    Code code_;
};

// The message-text rule and the form of identifiers.
namespace LanText {

inline constexpr std::size_t maxBytes = 65536;

// 1...65536 bytes of valid UTF-8 with at least one scalar that is not white
// space. The text is never trimmed or normalised.
bool valid(std::string_view text);
// A UUID in either case (8-4-4-4-12 hex digits), written back in lower
// case; none for anything else.
std::optional<std::string> canonical(std::string_view text);
// A fresh random UUID (version 4) in lower case.
std::string freshID();

}  // namespace LanText

// Texts of the reception.
namespace LanAcceptCopy {
inline constexpr std::string_view busy = "Отклонено ещё одно подключение: сессия уже занята.";
inline constexpr std::string_view failed =
    "Не удалось включить приём подключений на порту 45821. Попробуйте ещё раз позже.";
std::string listening(std::uint16_t port);
}  // namespace LanAcceptCopy

// Texts of the file transfer.
namespace LanFileCopy {
inline constexpr std::string_view busyIncoming = "Предложение файла отклонено: другая передача ещё активна.";
inline constexpr std::string_view readFailed =
    "Передача файла: не удалось прочитать файл или его размер изменился.";
inline constexpr std::string_view saveFailed = "Не удалось сохранить файл на устройстве. Передача отменена.";
}  // namespace LanFileCopy

}  // namespace qel
