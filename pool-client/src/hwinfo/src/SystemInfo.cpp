#include "hwinfo/src/SystemInfo.h"

#include "gpu/GpuDevices.h"

#include <boost/process.hpp>
#include <libcpuid.h>
#include <signal.h>
#include <sys/utsname.h>

#include <cstdio>
#include <istream>

namespace bp = boost::process;

namespace hwinfo {

namespace {

const char* const Blanks = " \t\n\v\f\r";

// "Name:<tab>value" gives value (the character after the colon is skipped), a line without
// a colon is the value itself. A line that ends at its colon has an empty value.
std::string valueOfLine(const std::string& line)
{
    const std::string::size_type colon = line.find(':');
    if (colon == std::string::npos)
        return line;
    const std::string::size_type start = colon + 2;
    return start < line.size() ? line.substr(start) : std::string();
}

enum class Output { FirstValue, FirstLineWhole, AllValues };
enum class End { KillWhenRunning, Wait };

// The value that `program` prints when called with `option`: the value of its first line, that
// line whole, or the values of all its lines up to an empty one, each followed by a blank.
std::string readCommand(const std::string& program, const std::string& option, Output wanted, End end)
{
    // Looked up here: the process library's own search of a command line skips the first
    // folder of PATH. A program not found is left to the process library to report.
    boost::filesystem::path executable = bp::search_path(program);
    if (executable.empty())
        executable = program;
    std::vector<std::string> arguments;
    if (!option.empty())
        arguments.push_back(option);

    bp::ipstream output;
    bp::child child(executable, bp::args(arguments), bp::std_out > output);

    std::string value;
    std::string line;
    if (wanted == Output::AllValues) {
        while (std::getline(output, line) && !line.empty()) {
            if (line.find(':') != std::string::npos)
                value += valueOfLine(line) + " ";
        }
    } else if (std::getline(output, line) && !line.empty()) {
        value = wanted == Output::FirstLineWhole ? line : valueOfLine(line);
    }
    // The library's terminate does not wait for the child; a killed child is reaped here.
    if (end == End::KillWhenRunning && child.running())
        ::kill(child.id(), SIGKILL);
    child.wait();
    return value;
}

bool identifyProcessor(cpu_raw_data_t& raw, cpu_id_t& data)
{
    return cpuid_present() && cpuid_get_raw_data(&raw) >= 0 && cpu_identify(&raw, &data) == 0;
}

} // namespace

SystemInfo::SystemInfo()
    : m_osRelease("Unknown")
    , m_osDistributor("Unknown")
    , m_osDescription("Unknown")
    , m_kernel("Unknown")
{
    m_osRelease = lsbRelease(LsbRelease);
    m_osDistributor = lsbRelease(LsbDistributor);
    m_osDescription = lsbRelease(LsbDescription);
    m_kernel = kernelRelease();
}

std::string SystemInfo::osRelease() const
{
    return m_osRelease;
}

std::string SystemInfo::osDistributor() const
{
    return m_osDistributor;
}

std::string SystemInfo::osDescription() const
{
    return m_osDescription;
}

std::string SystemInfo::kernel() const
{
    return m_kernel;
}

JsonValue SystemInfo::toJson() const
{
    JsonValue json = JsonValue::fromObject({});
    JsonValue::Array names;
    for (const std::string& name : gpuNameList())
        names.push_back(JsonValue::fromString(name));
    json.set("cpuName", JsonValue::fromString(cpuBrand()));
    json.set("gpuNames", JsonValue::fromArray(std::move(names)));
    json.set("osVersion", JsonValue::fromString(m_osDescription));
    json.set("kernel", JsonValue::fromString(m_kernel));
    return json;
}

std::string lsbRelease(int selector)
{
    static const char* const options[] = {"-d", "-r", "-c", "-i"};
    const std::string option = selector >= 0 && selector < 4 ? options[selector] : "";
    // Only the first line is wanted; a child that goes on writing is not waited for.
    return readCommand("lsb_release", option, Output::FirstValue, End::KillWhenRunning);
}

std::string swVers(int selector)
{
    std::string option;
    if (selector == 0)
        option = "-productName";
    else if (selector == 1 || selector == 2)
        option = "-productVersion";
    return readCommand("sw_vers", option, selector == 3 ? Output::AllValues : Output::FirstLineWhole, End::Wait);
}

std::string kernelRelease()
{
    utsname name{};
    if (uname(&name) != 0)
        return "Unknown";
    return name.release;
}

std::string cpuBrand()
{
    cpu_raw_data_t raw{};
    cpu_id_t data{};
    if (!identifyProcessor(raw, data))
        return std::string();
    const std::string brand = data.brand_str;
    const std::string::size_type first = brand.find_first_not_of(Blanks);
    if (first == std::string::npos)
        return std::string();
    return brand.substr(first, brand.find_last_not_of(Blanks) - first + 1);
}

std::string cpuSignature()
{
    cpu_raw_data_t raw{};
    cpu_id_t data{};
    if (!identifyProcessor(raw, data))
        return std::string();
    const uint32_t* leaf = raw.basic_cpuid[1];
    char text[4 * 9 + 1];
    std::snprintf(text, sizeof text, "%x,%x,%x,%x", leaf[EAX], leaf[EBX], leaf[ECX], leaf[EDX]);
    return text;
}

std::vector<std::string> gpuNameList()
{
    std::vector<std::string> names;
    for (const CudaDeviceInfo& device : getCudaDevices())
        names.push_back(device.name);
    for (const OpenCLDeviceInfo& device : getListedOpenCLDevices())
        names.push_back(device.name);
    return names;
}

} // namespace hwinfo
