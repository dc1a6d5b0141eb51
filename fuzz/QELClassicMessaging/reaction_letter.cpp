// A received direct reaction letter through its reader, read by "bob" from
// "alice". Properties: only the reader's refusal escapes; an accepted letter
// names a 32-digit message, one of the two sides as author, at most three
// pairwise different elements of the set and no more items than three in
// all; the writer's text for what was read reads back the same, with
// nothing dropped.
#include "../QELWire/FuzzCheck.h"
#include "QELClassicMessaging/Actions/Reactions/ClassicReactionRules.h"
#include "QELClassicMessaging/Actions/Reactions/ReactionForms.h"
#include "QELClassicMessaging/Actions/Reactions/ReactionSet.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qel::ReactionLetter read;
    try {
        read = qel::ReactionForms::letter(qel::ByteView(data, size), "bob", "alice");
    } catch (const qel::ReactionRefusal&) {
        return 0;
    }
    QEL_FUZZ_CHECK(!read.to.has_value());
    QEL_FUZZ_CHECK(read.re.size() == 32 && std::all_of(read.re.begin(), read.re.end(), [](char c) {
                       return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                   }));
    QEL_FUZZ_CHECK(read.a && (*read.a == "bob" || *read.a == "alice"));
    QEL_FUZZ_CHECK(read.e.size() + read.dropped.size() <= qel::ReactionForms::perAuthor);
    for (std::size_t k = 0; k < read.e.size(); ++k) {
        QEL_FUZZ_CHECK(qel::ReactionSet::contains(read.e[k]));
        QEL_FUZZ_CHECK(std::count(read.e.begin(), read.e.end(), read.e[k]) == 1);
    }
    for (const qel::ReactionScalars& d : read.dropped)
        QEL_FUZZ_CHECK(!(d.size() == 1 && qel::ReactionSet::contains(d.front())));

    const qel::Bytes written = qel::ClassicReactionRules::letter(read.re, *read.a, read.e);
    const qel::ReactionLetter back = qel::ReactionForms::letter(written, "bob", "alice");
    QEL_FUZZ_CHECK(back.re == read.re && back.a == read.a && back.e == read.e && back.dropped.empty());
    return 0;
}
