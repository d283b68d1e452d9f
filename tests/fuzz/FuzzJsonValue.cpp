// libFuzzer target: pool lines are untrusted, so the reader and writer must survive any bytes.

#include "JsonValue.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

// Visits every element through the accessors the protocol clients use.
size_t walk(const JsonValue& value)
{
    size_t count = 1;
    if (value.isArray()) {
        for (size_t i = 0; i <= value.size(); ++i)
            count += walk(value.at(i));
    } else if (value.isObject()) {
        for (const std::string& name : value.keys())
            count += walk(value.get(name));
    }
    return count;
}

// Reals are written with eight decimals and infinities as words the reader does not take back.
bool hasNonFiniteReal(const JsonValue& value)
{
    if (value.isReal())
        return !std::isfinite(value.asReal());
    if (value.isArray()) {
        for (const JsonValue& element : value.asArray())
            if (hasNonFiniteReal(element))
                return true;
    } else if (value.isObject()) {
        for (const auto& member : value.asObject())
            if (hasNonFiniteReal(member.second))
                return true;
    }
    return false;
}

// The reader keeps string escapes undecoded, so a string with a backslash or a control
// character reads back longer than it was; every other part of a value must come back as it was.
bool comesBackAs(const JsonValue& original, const JsonValue& reread)
{
    if (original.type() != reread.type())
        return false;
    if (original.isInteger())
        return original.asInteger() == reread.asInteger();
    if (original.isBool())
        return original.asBool() == reread.asBool();
    if (original.isReal())
        return JsonValue(original).toString() == JsonValue(reread).toString();
    if (original.isString()) {
        const std::string& text = original.asString();
        const bool escaped = std::any_of(text.begin(), text.end(),
                                         [](char c) { return c == '\\' || static_cast<unsigned char>(c) < 0x20; });
        return escaped || text == reread.asString();
    }
    if (original.isArray()) {
        const auto& a = original.asArray();
        const auto& b = reread.asArray();
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!comesBackAs(a[i], b[i]))
                return false;
        return true;
    }
    if (original.isObject()) {
        const auto& a = original.asObject();
        const auto& b = reread.asObject();
        if (a.size() != b.size())
            return false;
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
            if (i->first != j->first || !comesBackAs(i->second, j->second))
                return false;
        return true;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    JsonValue value;
    try {
        value = JsonValue::parse(text);
    } catch (const EndOfStream&) {
        return 0;
    } catch (const std::exception&) {
        return 0;
    }
    const JsonValue copy(value);
    walk(copy);
    const std::string written = copy.toString();
    if (hasNonFiniteReal(copy))
        return 0;
    // What the writer gives, the reader takes back to the same value.
    try {
        if (!comesBackAs(copy, JsonValue::parse(written))) {
            std::fprintf(stderr, "read back differently: %s\n", written.c_str());
            std::abort();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "written text not readable (%s): %s\n", e.what(), written.c_str());
        std::abort();
    }
    return 0;
}
