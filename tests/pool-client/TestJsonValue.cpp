#include "ErrorOf.h"
#include "JsonValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

const char* const ParseError = "!Unable to parse";
const char* const EndError = "!EndOfStream";

// What parse makes of a text: the written result, or "!" and the error.
std::string readBack(const std::string& text)
{
    try {
        return JsonValue::parse(text).toString();
    } catch (const EndOfStream&) {
        return EndError;
    } catch (const std::runtime_error& e) {
        return std::string("!") + e.what();
    }
}

TEST(JsonValue, ReadsNumbers)
{
    struct Case
    {
        const char* text;
        const char* result;
        JsonValue::Type type;
    } cases[] = {
        {"0", "0", JsonValue::INTEGER},
        {"-12", "-12", JsonValue::INTEGER},
        {"1e5", "1", JsonValue::INTEGER}, // the exponent is not read without a point
        {"1.0e5", "100000.0", JsonValue::REAL},
        {"1.5e-2", "0.015", JsonValue::REAL},
        {"2.5e+1", "25.0", JsonValue::REAL},
        {"-0.0", "-0.0", JsonValue::REAL},
        {"00.5", "0.5", JsonValue::REAL},
        {"1.", "1.0", JsonValue::REAL},
        {"1.5E3", "1.5", JsonValue::REAL}, // upper-case E ends the number
        {"-0", "0", JsonValue::INTEGER},
        {"9223372036854775807", "9223372036854775807", JsonValue::INTEGER},
        {"-9223372036854775808", "-9223372036854775808", JsonValue::INTEGER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readBack(c.text), c.result) << c.text;
        EXPECT_EQ(JsonValue::parse(c.text).type(), c.type) << c.text;
    }
}

TEST(JsonValue, ReadsAndRejectsTexts)
{
    struct Case
    {
        const char* text;
        const char* result;
    } cases[] = {
        {"[1e5]", ParseError},
        {"[1.5E3]", ParseError},
        {"+5", ParseError},
        {".5", ParseError},
        {"007", ParseError},
        {"-05", ParseError},
        // Numbers outside the grammar or the 64-bit range are errors, never 0 or a clamped value.
        {"-", ParseError},
        {"[-]", ParseError},
        {"-.5", ParseError},
        {"{\"height\":-}", ParseError},
        {"9223372036854775808", ParseError},
        {"-9223372036854775809", ParseError},
        {"99999999999999999999", ParseError},
        {"1.2.3", ParseError},
        {"1.0e", ParseError},
        {"1.0e+", ParseError},
        {"trueX", "true"},
        {"false", "false"},
        {"null", "null"},
        {"tru", ParseError},
        {"nulx", ParseError},
        {"True", ParseError},
        {"{}tail", "{}"},
        {"", EndError},
        {" \t\n\v\f\r", EndError},
        {"[1,", EndError},
        {"[1", EndError},
        {"{\"a\":", EndError},
        {"\"abc", EndError},
        {"\"abc\\", EndError},
        {"[1,]", ParseError},
        {"{\"a\":1,}", ParseError},
        {"{\"a\" 1}", ParseError},
        {"{a:1}", ParseError},
        {"{\"a\":1 \"b\":2}", ParseError},
        {" \t\n\v\f\r[ 1 , {\"x\" : null} , [ ] ]", "[1,{\"x\":null},[]]"},
        {"{\"b\":1,\"a\":2,\"b\":3}", "{\"a\":2,\"b\":3}"},
        // Escapes stay undecoded: reading and writing a string does not give the text back.
        {"\"a\\nb\"", "\"a\\\\nb\""},
        {"\"\\u00e9\"", "\"\\\\u00e9\""},
        {"\"say \\\"hi\\\"\"", "\"say \\\\\\\"hi\\\\\\\"\""},
        // A name keeps its escapes and is written as stored, so it comes back unchanged.
        {"{\"a\\\"b\":1}", "{\"a\\\"b\":1}"},
        // Raw control characters inside a string are accepted.
        {"\"a\tb\"", "\"a\\tb\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readBack(c.text), c.result) << c.text;
}

TEST(JsonValue, LimitsNestingDepth)
{
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_EQ(readBack(nested(JsonValue::MaxDepth)), nested(JsonValue::MaxDepth));
    EXPECT_EQ(readBack(nested(JsonValue::MaxDepth + 1)), ParseError);
    EXPECT_EQ(readBack(std::string(1000000, '[')), ParseError);
    std::string objects;
    for (int i = 0; i < 100000; ++i)
        objects += "{\"a\":";
    EXPECT_EQ(readBack(objects), ParseError);
}

TEST(JsonValue, WritesReals)
{
    struct Case
    {
        double value;
        const char* text;
    } cases[] = {
        {2.5, "2.5"},
        {3, "3.0"},
        {100, "100.0"},
        {1.0 / 3, "0.33333333"},
        {0.000000001, "0.0"},
        {-0.000000004, "-0.0"},
        {1e20, "100000000000000000000.0"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JsonValue(c.value).toString(), c.text) << c.value;
    EXPECT_EQ(readBack(JsonValue(std::numeric_limits<double>::infinity()).toString()), ParseError);
}

TEST(JsonValue, WritesStringsAndScalars)
{
    EXPECT_EQ(JsonValue(std::string("\x01\x7F\xC3\xA9")).toString(), "\"\\u0001\x7F\xC3\xA9\"");
    EXPECT_EQ(JsonValue("\b\t\n\f\r\"\\/\x1F").toString(), "\"\\b\\t\\n\\f\\r\\\"\\\\/\\u001F\"");
    EXPECT_EQ(JsonValue(std::string("a\0b", 3)).toString(), "\"a\\u0000b\"");
    EXPECT_EQ(JsonValue(int64_t(-5)).toString(), "-5");
    EXPECT_EQ(JsonValue(true).toString(), "true");
    EXPECT_EQ(JsonValue().toString(), "null");
    EXPECT_EQ(JsonValue(JsonValue::ARRAY).toString(), "[]");
    EXPECT_EQ(JsonValue(JsonValue::OBJECT).toString(), "{}");
    EXPECT_EQ(JsonValue(JsonValue::STRING).toString(), "\"\"");
}

TEST(JsonValue, WritesMembersInByteOrder)
{
    JsonValue object(JsonValue::OBJECT);
    object.set("b", JsonValue(1)).set("a", JsonValue(2)).set("B", JsonValue(3));
    object.set("\xC3\xA9", JsonValue(4)).set("ab", JsonValue(5));
    EXPECT_EQ(object.toString(), "{\"B\":3,\"a\":2,\"ab\":5,\"b\":1,\"\xC3\xA9\":4}");
    EXPECT_EQ(object.keys(), (std::vector<std::string>{"B", "a", "ab", "b", "\xC3\xA9"}));
}

TEST(JsonValue, ConstructsByType)
{
    EXPECT_TRUE(JsonValue(JsonValue::ARRAY).isArray());
    EXPECT_TRUE(JsonValue(JsonValue::NIL).isNil());
    EXPECT_TRUE(JsonValue(JsonValue::OBJECT).isObject());
    EXPECT_TRUE(JsonValue(JsonValue::STRING).isString());
    for (const int type : {1, 2, 5, 7, -1})
        EXPECT_EQ(errorOf([type] { JsonValue value(static_cast<JsonValue::Type>(type)); }),
                  "Invalid JsonValue type for constructor")
            << type;
    EXPECT_STREQ(JsonValue::typeName(JsonValue::REAL), "REAL");
    EXPECT_STREQ(JsonValue::typeName(static_cast<JsonValue::Type>(7)), "UNKNOWN");
}

TEST(JsonValue, TypedAccessorsNeverConvert)
{
    const JsonValue integer(int64_t(3));
    const JsonValue real(3.0);
    const JsonValue text("3");
    const JsonValue array(JsonValue::ARRAY);
    EXPECT_EQ(errorOf([&] { real.asInteger(); }), "JsonValue type is not INTEGER");
    EXPECT_EQ(errorOf([&] { integer.asReal(); }), "JsonValue type is not REAL");
    EXPECT_EQ(errorOf([&] { integer.asString(); }), "JsonValue type is not STRING");
    EXPECT_EQ(errorOf([&] { text.asBool(); }), "JsonValue type is not BOOL");
    EXPECT_EQ(errorOf([&] { text.asArray(); }), "JsonValue type is not ARRAY");
    EXPECT_EQ(errorOf([&] { array.asObject(); }), "JsonValue type is not OBJECT");
    EXPECT_EQ(errorOf([&] { text.size(); }), "JsonValue type is not ARRAY or OBJECT");
    EXPECT_EQ(errorOf([&] { text.values(); }), "JsonValue type is not ARRAY or OBJECT");
    EXPECT_EQ(errorOf([&] { array.get("a"); }), "JsonValue type is not OBJECT");
    EXPECT_EQ(errorOf([&] { array.hasMember("a"); }), "JsonValue type is not OBJECT");
    EXPECT_EQ(errorOf([&] { text.at(0); }), "JsonValue type is not ARRAY");
    EXPECT_EQ(errorOf([&] {
                  JsonValue copy(text);
                  copy.append(JsonValue());
              }),
              "JsonValue type is not ARRAY");
    EXPECT_EQ(errorOf([&] {
                  JsonValue copy(array);
                  copy.set("a", JsonValue());
              }),
              "JsonValue type is not OBJECT");
    EXPECT_EQ(errorOf([&] {
                  JsonValue copy(array);
                  copy.erase("a");
              }),
              "JsonValue type is not OBJECT");
    EXPECT_EQ(integer.asInteger(), 3);
    EXPECT_EQ(text.asString(), "3");
}

TEST(JsonValue, MissingMembersReadAsNil)
{
    const JsonValue message = JsonValue::parse("{\"id\":\"1\",\"list\":[1,\"x\"]}");
    EXPECT_TRUE(message.get("absent").isNil());
    EXPECT_EQ(errorOf([&] { message.get("absent").asString(); }), "JsonValue type is not STRING");
    const JsonValue& list = message.get("list");
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list.at(1).asString(), "x");
    EXPECT_TRUE(list.at(2).isNil());
    EXPECT_TRUE(&list.at(2) == &message.get("absent")); // one shared nil
    EXPECT_EQ(list.values().size(), 2u);
}

TEST(JsonValue, EditsObjectsAndArrays)
{
    JsonValue object(JsonValue::OBJECT);
    object.set("a", JsonValue(1));
    JsonValue given("new");
    EXPECT_EQ(object.insert("a", std::move(given)).asInteger(), 1);
    EXPECT_TRUE(given.isNil());
    EXPECT_EQ(object.insert("b", JsonValue("b")).asString(), "b");
    object.set("a", JsonValue(2));
    EXPECT_EQ(object.get("a").asInteger(), 2);
    EXPECT_EQ(object.values().size(), 2u);
    EXPECT_EQ(object.erase("a"), 1u);
    EXPECT_EQ(object.erase("a"), 0u);
    EXPECT_FALSE(object.hasMember("a"));

    JsonValue array(JsonValue::ARRAY);
    array.append(JsonValue(1.5)).asReal();
    array.append(JsonValue::fromString("s"));
    EXPECT_EQ(array.toString(), "[1.5,\"s\"]");
    EXPECT_EQ(JsonValue::fromArray({JsonValue(true), JsonValue()}).toString(), "[true,null]");
    JsonValue::Object members;
    members["k"] = JsonValue::fromStringMove("v");
    EXPECT_EQ(JsonValue::fromObject(std::move(members)).toString(), "{\"k\":\"v\"}");
}

TEST(JsonValue, CopiesDeepAndMovesOut)
{
    JsonValue a = JsonValue::parse("{\"list\":[1,{\"x\":\"y\"}]}");
    JsonValue copy(a);
    copy.asObject()["list"].asArray()[1].set("x", JsonValue("z"));
    EXPECT_EQ(a.toString(), "{\"list\":[1,{\"x\":\"y\"}]}");

    JsonValue b(std::move(a));
    EXPECT_TRUE(a.isNil());
    JsonValue c;
    c = std::move(b);
    EXPECT_TRUE(b.isNil());
    c = std::move(c.asObject()["list"]); // a value moved out of its own payload
    EXPECT_EQ(c.toString(), "[1,{\"x\":\"y\"}]");
    c = copy;
    EXPECT_EQ(c.toString(), "{\"list\":[1,{\"x\":\"z\"}]}");

    JsonValue value;
    value = int64_t(7);
    EXPECT_TRUE(value.isInteger());
    value = 1.5;
    EXPECT_TRUE(value.isReal());
    value = std::string("text");
    EXPECT_TRUE(value.isString());
    value = JsonValue::Array{JsonValue(1)};
    EXPECT_EQ(value.size(), 1u);
    value = nullptr;
    EXPECT_TRUE(value.isNil());
}

} // namespace
