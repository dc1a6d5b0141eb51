/*
 * Turns the desk's errors and numbers into user texts, and orders chat partners by their last
 * activity. An error is thrown again to find its type; those with a text of their own keep it,
 * cloud errors are mapped by code, and the rest share one general text. Nothing is stored between
 * calls.
 */
#include "QELChatUI/Horizon/HorizonTexts.h"

#include "QELChatUI/Attachments/ChatMediaError.h"
#include "QELChatUI/Horizon/HorizonRefusal.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"
#include "QELClassicMessaging/Files/ClassicFileLimits.h"
#include "QELPrivateCloud/Proof/CloudProofEvidence.h"
#include "QELPrivateCloud/Requests/CloudR1Values.h"

#include <algorithm>
#include <numeric>

namespace qel {

namespace {

// A negative count is shown as zero bytes.
QString bytes(std::int64_t count) { return QString::fromStdString(ClassicFileLimits::shown(std::max<std::int64_t>(count, 0))); }

const QString generic = QStringLiteral("Не получилось. Проверьте связь и попробуйте ещё раз.");

}  // namespace

QString HorizonTexts::problem(std::exception_ptr error, std::optional<std::int64_t> maxObject) {
    // Rethrowing a null pointer is undefined, so it gets the general text first.
    if (!error) return generic;
    try {
        std::rethrow_exception(error);
    } catch (const CloudR1Error& e) {
        switch (e.code()) {
        case CloudR1Error::Code::unavailable: return QStringLiteral("Облако недоступно для этого сеанса.");
        case CloudR1Error::Code::readOnly: return QStringLiteral("Сейчас облако только для чтения.");
        case CloudR1Error::Code::wrongCode: return QStringLiteral("Этот код не подходит к вашему облаку.");
        case CloudR1Error::Code::changed: return QStringLiteral("В облаке что-то изменилось. Нажмите «Обновить».");
        case CloudR1Error::Code::tooLarge:
            // Without a known policy the limit named is largestObject, 8,388,608 bytes.
            return QStringLiteral("Не помещается: одна вещь в облаке — не больше ") +
                   bytes(maxObject.value_or(largestObject)) + QStringLiteral(".");
        case CloudR1Error::Code::invalidReply:
        case CloudR1Error::Code::empty: return generic;
        }
        return generic;
    } catch (const HorizonRefusal& e) {
        return QString::fromStdString(e.text());
    } catch (const ClassicAccountError& e) {
        return QString::fromStdString(e.message());
    } catch (const CloudProofError& e) {
        // The size goes along with the pointer, so the line need not end in a null character.
        return QString::fromUtf8(e.line().data(), static_cast<qsizetype>(e.line().size()));
    } catch (const ChatMediaError& e) {
        return QString::fromStdString(e.text());
    } catch (const ClassicAttachmentError& e) {
        // A file of the chats that cannot be read or written says why.
        return QString::fromStdString(e.text());
    } catch (...) {
        // Keeps an unknown type from leaving the function, so callers get a text for whatever was
        // thrown.
        return generic;
    }
}

std::optional<QString> HorizonTexts::room(std::optional<std::int64_t> free, std::optional<std::int64_t> quota) {
    if (!free || !quota) return std::nullopt;
    // Wide enough that no pair of 64-bit values overflows the difference.
    const std::int64_t used = *free > *quota ? 0 : *quota - *free;
    return bytes(used) + QStringLiteral(" из ") + bytes(*quota);
}

std::vector<std::string> HorizonTexts::peers(const std::vector<ChatSummary>& chats) {
    // Positions are sorted instead of the summaries, which stay untouched: times 5, 9, 5 give the
    // order 1, 0, 2. The comparison must stay strict, since the sort requires that equal times
    // compare false both ways.
    std::vector<std::size_t> order(chats.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return chats[a].lastAt > chats[b].lastAt; });
    std::vector<std::string> out;
    out.reserve(order.size());
    for (const auto i : order) out.push_back(chats[i].peer);
    return out;
}

}  // namespace qel
