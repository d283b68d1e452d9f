#include "ErrorOf.h"
#include "UnexpectedVariantException.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

void decodeVector(const std::string& text)
{
    fromHex(text);
}

void decodeIntoOneByte(const std::string& text)
{
    uint8_t buffer[1];
    fromHex(text, buffer, sizeof buffer);
}

TEST(Hex, DecodesBothLetterCases)
{
    EXPECT_EQ(fromHex("0aFf"), (std::vector<uint8_t>{0x0A, 0xFF}));
    EXPECT_TRUE(fromHex("").empty());
}

TEST(Hex, ThrowingDecodersName)
{
    struct Case
    {
        void (*call)(const std::string&);
        const char* text;
        const char* error;
    } cases[] = {
        {decodeVector, "abc", "fromHex: invalid string size"},
        {decodeVector, "zz", "fromHex: invalid character"},
        {decodeVector, "0x12", "fromHex: invalid character"},
        {decodeVector, "a b", "fromHex: invalid string size"}, // length before characters
        {decodeIntoOneByte, "0102", "fromHex: invalid buffer size"},
        {decodeIntoOneByte, "0g", "fromHex: invalid character"},
        {decodeIntoOneByte, "012", "fromHex: invalid string size"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { c.call(c.text); }), c.error) << c.text;
}

TEST(Hex, NonThrowingDecoders)
{
    std::vector<uint8_t> bytes{0x11};
    EXPECT_TRUE(tryFromHex("", bytes));
    EXPECT_TRUE(tryFromHex("A0b1", bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x11, 0xA0, 0xB1}));
    EXPECT_FALSE(tryFromHex("123", bytes));
    EXPECT_EQ(bytes.size(), 3u);
    EXPECT_FALSE(tryFromHex("22zz", bytes)); // the byte before the bad one stays appended
    EXPECT_EQ(bytes.back(), 0x22);

    uint8_t buffer[2] = {};
    size_t written = 99;
    EXPECT_FALSE(tryFromHex("010203", buffer, sizeof buffer, written));
    EXPECT_FALSE(tryFromHex("0", buffer, sizeof buffer, written));
    EXPECT_FALSE(tryFromHex("0q", buffer, sizeof buffer, written));
    EXPECT_EQ(written, 99u);
    EXPECT_TRUE(tryFromHex("beef", buffer, sizeof buffer, written));
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(buffer[0], 0xBE);
    EXPECT_EQ(buffer[1], 0xEF);
}

TEST(Hex, EncodesLowerCase)
{
    const std::vector<uint8_t> bytes{0x00, 0xAB};
    EXPECT_EQ(toHex(bytes.data(), bytes.size()), "00ab");
    EXPECT_EQ(toHex(bytes), "00ab");
    std::string text = "x";
    toHex(bytes, text);
    toHex(bytes.data(), 1, text);
    EXPECT_EQ(text, "x00ab00");
}

TEST(Hex, PodFromHexNeedsTheExactSize)
{
    uint32_t word = 0;
    podFromHex("01020304", word);
    EXPECT_EQ(word, 0x04030201u);
    for (const char* bad : {"010203", "0102030405", "0102030g"}) {
        try {
            podFromHex(bad, word);
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "podFromHex failed");
        }
    }
}

TEST(UnexpectedVariantException, KeepsBothVariantsAndItsText)
{
    const UnexpectedVariantException plain;
    EXPECT_STREQ(plain.what(), "Unexpected job variant");
    EXPECT_EQ(plain.minerVariant, -1);
    EXPECT_EQ(plain.jobVariant, -1);
    const UnexpectedVariantException copy = UnexpectedVariantException(3, 4);
    EXPECT_EQ(copy.minerVariant, 3);
    EXPECT_EQ(copy.jobVariant, 4);
    EXPECT_STREQ(copy.what(), "Unexpected job variant");
}

} // namespace
