/*
 * Runs requests one after another on a strand and keeps track of which connection is signed in as
 * whom. handle moves a request onto the strand, where answer picks its row, checks the sign-in
 * rule and calls the filter and the handler. signIn and signOut keep byLogin_ and each link's
 * session slot in step and then run the watchers. push and signedIn read byLogin_, so they belong
 * on the strand as well.
 */
#include "Hub.h"

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <iostream>

namespace qel::stand {

Hub::Hub(asio::any_io_executor executor, StandState& state) : strand_(asio::make_strand(executor)), state_(state) {}

void Hub::join(Party& party) {
    const std::string name = party.name();
    if (name == "stand") throw std::logic_error("a party named stand");
    Tables tables = state_.tablesOf(name);
    // The steps run before attach, so a party is handed tables that are already in their present
    // form.
    state_.migrate(name, party.migrations());
    party.attach(table_, std::move(tables));
}

asio::awaitable<Answer> Hub::handle(std::shared_ptr<Link> from, RequestFrame request) {
    // The lambda owns the link and the request, so both last until the handler has finished on the
    // strand.
    auto work = [this, from = std::move(from), request = std::move(request)]() -> asio::awaitable<Answer> {
        co_return answer(from, request);
    };
    auto onStrand = asio::co_spawn(strand_, std::move(work), asio::use_awaitable);
    co_return co_await std::move(onStrand);
}

Answer Hub::answer(const std::shared_ptr<Link>& from, const RequestFrame& request) {
    const Dispatch* rows = &table_;
    const Handler* handler = nullptr;
    if (const auto own = byListener_.find(listenerOf(from.get())); own != byListener_.end()) {
        handler = own->second.find(request.op);
        // rows follows the table the handler came from, so the sign-in rule below is asked of that
        // same table.
        if (handler != nullptr) rows = &own->second;
    }
    if (handler == nullptr) handler = table_.find(request.op);
    if (handler == nullptr) return Answer::of(refusalFrame(request.id, "unknown_op"));
    if (!from->session() && rows->needsSignIn(request.op)) return Answer::of(refusalFrame(request.id, "auth"));
    const Call call{request.id, request.op, request.header, request.body, from, *this};
    try {
        if (const auto& filter = table_.filter()) {
            // An answer from the filter takes the handler's place; with none, the handler runs as
            // usual.
            if (auto scripted = filter(call, *handler)) return std::move(*scripted);
        }
        return (*handler)(call);
    } catch (const std::exception& e) {
        std::cerr << "qel-stand: " << request.op << " failed: " << e.what() << std::endl;
        // The client gets no frame for a failed handler, just the close; the exception does not
        // reach the strand.
        return Answer{std::string(), nullptr, Answer::After::close};
    }
}

void Hub::signIn(const std::shared_ptr<Link>& link, Session session) {
    // Leaving the old login first keeps a link under one login at a time. It comes before the open
    // test, so an ended link also loses its old session.
    signOut(link);
    if (!link->open()) return;
    // The login is read here, before the next line moves the session away.
    byLogin_[session.login].push_back(link);
    link->session_ = std::move(session);
    for (const auto& watcher : watchers_) watcher(link);
}

void Hub::signOut(const std::shared_ptr<Link>& link) {
    if (!link->session_) return;
    const auto found = byLogin_.find(link->session_->login);
    if (found != byLogin_.end()) {
        auto& links = found->second;
        links.erase(std::remove(links.begin(), links.end(), link), links.end());
        if (links.empty()) byLogin_.erase(found);
    }
    // The slot is emptied after its login has served as the key, and before the watchers, who tell
    // a sign-out by the empty slot.
    link->session_.reset();
    for (const auto& watcher : watchers_) watcher(link);
}

// The list is a copy, so a caller's loop is not disturbed when byLogin_ changes meanwhile.
std::vector<std::shared_ptr<Link>> Hub::signedIn(std::string_view login) const {
    const auto found = byLogin_.find(login);
    return found == byLogin_.end() ? std::vector<std::shared_ptr<Link>>{} : found->second;
}

std::size_t Hub::push(std::string_view login, const std::string& frame) {
    std::size_t sent = 0;
    for (const auto& link : signedIn(login)) {
        if (link->send(frame)) ++sent;
    }
    return sent;
}

void Hub::ended(std::shared_ptr<Link> link) {
    // The captured pointer keeps the link alive until its entry is erased, so no new link can take
    // the same address while the old port is still noted under it.
    asio::post(strand_, [this, link = std::move(link)] {
        signOut(link);
        listeners_.erase(link.get());
    });
}

}  // namespace qel::stand
