#pragma once

// A stand-in for an external command: a shell script in a folder of its own that is put first
// on PATH while the object lives. The script prints scripted bytes for its first argument.

#include <map>
#include <string>

class FakeCommand
{
public:
    explicit FakeCommand(std::string name);
    ~FakeCommand();

    FakeCommand(const FakeCommand&) = delete;
    FakeCommand& operator=(const FakeCommand&) = delete;

    // Output bytes by first argument ("" for a call without one); arguments not listed print
    // nothing. `beforehand` and `afterwards` are shell text run before and after printing
    // (for example "exec sleep 30" afterwards).
    void setOutputs(const std::map<std::string, std::string>& outputs, const std::string& afterwards = std::string(),
                    const std::string& beforehand = std::string());
    // Removes the script and leaves only its folder on PATH, so no program can be found.
    void makeUnavailable();

    const std::string& folder() const { return m_folder; }

private:
    std::string m_name;
    std::string m_folder;
    std::string m_savedPath;
};
