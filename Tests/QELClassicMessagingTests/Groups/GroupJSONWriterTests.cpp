/*
 * Builds JSON values in code, writes them in each form and compares the text byte for byte. Small
 * builders feed two tables: one pairs a value with its expected text in four forms, the other
 * holds texts that must survive parsing and writing unchanged. Further tests try the three
 * switches of a form in every combination, feed the same keys in every stored order, and check
 * that writing appends to a string the caller already holds. The tests share no mutable state, so
 * they can run in any order.
 */
#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace qel {
namespace {

using namespace std::string_literals;

// Values are built here by code, so the writer is tested apart from the reader.
struct Obj {
    // Members stay in the order they were added and a repeated key is not merged, which the
    // unsorted forms and the equal-key case depend on.
    GroupJSON::Fields fields;
    // Callable on temporaries only. It returns a reference to that same temporary, so a chain must
    // be turned into a GroupJSON before its full expression ends.
    Obj&& add(std::string key, GroupJSON value) && {
        fields.push_back({std::move(key), std::move(value)});
        return std::move(*this);
    }
    // Implicit, so an Obj chain can be passed straight to add() as a nested value. It moves the
    // fields out, hence the rvalue qualifier.
    operator GroupJSON() && { return GroupJSON::object(std::move(fields)); }
};

template <class... Values>
GroupJSON arr(Values&&... values) {
    // The comma fold below runs left to right, so the items keep the order of the arguments.
    GroupJSON::Items items;
    (items.push_back(std::forward<Values>(values)), ...);
    return GroupJSON::array(std::move(items));
}

// Takes text instead of a C++ number so that the spelling itself can be tested: "1.50" must come
// out as 1.50, not 1.5.
GroupJSON num(const char* text) { return GroupJSON::number(text); }
GroupJSON str(std::string text) { return GroupJSON::string(std::move(text)); }

struct WriteCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table can't capture anything. Each call
    // builds a fresh value.
    GroupJSON (*make)();
    // The texts in the four forms in use.
    std::string payload;  // unsorted, ", " and ": ", raw
    std::string vault;    // unsorted, compact, raw
    std::string roster;   // sorted, compact, raw
    // Delete (0x7F) is escaped here too, though the other forms leave it raw. A scalar above
    // U+FFFF becomes a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper ten bits give
    // d83d and lower ten de00.
    std::string charter;  // sorted, compact, ASCII only
};

// The object lambdas wrap their chain in GroupJSON(...) because the deduced return type would
// otherwise be Obj, which does not fit the function pointer. In "Controls" the s suffix keeps the
// embedded zero byte, which would end a plain C string. "IllFormedBytes" splits its literals so
// that the b is not read as another hex digit; its single bad byte 0xFF comes out as one U+FFFD,
// the bytes EF BF BD.
const WriteCase writeCases[] = {
    {"MembersAndArray",
     [] { return GroupJSON(Obj().add("b", num("1")).add("a", arr(GroupJSON::boolean(true), GroupJSON::null()))); },
     R"({"b": 1, "a": [true, null]})", R"({"b":1,"a":[true,null]})", R"({"a":[true,null],"b":1})",
     R"({"a":[true,null],"b":1})"},
    {"KeyOrderByScalars",
     [] {
         // Sorted order is "", B (0x42), a (0x61), ab, é (U+00E9): a prefix precedes the longer
         // key, and capitals precede small letters.
         return GroupJSON(Obj()
                              .add("\xC3\xA9", num("1"))
                              .add("ab", num("2"))
                              .add("", num("3"))
                              .add("a", num("4"))
                              .add("B", num("5")));
     },
     "{\"\xC3\xA9\": 1, \"ab\": 2, \"\": 3, \"a\": 4, \"B\": 5}", "{\"\xC3\xA9\":1,\"ab\":2,\"\":3,\"a\":4,\"B\":5}",
     "{\"\":3,\"B\":5,\"a\":4,\"ab\":2,\"\xC3\xA9\":1}", R"({"":3,"B":5,"a":4,"ab":2,"\u00e9":1})"},
    {"NestedSorting",
     [] {
         // Sorting reaches objects at every depth, including those inside arrays, while array
         // items themselves stay in place.
         return GroupJSON(Obj()
                              .add("z", Obj().add("b", num("1")).add("a", num("2")))
                              .add("y", arr(GroupJSON(Obj().add("d", num("1")).add("c", num("2"))))));
     },
     R"({"z": {"b": 1, "a": 2}, "y": [{"d": 1, "c": 2}]})", R"({"z":{"b":1,"a":2},"y":[{"d":1,"c":2}]})",
     R"({"y":[{"c":2,"d":1}],"z":{"a":2,"b":1}})", R"({"y":[{"c":2,"d":1}],"z":{"a":2,"b":1}})"},
    {"EqualKeysKeepTheirOrder",
     [] { return GroupJSON(Obj().add("k", num("1")).add("a", num("0")).add("k", num("2"))); },
     R"({"k": 1, "a": 0, "k": 2})", R"({"k":1,"a":0,"k":2})", R"({"a":0,"k":1,"k":2})", R"({"a":0,"k":1,"k":2})"},
    {"NumbersAsHeld", [] { return arr(num("1E+2"), num("-0"), num("NaN"), num("-Infinity"), num("1.50")); },
     "[1E+2, -0, NaN, -Infinity, 1.50]", "[1E+2,-0,NaN,-Infinity,1.50]", "[1E+2,-0,NaN,-Infinity,1.50]",
     "[1E+2,-0,NaN,-Infinity,1.50]"},
    {"TabQuoteSolidus", [] { return str("\t\"/"); }, R"("\t\"/")", R"("\t\"/")", R"("\t\"/")", R"("\t\"/")"},
    {"Controls", [] { return str("\x01\x1b\0\b\f\n\r\\"s); }, R"("\u0001\u001b\u0000\b\f\n\r\\")",
     R"("\u0001\u001b\u0000\b\f\n\r\\")", R"("\u0001\u001b\u0000\b\f\n\r\\")", R"("\u0001\u001b\u0000\b\f\n\r\\")"},
    {"Delete", [] { return str("\x7F"); }, "\"\x7F\"", "\"\x7F\"", "\"\x7F\"", R"("\u007f")"},
    {"Cyrillic", [] { return str("Группа"); }, "\"Группа\"", "\"Группа\"", "\"Группа\"",
     R"("\u0413\u0440\u0443\u043f\u043f\u0430")"},
    {"OutsideBasicPlane", [] { return str("\xF0\x9F\x98\x80"); }, "\"\xF0\x9F\x98\x80\"", "\"\xF0\x9F\x98\x80\"",
     "\"\xF0\x9F\x98\x80\"", R"("\ud83d\ude00")"},
    {"EscapedKey", [] { return GroupJSON(Obj().add("\xC3\xA9\n", GroupJSON::boolean(false))); },
     "{\"\xC3\xA9\\n\": false}", "{\"\xC3\xA9\\n\":false}", "{\"\xC3\xA9\\n\":false}", R"({"\u00e9\n":false})"},
    {"EmptyContainers", [] { return GroupJSON(Obj().add("o", GroupJSON::object()).add("a", GroupJSON::array())); },
     R"({"o": {}, "a": []})", R"({"o":{},"a":[]})", R"({"a":[],"o":{}})", R"({"a":[],"o":{}})"},
    {"EmptyObject", [] { return GroupJSON::object(); }, "{}", "{}", "{}", "{}"},
    {"EmptyArray", [] { return GroupJSON::array(); }, "[]", "[]", "[]", "[]"},
    {"TopString", [] { return str("x y"); }, R"("x y")", R"("x y")", R"("x y")", R"("x y")"},
    {"TopNumber", [] { return GroupJSON::integer(-5); }, "-5", "-5", "-5", "-5"},
    {"TopBool", [] { return GroupJSON::boolean(true); }, "true", "true", "true", "true"},
    {"TopNull", [] { return GroupJSON::null(); }, "null", "null", "null", "null"},
    // Not a value the reader gives: a string built from bytes that are not UTF-8.
    {"IllFormedBytes", [] { return str("a\xFF" "b"); }, "\"a\xEF\xBF\xBD" "b\"", "\"a\xEF\xBF\xBD" "b\"",
     "\"a\xEF\xBF\xBD" "b\"", R"("a\ufffdb")"},
};

TEST(GroupJSONWriter, FormsInUse) {
    for (const WriteCase& c : writeCases) {
        SCOPED_TRACE(c.name);
        const GroupJSON value = c.make();
        EXPECT_EQ(value.text(GroupJSON::payloadForm), c.payload);
        EXPECT_EQ(value.text(GroupJSON::vaultForm), c.vault);
        EXPECT_EQ(value.text(GroupJSON::rosterForm), c.roster);
        EXPECT_EQ(value.text(GroupJSON::charterForm), c.charter);
        // Sorting wrote a sorted copy: the value keeps its order.
        EXPECT_EQ(value.text(GroupJSON::payloadForm), c.payload);
        // What is written reads back.
        for (const GroupJSON::Form form :
             {GroupJSON::payloadForm, GroupJSON::vaultForm, GroupJSON::rosterForm, GroupJSON::charterForm}) {
            // Checks acceptance only, not equality. The reader must therefore take NaN, -Infinity
            // and the repeated key "k" from the table.
            EXPECT_NO_THROW(GroupJSON::parse(value.text(form)));
        }
    }
}

TEST(GroupJSONWriter, SwitchesAreIndependent) {
    const GroupJSON value = Obj().add("b", str("\xC3\xA9")).add("a", arr(num("1"), num("2")));
    struct Combination {
        // The braces below set sorted, compact and ASCII only, in that order.
        GroupJSON::Form form;
        const char* text;
    };
    const Combination combinations[] = {
        {{false, false, false}, "{\"b\": \"\xC3\xA9\", \"a\": [1, 2]}"},
        {{false, false, true}, R"({"b": "\u00e9", "a": [1, 2]})"},
        {{false, true, false}, "{\"b\":\"\xC3\xA9\",\"a\":[1,2]}"},
        {{false, true, true}, R"({"b":"\u00e9","a":[1,2]})"},
        {{true, false, false}, "{\"a\": [1, 2], \"b\": \"\xC3\xA9\"}"},
        {{true, false, true}, R"({"a": [1, 2], "b": "\u00e9"})"},
        {{true, true, false}, "{\"a\":[1,2],\"b\":\"\xC3\xA9\"}"},
        {{true, true, true}, R"({"a":[1,2],"b":"\u00e9"})"},
    };
    for (const Combination& c : combinations) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(value.text(c.form), c.text);
    }
}

TEST(GroupJSONWriter, KeyOrderIgnoresStoredOrder) {
    std::array<const char*, 5> keys = {"", "B", "a", "ab", "\xC3\xA9"};
    // Compares contents, since comparing the bare pointers would order by address. Starting from
    // the sorted order matters: next_permutation returns false once it wraps round to it, so any
    // other start would skip permutations.
    std::sort(keys.begin(), keys.end(), [](const char* a, const char* b) { return std::string_view(a) < b; });
    int orders = 0;
    do {
        // Built anew on each pass, because the fields are moved into the value below.
        GroupJSON::Fields fields;
        for (const char* key : keys) fields.push_back({key, GroupJSON::integer(0)});
        const GroupJSON value = GroupJSON::object(std::move(fields));
        EXPECT_EQ(value.text(GroupJSON::rosterForm), "{\"\":0,\"B\":0,\"a\":0,\"ab\":0,\"\xC3\xA9\":0}");
        ++orders;
    } while (std::next_permutation(keys.begin(), keys.end(),
                                   [](const char* a, const char* b) { return std::string_view(a) < b; }));
    // Five distinct keys have 5! = 120 orders; a smaller count would mean that the loop ended
    // early.
    EXPECT_EQ(orders, 120);
}

TEST(GroupJSONWriter, AppendsToTheCallersText) {
    std::string text = "prefix:";
    // The text already in the string must stay in front of what is written.
    GroupJSON::write(arr(num("1"), str("a")), text, GroupJSON::vaultForm);
    EXPECT_EQ(text, R"(prefix:[1,"a"])");
    std::string quoted = ">";
    // The last argument asks for ASCII only. The solidus stays unescaped even then.
    GroupJSON::quote("\xC3\xA9/", quoted, true);
    EXPECT_EQ(quoted, R"(>"\u00e9/")");
    const GroupJSON value = Obj().add("k", str("Группа"));
    const std::string compact = value.text(GroupJSON::vaultForm);
    // The byte version must hold exactly the bytes of the string version in the same form.
    EXPECT_EQ(value.textData(GroupJSON::vaultForm), Bytes(compact.begin(), compact.end()));
}

// A text already in a form reads and writes back to the same bytes.
struct RoundTrip {
    const char* name;
    GroupJSON::Form form;
    // Both the input and the expected output, so it must already follow its form exactly: sorted
    // keys at every level for the roster and charter forms, and the right spacing and escapes.
    std::string text;
};

const RoundTrip roundTrips[] = {
    {"Vault", GroupJSON::vaultForm,
     "{\"v\":1,\"groups\":{\"0123456789abcdef0123456789abcdef\":{\"title\":\"Группа «Дом»\",\"epochs\":{\"12\":"
     "\"c2VjcmV0\"},\"n\":-0,\"f\":1.50,\"e\":1E+2,\"members\":[{\"login\":\"anna\",\"own\":null},{\"login\":"
     "\"boris\",\"own\":[]}],\"esc\":\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\x7F\"}},\"z\":[NaN,Infinity,-Infinity]}"},
    {"Payload", GroupJSON::payloadForm,
     "{\"k\": \"text\", \"body\": \"Привет \xF0\x9F\x98\x80\", \"re\": {\"id\": \"ab\", \"n\": [1, 2.5e-3, true, "
     "null]}, \"pad\": \"    \"}"},
    {"Roster", GroupJSON::rosterForm, "{\"a\":[{\"b\":1,\"c\":\"\xC3\xA9\"}],\"b\":{\"\":0,\"B\":1,\"a\":2},\"n\":-0}"},
    {"Charter", GroupJSON::charterForm, R"({"name":"\u0413\u0440","x":"\ud83d\ude00\u007f","y":[1E+2,NaN,{}]})"},
};

TEST(GroupJSONWriter, RoundTripsByteForByte) {
    for (const RoundTrip& c : roundTrips) {
        SCOPED_TRACE(c.name);
        // Passes only if parsing keeps number spellings such as -0, 1.50 and 1E+2, and member
        // order where the form does not sort.
        EXPECT_EQ(GroupJSON::parse(c.text).text(c.form), c.text);
    }
}

}  // namespace
}  // namespace qel
