#include "api/ExactJson.h"

namespace Orvanta {

namespace ExactJson {

namespace {

// Significant digits a double gives back exactly, whatever they are.
constexpr int ExactDigits = 15;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isNumberChar(char c)
{
    return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The digits of the number's mantissa from the first to the last that is not zero.
int significantDigits(const char* begin, const char* end)
{
    int count = 0;
    int zerosPending = 0;
    bool started = false;
    for (const char* c = begin; c != end && *c != 'e' && *c != 'E'; ++c) {
        if (!isDigit(*c))
            continue;
        if (*c == '0') {
            if (started)
                ++zerosPending;
            continue;
        }
        started = true;
        count += zerosPending + 1;
        zerosPending = 0;
    }
    return count;
}

} // namespace

QByteArray keepLongNumbers(const QByteArray& json)
{
    QByteArray out;
    int copied = 0;
    bool inString = false;
    const char* data = json.constData();
    const int size = json.size();
    for (int i = 0; i < size;) {
        const char c = data[i];
        if (inString) {
            if (c == '\\')
                i += 2;
            else {
                inString = c != '"';
                ++i;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
            ++i;
            continue;
        }
        if (c != '-' && !isDigit(c)) {
            ++i;
            continue;
        }
        int end = i;
        while (end < size && isNumberChar(data[end]))
            ++end;
        if (significantDigits(data + i, data + end) > ExactDigits) {
            // Copied only once a number needs it: most replies pass through untouched.
            if (out.isNull())
                out.reserve(size + 64);
            out.append(data + copied, i - copied);
            out.append('"').append(data + i, end - i).append('"');
            copied = end;
        }
        i = end;
    }
    if (copied == 0)
        return json;
    out.append(data + copied, size - copied);
    return out;
}

QJsonDocument parse(const QByteArray& json)
{
    return QJsonDocument::fromJson(keepLongNumbers(json));
}

} // namespace ExactJson

} // namespace Orvanta
