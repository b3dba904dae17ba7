// A temporary folder standing in for the program's own: it holds an empty sound/ folder, and the
// Windows-form command line names a program inside it, so the device's base directory is this
// folder and sounds resolve "sound\x.wav" here. The destructor removes the folder and gives the
// real command line back.
#pragma once

#include <string>

namespace test_support {

class ProgramFolder {
public:
    explicit ProgramFolder(const char* prefix);
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    bool Ok() const { return !m_strDir.empty(); }
    const std::string& Dir() const { return m_strDir; }

private:
    std::string m_strDir;
};

}  // namespace test_support
