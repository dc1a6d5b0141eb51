/*
 * Turns exceptions caught by the account code into one ClassicAccountError, and that error into a
 * text for the user. The path runs through mapped(), which rethrows the pointer and sorts it by
 * type; a server refusal goes on to refusalCase(), which sorts by the refusal's string code.
 * requiresSignIn() and userMessage() both start from mapped(), so the decision to ask for a login
 * and the text shown rest on the same code. Nothing is stored between calls.
 */
#include "QELClassicAccount/ClassicAccountError.h"

#include "QELAccountHello/GreetingError.h"
#include "QELAccountKeys/DeviceKeyStore.h"
#include "QELAccountTLS/AccountTLSError.h"
#include "QELChannel/Frames.h"
#include "QELChatStore/ChatStoreError.h"
#include "QELWire/WireError.h"

#include <asio/error.hpp>

#include <filesystem>
#include <system_error>

namespace qel {

// The views cover whole string literals, so their data() ends in a null character. what() hands
// that pointer out as a C string, so a view cut from a longer string must not be returned here.
std::string_view ClassicAccountError::rawValue(Code code) noexcept {
    switch (code) {
    case Code::address: return "address";
    case Code::unsupported: return "unsupported";
    case Code::login: return "login";
    case Code::password: return "password";
    case Code::denied: return "denied";
    case Code::phraseOnly: return "phraseOnly";
    case Code::displaced: return "displaced";
    case Code::invalidReply: return "invalidReply";
    case Code::noVault: return "noVault";
    case Code::vaultChanged: return "vaultChanged";
    case Code::storage: return "storage";
    case Code::busy: return "busy";
    case Code::locked: return "locked";
    case Code::network: return "network";
    case Code::revokeUnconfirmed: return "revokeUnconfirmed";
    case Code::logoutPending: return "logoutPending";
    case Code::logoutUnrecorded: return "logoutUnrecorded";
    case Code::protectedDataUnavailable: return "protectedDataUnavailable";
    case Code::savedCredentialMissing: return "savedCredentialMissing";
    case Code::limit: return "limit";
    }
    // Reached only by a value outside the enumerators, since the switch returns for each named
    // case.
    return "invalidReply";
}

// The pointer refers to a literal with static storage, so it stays valid after the error object is
// gone, and nothing here allocates or throws.
const char* ClassicAccountError::what() const noexcept { return rawValue(code_).data(); }

std::string ClassicAccountError::message() const {
    switch (code_) {
    case Code::address: return "Не удалось подтвердить подлинность сервера QEL.";
    case Code::unsupported: return "Сервер требует другую версию протокола QEL.";
    case Code::login: return "Проверьте логин. Нужны от 3 до 20 латинских букв, цифр или знаков подчёркивания.";
    case Code::password: return "Введите пароль.";
    case Code::denied: return "Неверный логин или пароль.";
    case Code::phraseOnly: return "Сервер разрешает вход в эту учётную запись только по фразе восстановления.";
    case Code::displaced: return "Вход этого устройства больше не действует. Войдите снова.";
    case Code::invalidReply: return "Сервер прислал некорректный ответ.";
    case Code::noVault: return "Не удалось открыть сейф этой учётной записи.";
    case Code::vaultChanged: return "Версия сейфа расходится с сохранённой. Изменения остановлены.";
    case Code::storage: return "Не удалось открыть защищённые данные на устройстве.";
    case Code::busy: return "Дождитесь завершения текущей операции.";
    case Code::locked: return "QEL заблокирован.";
    case Code::network: return "Связь с сервером прервалась. Попробуйте ещё раз.";
    case Code::revokeUnconfirmed: return "Вы вышли на этом устройстве. Сервер не подтвердил отзыв входа.";
    case Code::logoutPending:
        return "QEL закрыт. Чтобы закончить выход на этом устройстве, разблокируйте устройство и откройте QEL снова.";
    case Code::logoutUnrecorded:
        return "Сеанс закрыт. Не удалось сохранить отметку выхода. Повторите выход до перезапуска QEL, иначе вход "
               "может восстановиться.";
    case Code::protectedDataUnavailable:
        return "Защищённые данные пока недоступны. Разблокируйте устройство и вернитесь в QEL.";
    case Code::savedCredentialMissing:
        return "На устройстве отсутствует ключ сохранённого входа. Введите логин и пароль этой учётной записи.";
    case Code::limit:
        // The delay is shown only from one second up: 30 gives "через 30 с.", while 0, a negative
        // value or a missing delay falls through to the general text below.
        if (retryAfter_ && *retryAfter_ >= 1) {
            return "Сервер просит повторить через " + std::to_string(*retryAfter_) + " с.";
        }
        return "Сервер временно ограничил вход. Попробуйте позже.";
    }
    // Keeps the text non-empty for a code outside the enumerators.
    return "Не удалось завершить операцию.";
}

namespace {

using Code = ClassicAccountError::Code;

// Translates the server's refusal code by exact, case-sensitive comparison. A string not listed
// here becomes invalidReply, so a new refusal code needs its own line before users see a fitting
// text.
ClassicAccountError refusalCase(const Refusal& refusal) {
    if (refusal.code == "denied") return ClassicAccountError(Code::denied);
    if (refusal.code == "phrase_only") return ClassicAccountError(Code::phraseOnly);
    if (refusal.code == "update" || refusal.code == "unsupported") return ClassicAccountError(Code::unsupported);
    // The one refusal that passes its delay on; the constructor drops a delay given with another
    // code.
    if (refusal.code == "limit") return ClassicAccountError(Code::limit, refusal.retryAfter);
    if (refusal.code == "stale") return ClassicAccountError(Code::vaultChanged);
    return ClassicAccountError(Code::invalidReply);
}

}  // namespace

// Sorts by the first handler that matches, so a derived exception type must be caught before its
// base. The final handler takes whatever is left, which is why callers can throw the result
// without a further check.
ClassicAccountError ClassicAccountError::mapped(std::exception_ptr error) {
    // Rethrowing a null exception_ptr is undefined behaviour, so an empty pointer is answered
    // before the try block.
    if (!error) return ClassicAccountError(Code::invalidReply);
    try {
        std::rethrow_exception(error);
    } catch (const ClassicAccountError& e) {
        // An error that is already in this vocabulary comes back unchanged, retry delay included.
        // Mapping twice therefore gives the same result as mapping once, and callers need not know
        // whether a lower step has mapped already.
        return e;
    } catch (const AccountTLSError& e) {
        switch (e.code()) {
        case AccountTLSError::Code::authentication:
        case AccountTLSError::Code::pinMismatch: return ClassicAccountError(Code::address);
        case AccountTLSError::Code::timeout:
        case AccountTLSError::Code::connection: return ClassicAccountError(Code::network);
        // Cancellation counts as locked, the same as an operation_aborted in the system_error
        // handler below.
        case AccountTLSError::Code::cancelled: return ClassicAccountError(Code::locked);
        case AccountTLSError::Code::busy: return ClassicAccountError(Code::busy);
        case AccountTLSError::Code::configuration:
        case AccountTLSError::Code::protocolFailure:
        case AccountTLSError::Code::backend: return ClassicAccountError(Code::unsupported);
        }
        return ClassicAccountError(Code::unsupported);
    } catch (const DeviceKeyStoreError& e) {
        // Only the unavailable key store asks the user to unlock the device and come back; its
        // other failures count as storage.
        if (e.code() == DeviceKeyStoreError::Code::unavailable) return ClassicAccountError(Code::protectedDataUnavailable);
        return ClassicAccountError(Code::storage);
    } catch (const ChatStoreError&) {
        return ClassicAccountError(Code::storage);
    } catch (const std::filesystem::filesystem_error&) {
        // filesystem_error derives from std::system_error, so this handler has to stay above that
        // one. Below it, a disk failure would be reported as invalidReply.
        return ClassicAccountError(Code::storage);
    } catch (const WireError&) {
        return ClassicAccountError(Code::invalidReply);
    } catch (const GreetingError&) {
        return ClassicAccountError(Code::invalidReply);
    } catch (const ChannelError& e) {
        switch (e.code()) {
        case ChannelError::Code::refused:
            // A refusal may arrive without details, so the optional is tested before it is read.
            return e.refusal() ? refusalCase(*e.refusal()) : ClassicAccountError(Code::invalidReply);
        case ChannelError::Code::timeout:
        case ChannelError::Code::closed: return ClassicAccountError(Code::network);
        case ChannelError::Code::protocol:
        case ChannelError::Code::tooLarge: return ClassicAccountError(Code::invalidReply);
        }
        return ClassicAccountError(Code::invalidReply);
    } catch (const std::system_error& e) {
        // A cancelled task ends its wait with operation_aborted.
        if (e.code() == asio::error::operation_aborted) return ClassicAccountError(Code::locked);
        return ClassicAccountError(Code::invalidReply);
    } catch (...) {
        return ClassicAccountError(Code::invalidReply);
    }
}

// Judges the mapped code, so a raw channel refusal "denied" gives true just like a ready
// ClassicAccountError. A null pointer maps to invalidReply and gives false. phraseOnly also gives
// false, because the server does not accept a password for such an account.
bool ClassicAccountError::requiresSignIn(std::exception_ptr error) {
    switch (mapped(std::move(error)).code()) {
    case Code::denied:
    case Code::displaced:
    case Code::savedCredentialMissing: return true;
    default: return false;
    }
}

std::string ClassicAccountError::userMessage(std::exception_ptr error) {
    std::string text = mapped(std::move(error)).message();
    return text.empty() ? "Не удалось завершить операцию." : text;
}

}  // namespace qel
