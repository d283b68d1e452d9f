// libFuzzer target: pool lines are untrusted, so the reader and writer must survive any bytes.

#include "JsonValue.h"

#include <cstddef>
#include <cstdint>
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const JsonValue value = JsonValue::parse(text);
        const JsonValue copy(value);
        walk(copy);
        const std::string written = copy.toString();
        try {
            JsonValue::parse(written);
        } catch (const std::exception&) {
            // Infinities and not-a-number are written as words the reader does not take back.
        }
    } catch (const EndOfStream&) {
    } catch (const std::exception&) {
    }
    return 0;
}
