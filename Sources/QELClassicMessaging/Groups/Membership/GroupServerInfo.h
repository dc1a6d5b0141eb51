#pragma once

#include "QELChannel/Frames.h"
#include "QELClassicMessaging/Groups/Documents/GroupReceiving.h"

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qel {

// The server's view of a group from "group_info": its owner, its epoch and
// the members it lists as invited or joined, by login.
struct GroupServerInfo {
    std::string owner;
    std::int64_t epoch = 0;
    std::map<std::string, GroupPlace> members;

    friend bool operator==(const GroupServerInfo&, const GroupServerInfo&) = default;
};

// What asking for a group's view gave: the view, a refusal code ("invalid"
// for a reply that does not read), or no answer at all.
struct GroupInfoAnswer {
    struct Refused {
        std::string code;
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    struct Unreachable {
        friend bool operator==(const Unreachable&, const Unreachable&) = default;
    };
    std::variant<GroupServerInfo, Refused, Unreachable> value;

    const GroupServerInfo* info() const noexcept { return std::get_if<GroupServerInfo>(&value); }
    const Refused* refused() const noexcept { return std::get_if<Refused>(&value); }
    bool unreachable() const noexcept { return std::holds_alternative<Unreachable>(value); }

    friend bool operator==(const GroupInfoAnswer&, const GroupInfoAnswer&) = default;
};

// A group request the server refused, with its code.
class GroupServerRefused : public std::exception {
public:
    explicit GroupServerRefused(std::string code) : code_(std::move(code)) {}
    const std::string& code() const noexcept { return code_; }
    const char* what() const noexcept override { return code_.c_str(); }

private:
    std::string code_;
};

// A group question that cannot be settled now: the letter that raised it is
// left on the server and comes again.
class GroupNotNow : public std::exception {
public:
    const char* what() const noexcept override { return "not now"; }
};

namespace GroupInfoReply {

inline constexpr std::int64_t bodyLimit = 4'194'304;
inline constexpr int depthLimit = 64;

// Reads a "group_info" reply: the string "owner", the integer "epoch" (an
// optional "-" and digits, within 64 bits) and a body {"members": [...]}
// whose every element is a non-empty object with "login" (a string),
// "role" and "state". Only the states "invited" and "member" are kept; a
// role that is not a string is none; a later entry of a login replaces the
// earlier one. Nothing when any rule is broken.
std::optional<GroupServerInfo> read(const Reply& reply);

}  // namespace GroupInfoReply

// The refusal codes that mean the server could not be reached now.
bool groupCodeTransient(const std::string& code) noexcept;

}  // namespace qel
