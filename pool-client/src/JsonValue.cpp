#include "JsonValue.h"

#include <cinttypes>
#include <cstdio>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace {

const char* const NotContainer = "JsonValue type is not ARRAY or OBJECT";
const char* const ParseError = "Unable to parse";

const JsonValue& sharedNil()
{
    static const JsonValue nil;
    return nil;
}

bool isSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

// Looks at the next character; once the end was seen the stream is not asked again, which
// would mark it failed.
int peekChar(std::istream& in)
{
    return in.eof() ? std::char_traits<char>::eof() : in.peek();
}

// Takes the next character that is not whitespace; the input must not end first.
char nextToken(std::istream& in)
{
    for (;;) {
        const int c = in.get();
        if (c == std::char_traits<char>::eof())
            throw EndOfStream();
        if (!isSpace(c))
            return static_cast<char>(c);
    }
}

// Reads up to the closing quote (already past the opening one); escapes are kept as written.
void readStringBody(std::istream& in, std::string& out)
{
    for (;;) {
        int c = in.get();
        if (c == std::char_traits<char>::eof())
            throw EndOfStream();
        if (c == '"')
            return;
        out.push_back(static_cast<char>(c));
        if (c == '\\') {
            c = in.get();
            if (c == std::char_traits<char>::eof())
                throw EndOfStream();
            out.push_back(static_cast<char>(c));
        }
    }
}

void expectLiteral(std::istream& in, const char* rest, size_t length)
{
    char buffer[4];
    in.read(buffer, static_cast<std::streamsize>(length));
    if (static_cast<size_t>(in.gcount()) != length || std::string(buffer, length) != rest)
        throw std::runtime_error(ParseError);
}

void writeString(const std::string& text, std::string& out)
{
    static const char digits[] = "0123456789ABCDEF";
    out.push_back('"');
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case 0x08: out += "\\b"; break;
        case 0x09: out += "\\t"; break;
        case 0x0A: out += "\\n"; break;
        case 0x0C: out += "\\f"; break;
        case 0x0D: out += "\\r"; break;
        case 0x22: out += "\\\""; break;
        case 0x5C: out += "\\\\"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(digits[c >> 4]);
                out.push_back(digits[c & 0x0F]);
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
}

void writeReal(double value, std::string& out)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream.setf(std::ios::fixed, std::ios::floatfield);
    stream.precision(8);
    stream << value;
    std::string text = stream.str();
    while (text.size() > 1 && text.back() == '0' && text[text.size() - 2] != '.')
        text.pop_back();
    out += text;
}

} // namespace

JsonValue::JsonValue()
    : m_type(NIL)
    , m_integer(0)
{
}

JsonValue::JsonValue(Type type)
    : m_type(NIL)
    , m_integer(0)
{
    switch (type) {
    case ARRAY: m_array = new Array(); break;
    case NIL: break;
    case OBJECT: m_object = new Object(); break;
    case STRING: m_string = new std::string(); break;
    default: throw std::runtime_error("Invalid JsonValue type for constructor");
    }
    m_type = type;
}

JsonValue::JsonValue(bool value)
    : m_type(BOOL)
    , m_bool(value)
{
}
JsonValue::JsonValue(int64_t value)
    : m_type(INTEGER)
    , m_integer(value)
{
}
JsonValue::JsonValue(double value)
    : m_type(REAL)
    , m_real(value)
{
}
JsonValue::JsonValue(const std::string& value)
    : m_type(STRING)
    , m_string(new std::string(value))
{
}
JsonValue::JsonValue(std::string&& value)
    : m_type(STRING)
    , m_string(new std::string(std::move(value)))
{
}

JsonValue::JsonValue(const JsonValue& other)
    : m_type(NIL)
    , m_integer(0)
{
    copyFrom(other);
}

JsonValue::JsonValue(JsonValue&& other) noexcept
    : m_type(NIL)
    , m_integer(0)
{
    takeFrom(other);
}

JsonValue::~JsonValue()
{
    destroy();
}

JsonValue JsonValue::fromArray(Array&& elements)
{
    JsonValue value;
    value = std::move(elements);
    return value;
}

JsonValue JsonValue::fromObject(Object&& members)
{
    JsonValue value;
    value = std::move(members);
    return value;
}

JsonValue JsonValue::fromString(const std::string& text)
{
    return JsonValue(text);
}

JsonValue JsonValue::fromStringMove(std::string&& text)
{
    return JsonValue(std::move(text));
}

void JsonValue::destroy()
{
    switch (m_type) {
    case ARRAY: delete m_array; break;
    case OBJECT: delete m_object; break;
    case STRING: delete m_string; break;
    default: break;
    }
    m_type = NIL;
    m_integer = 0;
}

void JsonValue::copyFrom(const JsonValue& other)
{
    switch (other.m_type) {
    case ARRAY: m_array = new Array(*other.m_array); break;
    case OBJECT: m_object = new Object(*other.m_object); break;
    case STRING: m_string = new std::string(*other.m_string); break;
    case BOOL: m_bool = other.m_bool; break;
    case REAL: m_real = other.m_real; break;
    default: m_integer = other.m_integer; break;
    }
    m_type = other.m_type;
}

void JsonValue::takeFrom(JsonValue& other)
{
    m_type = other.m_type;
    switch (other.m_type) {
    case ARRAY: m_array = other.m_array; break;
    case OBJECT: m_object = other.m_object; break;
    case STRING: m_string = other.m_string; break;
    case BOOL: m_bool = other.m_bool; break;
    case REAL: m_real = other.m_real; break;
    default: m_integer = other.m_integer; break;
    }
    other.m_type = NIL;
    other.m_integer = 0;
}

JsonValue& JsonValue::operator=(const JsonValue& other)
{
    if (this != &other) {
        JsonValue copy(other);
        destroy();
        takeFrom(copy);
    }
    return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept
{
    if (this != &other) {
        // The source may live inside this value's payload; detach it before freeing.
        JsonValue moved(std::move(other));
        destroy();
        takeFrom(moved);
    }
    return *this;
}

JsonValue& JsonValue::operator=(Array&& elements)
{
    auto* payload = new Array(std::move(elements));
    destroy();
    m_type = ARRAY;
    m_array = payload;
    return *this;
}

JsonValue& JsonValue::operator=(Object&& members)
{
    auto* payload = new Object(std::move(members));
    destroy();
    m_type = OBJECT;
    m_object = payload;
    return *this;
}

JsonValue& JsonValue::operator=(int64_t value)
{
    destroy();
    m_type = INTEGER;
    m_integer = value;
    return *this;
}

JsonValue& JsonValue::operator=(double value)
{
    destroy();
    m_type = REAL;
    m_real = value;
    return *this;
}

JsonValue& JsonValue::operator=(const std::string& text)
{
    return *this = std::string(text);
}

JsonValue& JsonValue::operator=(std::string&& text)
{
    auto* payload = new std::string(std::move(text));
    destroy();
    m_type = STRING;
    m_string = payload;
    return *this;
}

JsonValue& JsonValue::operator=(std::nullptr_t)
{
    destroy();
    return *this;
}

const char* JsonValue::typeName(Type type)
{
    switch (type) {
    case ARRAY: return "ARRAY";
    case BOOL: return "BOOL";
    case INTEGER: return "INTEGER";
    case NIL: return "NIL";
    case OBJECT: return "OBJECT";
    case REAL: return "REAL";
    case STRING: return "STRING";
    }
    return "UNKNOWN";
}

void JsonValue::expectType(Type wanted) const
{
    if (m_type != wanted)
        throw std::runtime_error(std::string("JsonValue type is not ") + typeName(wanted));
}

const JsonValue::Array& JsonValue::asArray() const
{
    expectType(ARRAY);
    return *m_array;
}

JsonValue::Array& JsonValue::asArray()
{
    return const_cast<Array&>(static_cast<const JsonValue&>(*this).asArray());
}

bool JsonValue::asBool() const
{
    expectType(BOOL);
    return m_bool;
}

int64_t JsonValue::asInteger() const
{
    expectType(INTEGER);
    return m_integer;
}

const JsonValue::Object& JsonValue::asObject() const
{
    expectType(OBJECT);
    return *m_object;
}

JsonValue::Object& JsonValue::asObject()
{
    return const_cast<Object&>(static_cast<const JsonValue&>(*this).asObject());
}

double JsonValue::asReal() const
{
    expectType(REAL);
    return m_real;
}

const std::string& JsonValue::asString() const
{
    expectType(STRING);
    return *m_string;
}

std::string& JsonValue::asString()
{
    return const_cast<std::string&>(static_cast<const JsonValue&>(*this).asString());
}

size_t JsonValue::size() const
{
    if (m_type == ARRAY)
        return m_array->size();
    if (m_type == OBJECT)
        return m_object->size();
    throw std::runtime_error(NotContainer);
}

const JsonValue& JsonValue::at(size_t index) const
{
    const Array& elements = asArray();
    return index < elements.size() ? elements[index] : sharedNil();
}

JsonValue& JsonValue::append(JsonValue&& value)
{
    Array& elements = asArray();
    elements.push_back(std::move(value));
    return elements.back();
}

const JsonValue& JsonValue::get(const std::string& name) const
{
    const Object& members = asObject();
    const auto it = members.find(name);
    return it != members.end() ? it->second : sharedNil();
}

bool JsonValue::hasMember(const std::string& name) const
{
    return asObject().count(name) != 0;
}

std::vector<std::string> JsonValue::keys() const
{
    std::vector<std::string> names;
    for (const auto& member : asObject())
        names.push_back(member.first);
    return names;
}

std::vector<JsonValue> JsonValue::values() const
{
    if (m_type == ARRAY)
        return *m_array;
    if (m_type != OBJECT)
        throw std::runtime_error(NotContainer);
    std::vector<JsonValue> result;
    result.reserve(m_object->size());
    for (const auto& member : *m_object)
        result.push_back(member.second);
    return result;
}

JsonValue& JsonValue::set(const std::string& name, JsonValue&& value)
{
    asObject()[name] = std::move(value);
    return *this;
}

JsonValue& JsonValue::insert(const std::string& name, JsonValue&& value)
{
    Object& members = asObject();
    const auto it = members.find(name);
    if (it != members.end()) {
        JsonValue dropped(std::move(value));
        return it->second;
    }
    return members.emplace(name, std::move(value)).first->second;
}

size_t JsonValue::erase(const std::string& name)
{
    return asObject().erase(name);
}

std::string JsonValue::toString() const
{
    std::string out;
    write(out);
    return out;
}

void JsonValue::write(std::string& out) const
{
    switch (m_type) {
    case ARRAY: {
        out.push_back('[');
        bool first = true;
        for (const JsonValue& element : *m_array) {
            if (!first)
                out.push_back(',');
            first = false;
            element.write(out);
        }
        out.push_back(']');
        break;
    }
    case BOOL: out += m_bool ? "true" : "false"; break;
    case INTEGER: {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%" PRId64, m_integer);
        out += buffer;
        break;
    }
    case NIL: out += "null"; break;
    case OBJECT: {
        out.push_back('{');
        bool first = true;
        for (const auto& member : *m_object) {
            if (!first)
                out.push_back(',');
            first = false;
            // Names are written as stored: the reader keeps their escapes undecoded.
            out.push_back('"');
            out += member.first;
            out += "\":";
            member.second.write(out);
        }
        out.push_back('}');
        break;
    }
    case REAL: writeReal(m_real, out); break;
    case STRING: writeString(*m_string, out); break;
    }
}

JsonValue JsonValue::parse(const std::string& text)
{
    std::istringstream in(text);
    JsonValue value;
    value.read(in);
    if (in.fail())
        throw std::runtime_error("Unable to parse JsonValue");
    return value;
}

void JsonValue::read(std::istream& in)
{
    read(in, 0);
}

void JsonValue::read(std::istream& in, int depth)
{
    const char c = nextToken(in);
    switch (c) {
    case '"': {
        std::string text;
        readStringBody(in, text);
        *this = std::move(text);
        return;
    }
    case '[': readArray(in, depth + 1); return;
    case '{': readObject(in, depth + 1); return;
    case 't':
        expectLiteral(in, "rue", 3);
        destroy();
        m_type = BOOL;
        m_bool = true;
        return;
    case 'f':
        expectLiteral(in, "alse", 4);
        destroy();
        m_type = BOOL;
        m_bool = false;
        return;
    case 'n':
        expectLiteral(in, "ull", 3);
        destroy();
        return;
    default:
        if (c == '-' || isDigit(c)) {
            readNumber(in, c);
            return;
        }
        throw std::runtime_error(ParseError);
    }
}

void JsonValue::readArray(std::istream& in, int depth)
{
    if (depth > MaxDepth)
        throw std::runtime_error(ParseError);
    Array elements;
    char c = nextToken(in);
    if (c != ']') {
        in.putback(c);
        for (;;) {
            elements.emplace_back();
            elements.back().read(in, depth);
            c = nextToken(in);
            if (c == ']')
                break;
            if (c != ',')
                throw std::runtime_error(ParseError);
        }
    }
    *this = std::move(elements);
}

void JsonValue::readObject(std::istream& in, int depth)
{
    if (depth > MaxDepth)
        throw std::runtime_error(ParseError);
    Object members;
    char c = nextToken(in);
    if (c != '}') {
        if (c != '"')
            throw std::runtime_error(ParseError);
        for (;;) {
            std::string name;
            readStringBody(in, name);
            if (nextToken(in) != ':')
                throw std::runtime_error(ParseError);
            members[name].read(in, depth);
            c = nextToken(in);
            if (c == '}')
                break;
            if (c != ',' || nextToken(in) != '"')
                throw std::runtime_error(ParseError);
        }
    }
    *this = std::move(members);
}

void JsonValue::readNumber(std::istream& in, char first)
{
    // A minus sign must be followed by a digit.
    if (first == '-' && !isDigit(peekChar(in)))
        throw std::runtime_error(ParseError);
    std::string text(1, first);
    int points = 0;
    for (int c = peekChar(in); isDigit(c) || c == '.'; c = peekChar(in)) {
        if (c == '.')
            ++points;
        text.push_back(static_cast<char>(in.get()));
    }
    if (points > 1)
        throw std::runtime_error(ParseError);

    std::istringstream number;
    number.imbue(std::locale::classic());
    if (points == 1) {
        if (peekChar(in) == 'e') {
            text.push_back(static_cast<char>(in.get()));
            if (peekChar(in) == '+' || peekChar(in) == '-')
                text.push_back(static_cast<char>(in.get()));
            if (!isDigit(peekChar(in)))
                throw std::runtime_error(ParseError);
            while (isDigit(peekChar(in)))
                text.push_back(static_cast<char>(in.get()));
        }
        number.str(text);
        double value = 0;
        number >> value;
        *this = value;
        return;
    }
    // Leading zeros are no number ("-0" alone is).
    const size_t digits = text[0] == '-' ? 1 : 0;
    if (text.size() > digits + 1 && text[digits] == '0')
        throw std::runtime_error(ParseError);
    number.str(text);
    int64_t value = 0;
    // A value the type cannot hold is refused rather than clamped to its extreme.
    if (!(number >> value))
        throw std::runtime_error(ParseError);
    *this = value;
}
