/*
 * Builds the user-facing texts for the developer correspondent and works out how far its key is
 * settled. stateNow turns the vault contact, the cached bundle row and the session's refusal flag
 * into one state, which heading, note and showsAvatar then translate for display. The functions
 * keep no state of their own, so a caller must compute the state again after the contact, the
 * cache or the flag changes.
 */
#include "QELClassicMessaging/Contacts/ClassicDeveloper.h"

namespace qel::ClassicDeveloper {

std::string mismatch(std::string_view login) {
    std::string text = "Ключи @";
    text += login;
    text += " не совпадают с ключом разработчика, вшитым в эту версию QEL. Либо программе нужно обновление, "
            "либо это не разработчик — писать и звонить нельзя, пока не обновитесь";
    return text;
}

std::string callRefused(std::string_view login) {
    std::string text = "Ключи @";
    text += login;
    text += " не совпадают с ключом разработчика — звонить нельзя";
    return text;
}

std::string heading(ClassicDeveloperState state, std::string_view login) {
    if (state == ClassicDeveloperState::yes) return "Разработчик QEL ✓";
    return "@" + std::string(login);
}

std::string_view note(ClassicDeveloperState state) noexcept {
    switch (state) {
    case ClassicDeveloperState::yes: return write;
    case ClassicDeveloperState::unknown: return checking;
    case ClassicDeveloperState::mismatch: return mismatchNote;
    }
    // Reached only for a value outside the enumeration; the neutral text claims neither a match
    // nor a mismatch.
    return checking;
}

bool showsAvatar(std::string_view peer, std::optional<ClassicDeveloperState> state, std::string_view login) noexcept {
    return peer == login && state == ClassicDeveloperState::yes;
}

// An empty owner gets no entry, and neither does the developer's own account, which would
// otherwise be offered a chat with itself.
bool shown(std::string_view owner, std::string_view login) noexcept { return !owner.empty() && owner != login; }

// Rethrowing is how the type held by an exception_ptr is found; a null pointer must be turned away
// first, since it cannot be rethrown.
bool refused(const std::exception_ptr& error) noexcept {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const TrustRules::Refusal& e) {
        return e.code() == TrustRules::Refusal::Code::developerMismatch;
    } catch (...) {
        return false;
    }
}

ClassicDeveloperState stateNow(const TrustRules::Contact& contact, const std::optional<CachedBundleRow>& cache,
                               bool developerRefused, const TrustRules::Developer& developer) {
    const bool pendingUnsettled = cache && cache->entry.pending.has_value();
    if (contact.fingerprint) {
        // A pinned key outside the accepted set decides at once, whatever the cache or the flag
        // say.
        if (!developer.fingerprints.contains(*contact.fingerprint)) return ClassicDeveloperState::mismatch;
        // An accepted, settled pin wins even over a set developerRefused. With a pending bundle or
        // a recorded conflict the same pin falls through, and the flag chooses between mismatch
        // and unknown.
        if (!pendingUnsettled && contact.conflict.empty()) return ClassicDeveloperState::yes;
    }
    return developerRefused ? ClassicDeveloperState::mismatch : ClassicDeveloperState::unknown;
}

}  // namespace qel::ClassicDeveloper
