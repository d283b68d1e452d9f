#include "hwinfo/src/SystemInfo.h"

#include "FakeCommand.h"

#include <gtest/gtest.h>

#include <cpuid.h>
#include <signal.h>
#include <sys/utsname.h>

#include <cerrno>
#include <fstream>
#include <regex>

using namespace hwinfo;

namespace {

std::string unameRelease()
{
    utsname name{};
    uname(&name);
    return name.release;
}

std::string jsonArrayOf(const std::vector<std::string>& names)
{
    std::string text = "[";
    for (size_t i = 0; i < names.size(); ++i)
        text += (i ? ",\"" : "\"") + names[i] + "\"";
    return text + "]";
}

} // namespace

TEST(LsbRelease, ValueOfTheFirstLine)
{
    struct Case
    {
        const char* output;
        const char* value;
    };
    const Case cases[] = {
        {"Description:\tOrvanta Linux 1.0\n", "Orvanta Linux 1.0"},
        {"Description:\tFirst\nDescription:\tSecond\n", "First"},
        {"a line without a colon\n", "a line without a colon"},
        {"Release: 1.0:beta\n", "1.0:beta"}, // the first colon counts, one character is skipped
        {"Release:\t12", "12"}, // no line break at the end
        {"Codename:x\n", ""}, // the skipped character was all there was
        {"Codename:\n", ""}, // ends in its colon: empty, not an error
        {":\n", ""},
        {"\n", ""}, // empty first line
        {"", ""}, // no output at all
        {"\nDescription:\tLater\n", ""}, // only the first line is read
    };
    FakeCommand lsb("lsb_release");
    for (const Case& c : cases) {
        lsb.setOutputs({{"-d", c.output}});
        EXPECT_EQ(lsbRelease(LsbDescription), c.value) << "output: " << c.output;
    }
}

TEST(LsbRelease, SelectorsChooseTheOption)
{
    FakeCommand lsb("lsb_release");
    lsb.setOutputs({{"-d", "Description:\tD\n"},
                    {"-r", "Release:\tR\n"},
                    {"-c", "Codename:\tC\n"},
                    {"-i", "Distributor ID:\tI\n"},
                    {"", "No option:\tnone\n"}});
    EXPECT_EQ(lsbRelease(0), "D");
    EXPECT_EQ(lsbRelease(1), "R");
    EXPECT_EQ(lsbRelease(2), "C");
    EXPECT_EQ(lsbRelease(3), "I");
    EXPECT_EQ(lsbRelease(4), "none");
    EXPECT_EQ(lsbRelease(-1), "none");
}

TEST(LsbRelease, ChildStillWritingIsKilledAndReaped)
{
    FakeCommand lsb("lsb_release");
    const std::string pidFile = lsb.folder() + "/pid";
    lsb.setOutputs({{"-d", "Description:\tX\n"}}, "exec sleep 30", "echo $$ > '" + pidFile + "'");
    EXPECT_EQ(lsbRelease(LsbDescription), "X");
    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);
    errno = 0;
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(LsbRelease, MissingCommandThrows)
{
    FakeCommand lsb("lsb_release");
    lsb.makeUnavailable();
    EXPECT_ANY_THROW(lsbRelease(LsbDescription));
    EXPECT_ANY_THROW(SystemInfo());
}

TEST(SwVers, FirstLineWholeOrAllValues)
{
    FakeCommand swVersCommand("sw_vers");
    const std::string all = "ProductName:\tmacOS\nProductVersion:\t14.1\nno colon\n\nBuildVersion:\t23B74\n";
    swVersCommand.setOutputs(
        {{"-productName", "ProductName:\tmacOS\n"}, {"-productVersion", "14.1\nignored\n"}, {"", all}});
    EXPECT_EQ(swVers(0), "ProductName:\tmacOS");
    EXPECT_EQ(swVers(1), "14.1");
    EXPECT_EQ(swVers(2), "14.1");
    EXPECT_EQ(swVers(3), "macOS 14.1 ");
}

TEST(SystemInfo, FieldsAndExactJson)
{
    FakeCommand lsb("lsb_release");
    lsb.setOutputs({{"-r", "Release:\t1.0\n"},
                    {"-i", "Distributor ID:\tOrvantaOS\n"},
                    {"-d", "Description:\tOrvanta \"Lab\" \\ Linux\t1\x01 \xc3\xbc\n"}});
    const SystemInfo info;
    EXPECT_EQ(info.osRelease(), "1.0");
    EXPECT_EQ(info.osDistributor(), "OrvantaOS");
    EXPECT_EQ(info.osDescription(), "Orvanta \"Lab\" \\ Linux\t1\x01 \xc3\xbc");
    EXPECT_EQ(info.kernel(), unameRelease());

    // Members in byte order of their names; quotation mark, backslash and control bytes
    // escaped, UTF-8 copied unchanged.
    const std::string expected = "{\"cpuName\":\"" + cpuBrand() + "\",\"gpuNames\":" + jsonArrayOf(gpuNameList())
        + ",\"kernel\":\"" + unameRelease()
        + "\",\"osVersion\":\"Orvanta \\\"Lab\\\" \\\\ Linux\\t1\\u0001 \xc3\xbc\"}";
    EXPECT_EQ(info.toJson().toString(), expected);
}

TEST(SystemInfo, EmptyOutputGivesEmptyValuesNotUnknown)
{
    FakeCommand lsb("lsb_release");
    lsb.setOutputs({{"-d", "\n"}, {"-r", "Release:\n"}});
    const SystemInfo info;
    EXPECT_EQ(info.osDescription(), "");
    EXPECT_EQ(info.osRelease(), "");
    EXPECT_EQ(info.osDistributor(), "");
    EXPECT_NE(info.toJson().toString().find("\"osVersion\":\"\"}"), std::string::npos);
}

TEST(Processor, SignatureIsLeafOneInLowerCaseHex)
{
    const std::string signature = cpuSignature();
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        GTEST_SKIP() << "no identification instruction";
    ASSERT_TRUE(std::regex_match(signature, std::regex("(0|[1-9a-f][0-9a-f]*)(,(0|[1-9a-f][0-9a-f]*)){3}")))
        << signature;
    // EBX carries the APIC id of whichever core ran the instruction; the others are fixed.
    const std::string registers = signature + ",";
    std::vector<std::string> fields;
    for (size_t start = 0, comma; (comma = registers.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(registers.substr(start, comma - start));
    EXPECT_EQ(std::stoul(fields[0], nullptr, 16), eax);
    EXPECT_EQ(std::stoul(fields[2], nullptr, 16), ecx);
    EXPECT_EQ(std::stoul(fields[3], nullptr, 16), edx);
}

TEST(Processor, BrandHasNoSurroundingBlanks)
{
    const std::string brand = cpuBrand();
    if (brand.empty())
        GTEST_SKIP() << "no brand text";
    const std::string blanks = " \t\n\v\f\r";
    EXPECT_EQ(blanks.find(brand.front()), std::string::npos);
    EXPECT_EQ(blanks.find(brand.back()), std::string::npos);
}
