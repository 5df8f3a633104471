/*
 * GoogleTest cases that pin down CJsonObject's observable behaviour: how the first Add picks an
 * object or array root, how C++ value types map to JSON nodes and text, and which typed Get calls
 * accept or refuse a node. They also cover case-insensitive key lookup, duplicate keys and the
 * exact error texts. Most of the cases exercise the references returned by operator[]. These views
 * are cached per exact key, edit the owner's tree, and go empty, rather than dangling, when the
 * node they showed is replaced or deleted. Each test builds its own objects.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "formats/json/CJsonObject.h"

namespace {

TEST(JsonObject, BuildsARootOnFirstAdd) {
    CJsonObject object;
    EXPECT_TRUE(object.IsEmpty());
    EXPECT_EQ(object.ToString(), "");
    // A keyed Add on an empty object makes the root a JSON object.
    EXPECT_TRUE(object.Add("a", 1));
    EXPECT_FALSE(object.IsEmpty());
    EXPECT_EQ(object.ToString(), "{\"a\":1}");
    EXPECT_EQ(object.ToFormattedString(), "{\n\t\"a\":\t1\n}");

    CJsonObject array;
    // An unkeyed Add makes the root an array instead.
    EXPECT_TRUE(array.Add(std::string("x")));
    // AddAsFirst prepends, so the order becomes 2.5, "x", true, and the double prints with six
    // decimals.
    EXPECT_TRUE(array.AddAsFirst(2.5));
    EXPECT_TRUE(array.Add(true, true));
    EXPECT_TRUE(array.IsArray());
    EXPECT_EQ(array.ToString(), "[2.500000,\"x\",true]");
    EXPECT_EQ(array.GetArraySize(), 3);
}

TEST(JsonObject, ValueTypesBecomeTheirNodes) {
    CJsonObject object;
    object.Add("i32", std::int32_t{-1});
    object.Add("u32", std::uint32_t{4294967295u});
    object.Add("i64", std::int64_t{INT64_MIN});
    object.Add("u64", std::uint64_t{UINT64_MAX});
    object.Add("f", 0.5f);
    // The float prints as 0.500000, but the integral double 3.0 prints as plain "3" in the
    // expected text.
    object.Add("d", 3.0);
    object.Add("b", false, false);
    object.Add("s", "text");  // a string member, not a boolean element
    object.Add("o", CJsonObject("{\"k\":[1]}"));
    EXPECT_EQ(object.ToString(),
              "{\"i32\":-1,\"u32\":4294967295,\"i64\":-9223372036854775808,\"u64\":18446744073709551615,"
              "\"f\":0.500000,\"d\":3,\"b\":false,\"s\":\"text\",\"o\":{\"k\":[1]}}");
    std::uint32_t u32 = 0;
    // The -1 stored under "i32" is read into a uint32_t as 4294967295, the two's-complement wrap
    // of -1.
    EXPECT_TRUE(object.Get("i32", u32));
    EXPECT_EQ(u32, 4294967295u);
    EXPECT_TRUE(object.Get("u32", u32));
    EXPECT_EQ(u32, 4294967295u);
    std::int64_t i64 = 0;
    EXPECT_TRUE(object.Get("i64", i64));
    EXPECT_EQ(i64, INT64_MIN);
}

// Each row lists which typed Get calls succeed for a key. Acceptance follows the node's kind, not
// its value: 5.0 is refused as an int and "5" as a number.
TEST(JsonObject, GetAcceptsOnlyTheExactKind) {
    CJsonObject object(
        "{\"int\":5,\"double\":5.0,\"half\":2.5,\"text\":\"5\",\"yes\":true,\"none\":null,"
        "\"list\":[1],\"big\":9007199254740993}");
    ASSERT_FALSE(object.IsEmpty());
    struct Row {
        const char* key;
        bool asInt, asInt64, asDouble, asFloat, asBool, asString;
    } rows[] = {
        {"int", true, true, false, false, false, false},    {"double", false, false, true, true, false, false},
        {"half", false, false, true, true, false, false},   {"text", false, false, false, false, false, true},
        {"yes", false, false, false, false, true, false},   {"none", false, false, false, false, false, false},
        {"list", false, false, false, false, false, false}, {"missing", false, false, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        std::int32_t i = -7;
        std::int64_t l = -7;
        double d = -7;
        float f = -7;
        bool b = false;
        std::string s = "untouched";
        // An integer node is readable as int32 and int64 but is refused as double or float.
        EXPECT_EQ(object.Get(row.key, i), row.asInt);
        EXPECT_EQ(object.Get(row.key, l), row.asInt64);
        EXPECT_EQ(object.Get(row.key, d), row.asDouble);
        EXPECT_EQ(object.Get(row.key, f), row.asFloat);
        EXPECT_EQ(object.Get(row.key, b), row.asBool);
        EXPECT_EQ(object.Get(row.key, s), row.asString);
        // Only the int and string outputs are checked to stay untouched after a refused read.
        if (!row.asInt) {
            EXPECT_EQ(i, -7);  // a refused read leaves the value alone
        }
        if (!row.asString) {
            EXPECT_EQ(s, "untouched");
        }
    }
    double five = 0;
    EXPECT_TRUE(object.Get("double", five));
    EXPECT_EQ(five, 5.0);
    std::uint64_t big = 0;
    // 9007199254740993 is 2^53+1, which a double cannot hold, yet the uint64 read returns it
    // exactly.
    EXPECT_TRUE(object.Get("big", big));
    EXPECT_EQ(big, 9007199254740993ull);
}

// operator() with a key returns a member's value as text. Doubles use six decimals, or exponent
// form for 1e10 and 1e-7. Integers past 32 bits stay exact. Strings lose their quotes, while null,
// objects and missing keys give "".
TEST(JsonObject, ValueTextOfEachKind) {
    CJsonObject object(
        "{\"half\":2.5,\"large\":1e10,\"tiny\":1e-7,\"neg\":-1,\"wide\":4294967296,"
        "\"wideneg\":-3000000000,\"yes\":true,\"no\":false,\"s\":\"str\",\"n\":null,\"o\":{}}");
    struct Case {
        const char* key;
        const char* text;
    } cases[] = {
        {"half", "2.500000"},
        {"large", "1.000000e+10"},
        {"tiny", "1.000000e-07"},
        {"neg", "-1"},
        {"wide", "4294967296"},
        {"wideneg", "-3000000000"},
        {"yes", "true"},
        {"no", "false"},
        {"s", "str"},
        {"n", ""},
        {"o", ""},
        {"missing", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(object(c.key), c.text) << c.key;
    CJsonObject array("[7,\"x\"]");
    EXPECT_EQ(array(1), "x");
    // Index -1 reads the first element, 7, and a key lookup on an array gives "".
    EXPECT_EQ(array(-1), "7");
    EXPECT_EQ(array("key"), "");
}

TEST(JsonObject, KeyLookupsIgnoreCaseButViewsAreCachedByExactKey) {
    CJsonObject object("{\"id\":42,\"Id\":43}");
    std::int32_t id = 0;
    // The lookup ignores case, so "ID" finds the first of "id" and "Id", which holds 42.
    EXPECT_TRUE(object.Get("ID", id));
    EXPECT_EQ(id, 42);  // the first member of that key
    // "ID" and "id" get separate cached views of the same member, and asking for "ID" again
    // returns the very same object.
    CJsonObject& upper = object["ID"];
    CJsonObject& lower = object["id"];
    EXPECT_NE(&upper, &lower);
    EXPECT_EQ(upper.ToString(), "42");
    EXPECT_EQ(lower.ToString(), "42");
    EXPECT_EQ(&object["ID"], &upper);
    EXPECT_TRUE(object["missing"].IsEmpty());
}

TEST(JsonObject, DuplicateKeysAreKeptAndTheFirstWins) {
    CJsonObject object;
    EXPECT_TRUE(object.Add("k", 1));
    EXPECT_TRUE(object.Add("k", 2));
    EXPECT_EQ(object.ToString(), "{\"k\":1,\"k\":2}");
    std::int32_t value = 0;
    EXPECT_TRUE(object.Get("k", value));
    EXPECT_EQ(value, 1);
    // Delete with a key also ignores case but removes only the first matching member, leaving
    // {"k":2}.
    EXPECT_TRUE(object.Delete("K"));
    EXPECT_EQ(object.ToString(), "{\"k\":2}");
}

// DeleteAll removes every member its key finds, whatever the case of the
// letters and wherever they stand, keeps the others in order, and empties
// the views of what it removed.
TEST(JsonObject, DeleteAllRemovesEveryMemberOfTheKey) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {R"({"k":1,"a":2,"K":3,"b":{"k":4},"k":5})", R"({"a":2,"b":{"k":4}})"},
        {R"({"k":1})", "{}"},
        {R"({"a":1})", R"({"a":1})"},
        {"{}", "{}"},
    };
    for (const auto& c : cases) {
        CJsonObject object(c.text);
        EXPECT_TRUE(object.DeleteAll("k")) << c.text;
        EXPECT_EQ(object.ToString(), c.expected) << c.text;
    }
    CJsonObject object(R"({"k":{"v":1},"K":2,"a":3})");
    // This view was made under "k", yet DeleteAll("K") empties it. The following Add("k", 4)
    // appends after "a".
    CJsonObject& view = object["k"];
    EXPECT_TRUE(object.DeleteAll("K"));
    EXPECT_TRUE(view.IsEmpty());
    EXPECT_TRUE(object["k"].IsEmpty());
    EXPECT_TRUE(object.Add("k", 4));
    EXPECT_EQ(object.ToString(), R"({"a":3,"k":4})");
    CJsonObject array("[1,2]");
    EXPECT_FALSE(array.DeleteAll("k"));
}

TEST(JsonObject, ParseFailureLeavesAnEmptyObjectAndTheErrorText) {
    CJsonObject object("{\"a\":1}");
    // The failed parse discards the earlier {"a":1}. The error text ends with the input left from
    // the failing point, here "2}", and must match verbatim.
    EXPECT_FALSE(object.Parse("{\"a\":1,\"b\" 2}"));
    EXPECT_TRUE(object.IsEmpty());
    EXPECT_EQ(object.GetLastErrorText(), "prase json string error at 2}");
    EXPECT_TRUE(object.Parse("[1]"));
    EXPECT_EQ(object.GetLastErrorText(), "prase json string error at 2}");  // success does not reset it
}

TEST(JsonObject, FailuresNameWhatWentWrong) {
    CJsonObject empty;
    CJsonObject array("[1,2]");
    CJsonObject object("{\"a\":1}");
    struct Case {
        const char* name;
        // Every case receives all three shared objects and acts on one of them. target picks whose
        // GetLastErrorText is compared, so a later case on the same object overwrites the earlier
        // text.
        bool (*operation)(CJsonObject&, CJsonObject&, CJsonObject&);
        int target;  // 0 empty, 1 array, 2 object
        const char* error;
    } cases[] = {
        {"replace key on empty", [](CJsonObject& e, CJsonObject&, CJsonObject&) { return e.Replace("a", 1); }, 0,
         "json data is null!"},
        {"delete index on empty", [](CJsonObject& e, CJsonObject&, CJsonObject&) { return e.Delete(0); }, 0,
         "json data is null!"},
        {"replace index on empty", [](CJsonObject& e, CJsonObject&, CJsonObject&) { return e.Replace(0, 1); }, 0,
         "json data is null!"},
        {"key add on array", [](CJsonObject&, CJsonObject& a, CJsonObject&) { return a.Add("k", 1); }, 1,
         "not a json object! json array?"},
        {"sub object on array", [](CJsonObject&, CJsonObject& a, CJsonObject&) { return a.AddEmptySubObject("k"); }, 1,
         "not a json object! json array?"},
        {"element add on object", [](CJsonObject&, CJsonObject&, CJsonObject& o) { return o.Add(1); }, 2,
         "not a json array! json object?"},
        {"index delete on object", [](CJsonObject&, CJsonObject&, CJsonObject& o) { return o.Delete(0); }, 2,
         "not a json array! json object?"},
        {"adding an empty object", [](CJsonObject&, CJsonObject&, CJsonObject& o) { return o.Add("e", CJsonObject()); },
         2, "prase json string error at "},
    };
    for (const Case& c : cases) {
        CJsonObject* targets[] = {&empty, &array, &object};
        EXPECT_FALSE(c.operation(empty, array, object)) << c.name;
        EXPECT_EQ(targets[c.target]->GetLastErrorText(), c.error) << c.name;
    }
    // None of the failed operations changed any of the three trees.
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(array.ToString(), "[1,2]");
    EXPECT_EQ(object.ToString(), "{\"a\":1}");
}

TEST(JsonObject, ReplaceAndDeleteOfMembers) {
    CJsonObject object("{\"a\":1,\"b\":2}");
    // Replacing a missing key fails, while deleting a missing key returns true.
    EXPECT_FALSE(object.Replace("missing", 5));
    EXPECT_EQ(object.ToString(), "{\"a\":1,\"b\":2}");
    EXPECT_TRUE(object.Delete("missing"));
    // The case-insensitive match replaces the value and keeps its place, and the member's key is
    // now spelled "A" as in the call.
    EXPECT_TRUE(object.Replace("A", std::string("one")));
    EXPECT_EQ(object.ToString(), "{\"A\":\"one\",\"b\":2}");
    EXPECT_TRUE(object.AddEmptySubArray("list"));
    // Adds through object["list"] land in the owner's new sub-array.
    EXPECT_TRUE(object["list"].Add(1));
    EXPECT_TRUE(object["list"].Add(2));
    EXPECT_TRUE(object.AddEmptySubObject("sub"));
    EXPECT_TRUE(object["sub"].Add("x", true, true));
    EXPECT_EQ(object.ToString(), "{\"A\":\"one\",\"b\":2,\"list\":[1,2],\"sub\":{\"x\":true}}");
}

TEST(JsonObject, ArrayElementsByIndex) {
    CJsonObject array("[10,20,30]");
    std::int32_t value = 0;
    EXPECT_TRUE(array.Get(-1, value));
    EXPECT_EQ(value, 10);
    EXPECT_FALSE(array.Get(3, value));
    // A trace of the steps: [10,20,30] becomes [10,"twenty",30], Delete(0) gives ["twenty",30],
    // and AddAsFirst(5) gives [5,"twenty",30]. Out-of-range indexes 3 and 7 are refused.
    EXPECT_TRUE(array.Replace(1, std::string("twenty")));
    EXPECT_FALSE(array.Replace(7, 1));
    EXPECT_TRUE(array.Delete(0));
    EXPECT_TRUE(array.AddAsFirst(std::uint64_t{5}));
    EXPECT_EQ(array.ToString(), "[5,\"twenty\",30]");
    CJsonObject object("{\"a\":[1]}");
    // GetArraySize is 0 for a non-array and counts the elements of an array view.
    EXPECT_EQ(object.GetArraySize(), 0);
    EXPECT_EQ(object["a"].GetArraySize(), 1);
    CJsonObject element;
    // Get by index into a CJsonObject yields the element on its own, so a string serializes with
    // its quotes.
    EXPECT_TRUE(array.Get(1, element));
    EXPECT_EQ(element.ToString(), "\"twenty\"");
}

TEST(JsonObject, ViewsEditTheOwnersTree) {
    CJsonObject object("{\"app\":{\"n\":1}}");
    EXPECT_TRUE(object["app"].Add("m", 2));
    // Replace keeps "n" in first place, and "m" stays after it.
    EXPECT_TRUE(object["app"].Replace("n", std::int64_t{-3}));
    EXPECT_EQ(object.ToString(), "{\"app\":{\"n\":-3,\"m\":2}}");
    // A view made for a missing member builds a tree of its own.
    EXPECT_TRUE(object["other"].Add("x", 1));
    EXPECT_EQ(object["other"].ToString(), "{\"x\":1}");
    // The missing-member view's tree is not attached to the owner.
    EXPECT_EQ(object.ToString(), "{\"app\":{\"n\":-3,\"m\":2}}");
}

TEST(JsonObject, StaleViewsNeverReadFreedMemory) {
    CJsonObject object("{\"a\":{\"b\":{\"c\":1}},\"list\":[{\"x\":1},{\"y\":2}]}");
    CJsonObject& a = object["a"];
    CJsonObject& c = object["a"]["b"];
    // "A" names the same member as "a" but gets a view of its own.
    CJsonObject& upper = object["A"];
    CJsonObject& first = object["list"][0];
    CJsonObject& second = object["list"][1];
    ASSERT_EQ(c.ToString(), "{\"c\":1}");

    // Replacing "a" swaps the node that all three of a, c and upper showed.
    EXPECT_TRUE(object.Replace("a", 2));
    // The old views are still alive but stand for nothing now.
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_TRUE(upper.IsEmpty());
    EXPECT_EQ(a.ToString(), "");
    EXPECT_EQ(c("c"), "");
    // The next access with the key gives a new view of the new member.
    EXPECT_NE(&object["a"], &a);
    EXPECT_EQ(object["a"].ToString(), "2");
    EXPECT_EQ(object["A"].ToString(), "2");

    // Deleting element 0 empties only the view of that element. The other element's node survives,
    // and index 0 now finds it.
    EXPECT_TRUE(object["list"].Delete(0));
    EXPECT_TRUE(first.IsEmpty());
    EXPECT_EQ(second.ToString(), "{\"y\":2}");  // its node lives on, only its index moved
    EXPECT_EQ(object["list"][0].ToString(), "{\"y\":2}");

    // An edit through one view removes a node that another view also shows.
    CJsonObject doc("{\"k\":{\"inner\":{\"v\":1}}}");
    // The chain reaches the node through "K", while the delete goes through "k" and "INNER"; case
    // does not matter on either path.
    CJsonObject& deep = doc["K"]["inner"];
    EXPECT_TRUE(doc["k"].Delete("INNER"));
    EXPECT_TRUE(deep.IsEmpty());
    EXPECT_EQ(doc.ToString(), "{\"k\":{}}");
}

TEST(JsonObject, EmptyViewsDoNotHideMembersAddedLater) {
    CJsonObject object;
    object.Add("x", 0);
    // Lookups of missing members return empty views without caching the miss.
    EXPECT_TRUE(object["key"].IsEmpty());
    EXPECT_TRUE(object["list"][2].IsEmpty());
    // So after Add("KEY", 5), the view for "key" finds the member.
    EXPECT_TRUE(object.Add("KEY", 5));
    EXPECT_EQ(object["key"].ToString(), "5");
    EXPECT_TRUE(object.AddEmptySubArray("list"));
    EXPECT_EQ(object["list"].GetArraySize(), 0);
    object["list"].Add(1);
    object["list"].Add(2);
    EXPECT_TRUE(object["list"][1].ToString() == "2");
    // Prepending 0 shifts the elements, so index 1 now shows 1 rather than 2.
    object["list"].AddAsFirst(0);
    EXPECT_EQ(object["list"][1].ToString(), "1");
}

TEST(JsonObject, CopiesAreIndependentAndPassThroughText) {
    // The copy's text rounds 0.1234567 to 0.123457 and prints 1e-7 as 0, unlike the exponent form
    // operator() gives in ValueTextOfEachKind. The value 2^53+1 stays exact.
    CJsonObject source("{\"d\":0.1234567,\"tiny\":1e-7,\"big\":9007199254740993,\"keep\":1.25}");
    CJsonObject copy(source);
    CJsonObject assigned;
    assigned = source["big"];
    CJsonObject fromPointer(&source);
    // A null pointer yields an empty object.
    CJsonObject fromNull(static_cast<const CJsonObject*>(nullptr));
    EXPECT_EQ(copy.ToString(), "{\"d\":0.123457,\"tiny\":0,\"big\":9007199254740993,\"keep\":1.250000}");
    // The copy-constructed object and the one built from &source compare equal.
    EXPECT_TRUE(copy == fromPointer);
    EXPECT_TRUE(fromNull.IsEmpty());
    std::uint64_t big = 0;
    // Reparsing the assigned value's own text keeps 9007199254740993 exact.
    EXPECT_TRUE(assigned.Parse(assigned.ToString()));
    EXPECT_EQ(assigned.ToString(), "9007199254740993");
    EXPECT_TRUE(copy.Get("big", big));
    EXPECT_EQ(big, 9007199254740993ull);
    // Changing the copy leaves source's "keep" at 1.250000.
    copy.Replace("keep", 2);
    EXPECT_EQ(source("keep"), "1.250000");
    // Assigning a view of itself keeps the text taken before the clear.
    CJsonObject self("{\"inner\":{\"v\":[1,2]}}");
    self = self["inner"];
    EXPECT_EQ(self.ToString(), "{\"v\":[1,2]}");
    CJsonObject formatted;
    // Get with a key into a CJsonObject extracts the sub-array on its own.
    EXPECT_TRUE(self.Get("v", formatted));
    EXPECT_EQ(formatted.ToString(), "[1,2]");
}

}  // namespace
