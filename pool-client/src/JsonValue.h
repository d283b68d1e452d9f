#pragma once

// The engine's JSON value: pool messages and the hardware report are built and read with it.
// Typed accessors throw instead of converting, missing members read as a shared nil, string
// escapes stay undecoded on reading, and object members are kept in byte order of their names.

#include <cstdint>
#include <exception>
#include <istream>
#include <map>
#include <string>
#include <vector>

// The input ended where the reader still needed a character.
class EndOfStream : public std::exception
{
};

class JsonValue
{
public:
    enum Type : int32_t {
        ARRAY = 0,
        BOOL = 1,
        INTEGER = 2,
        NIL = 3,
        OBJECT = 4,
        REAL = 5,
        STRING = 6,
    };

    using Array = std::vector<JsonValue>;
    using Object = std::map<std::string, JsonValue>;

    // Arrays and objects nested deeper than this are rejected by the reader, so one pool
    // line cannot exhaust the stack.
    static constexpr int MaxDepth = 64;

    JsonValue();
    explicit JsonValue(Type type);
    explicit JsonValue(bool value);
    explicit JsonValue(int64_t value);
    explicit JsonValue(int value)
        : JsonValue(static_cast<int64_t>(value))
    {
    }
    explicit JsonValue(double value);
    explicit JsonValue(const std::string& value);
    explicit JsonValue(std::string&& value);
    explicit JsonValue(const char* value)
        : JsonValue(std::string(value))
    {
    }
    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept;
    ~JsonValue();

    static JsonValue fromArray(Array&& elements);
    static JsonValue fromObject(Object&& members);
    static JsonValue fromString(const std::string& text);
    static JsonValue fromStringMove(std::string&& text);

    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    JsonValue& operator=(Array&& elements);
    JsonValue& operator=(Object&& members);
    JsonValue& operator=(int64_t value);
    JsonValue& operator=(double value);
    JsonValue& operator=(const std::string& text);
    JsonValue& operator=(std::string&& text);
    JsonValue& operator=(std::nullptr_t);

    Type type() const { return m_type; }
    bool isArray() const { return m_type == ARRAY; }
    bool isBool() const { return m_type == BOOL; }
    bool isInteger() const { return m_type == INTEGER; }
    bool isNil() const { return m_type == NIL; }
    bool isObject() const { return m_type == OBJECT; }
    bool isReal() const { return m_type == REAL; }
    bool isString() const { return m_type == STRING; }
    static const char* typeName(Type type);

    const Array& asArray() const;
    Array& asArray();
    bool asBool() const;
    int64_t asInteger() const;
    const Object& asObject() const;
    Object& asObject();
    double asReal() const;
    const std::string& asString() const;
    std::string& asString();

    size_t size() const;
    const JsonValue& at(size_t index) const;
    JsonValue& append(JsonValue&& value);
    const JsonValue& get(const std::string& name) const;
    bool hasMember(const std::string& name) const;
    std::vector<std::string> keys() const;
    std::vector<JsonValue> values() const;
    JsonValue& set(const std::string& name, JsonValue&& value);
    JsonValue& insert(const std::string& name, JsonValue&& value);
    size_t erase(const std::string& name);

    std::string toString() const;
    static JsonValue parse(const std::string& text);
    // Reads one value from the stream into this value.
    void read(std::istream& in);

private:
    void expectType(Type wanted) const;
    void destroy();
    void copyFrom(const JsonValue& other);
    void takeFrom(JsonValue& other);
    void write(std::string& out) const;
    void read(std::istream& in, int depth);
    void readArray(std::istream& in, int depth);
    void readObject(std::istream& in, int depth);
    void readNumber(std::istream& in, char first);

    Type m_type;
    union {
        bool m_bool;
        int64_t m_integer;
        double m_real;
        std::string* m_string;
        Array* m_array;
        Object* m_object;
    };
};
