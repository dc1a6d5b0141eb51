#pragma once

// What an outside party of the stand is made of: its operations, as rows of
// the one dispatch table, and its tables in the state database, made by its
// own migration steps. PARTIES.md shows how to add one.

#include "Frames.h"
#include "Link.h"
#include "StandState.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::stand {

class Hub;

// One request, as a handler gets it on the hub's strand.
struct Call {
    std::uint64_t id = 0;
    const std::string& op;
    const nlohmann::json& header;
    const std::optional<std::string>& body;
    // The connection that asked.
    const std::shared_ptr<Link>& from;
    Hub& hub;
};

// What the asking connection does after a request: write `bytes` (maybe
// none), then the frames `more` makes, then go on, stop answering, or end.
struct Answer {
    enum class After { next, silence, close };
    std::string bytes;
    // Further frames, made one at a time on the connection until it returns
    // nothing. When the next one would pass the write bound, it waits for the
    // writer to take what is queued, at most the frame deadline: a client
    // that reads nothing for that long is cut off, one that reads gets all.
    std::function<std::optional<std::string>()> more;
    After after = After::next;

    static Answer of(std::string frame) { return Answer{std::move(frame), nullptr, After::next}; }
};

using Handler = std::function<Answer(const Call&)>;

// The one table from an operation's name to its handler.
class Dispatch {
public:
    template <class P>
    using Row = std::pair<std::string_view, Answer (P::*)(const Call&)>;

    // Adds the rows of one party, `{"send", &Mail::send}`; an operation
    // another party already answers is a mistake in the build of the stand.
    template <class P>
    void add(P& party, std::initializer_list<Row<P>> rows) {
        for (const auto& [op, member] : rows) {
            add(std::string(op), [&party, member](const Call& call) { return (party.*member)(call); });
        }
    }
    void add(std::string op, Handler handler) {
        if (!handlers_.emplace(op, std::move(handler)).second) throw std::logic_error("operation " + op + " twice");
    }
    const Handler* find(std::string_view op) const {
        const auto found = handlers_.find(op);
        return found == handlers_.end() ? nullptr : &found->second;
    }
    std::vector<std::string> operations() const {
        std::vector<std::string> names;
        for (const auto& row : handlers_) names.push_back(row.first);
        return names;
    }

    // Sign-in: once a party asks for it, every operation not opened here is
    // refused with "auth" on a connection that has not signed in.
    void requireSignIn() { guarded_ = true; }
    void allowBeforeSignIn(std::string_view op) { open_.emplace(op); }
    bool needsSignIn(std::string_view op) const { return guarded_ && open_.find(op) == open_.end(); }

    // One step every request passes after the sign-in check and before its
    // handler (the scripted faults of the test mode): it answers in the
    // handler's place, possibly after running it, or gives nothing.
    using Filter = std::function<std::optional<Answer>(const Call&, const Handler&)>;
    void filter(Filter step) { filter_ = std::move(step); }
    const Filter& filter() const { return filter_; }

private:
    std::map<std::string, Handler, std::less<>> handlers_;
    std::set<std::string, std::less<>> open_;
    bool guarded_ = false;
    Filter filter_;
};

// One outside party: a name, its schema and its operations. Its handlers and
// any work it starts run on the hub's strand, so its own state needs no lock.
class Party {
public:
    virtual ~Party() = default;
    // Lowercase letters: its tables are named "<name>_…" and its migration
    // steps are recorded under it.
    virtual std::string name() const = 0;
    // Its schema, oldest step first; each runs once, in order.
    virtual std::vector<std::string> migrations() const { return {}; }
    // Registers its rows and keeps the handle of its own tables.
    virtual void attach(Dispatch& table, Tables tables) = 0;
};

}  // namespace qel::stand
