// GetCommandLineA: the process's command line in Windows form, built once from /proc/self, or the
// test's replacement.
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_hook.h"
#include "platform/kernel/kernel_internal.h"

namespace {

// Quotes one argument so that the Windows argument parser gives it back unchanged.
void AppendArgument(std::string& out, const std::string& arg) {
    // An argument without blanks or quotes goes out as it is, backslashes included, because the
    // parser gives them a meaning only before a quote. An empty one takes the quoted path, or it
    // would vanish between two separators.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
        out += arg;
        return;
    }
    out += '"';
    size_t nBackslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++nBackslashes;
            continue;
        }
        // Backslashes before a quote are doubled and the quote escaped; others stay as they are.
        out.append(c == '"' ? nBackslashes * 2 + 1 : nBackslashes, '\\');
        nBackslashes = 0;
        out += c;
    }
    out.append(nBackslashes * 2, '\\');  // they stand before the closing quote
    out += '"';
}

// Each argument ends in a NUL, so two NULs in a row give an empty argument, which is kept. The
// result is empty when the file cannot be read.
std::vector<std::string> ReadProcCmdline() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

std::string BuildProcessCommandLine() {
    std::vector<std::string> args = ReadProcCmdline();
    std::string exePath;
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path));
    // readlink adds no terminator and cuts a long path silently, so a count that fills the buffer
    // may be a cut path and is not used.
    if (n > 0 && static_cast<size_t>(n) < sizeof(path)) {
        exePath.assign(path, static_cast<size_t>(n));
    } else if (!args.empty()) {
        exePath = args[0];
    }
    if (!args.empty()) args.erase(args.begin());
    return kernel_internal::BuildCommandLine(exePath, args);
}

struct CommandLines {
    std::mutex mutex;
    std::string process;
    bool bProcessBuilt = false;
};

// Never deleted, so the pointer GetCommandLineA gave out holds even while static destructors run.
CommandLines& Lines() {
    static CommandLines* pLines = new CommandLines;
    return *pLines;
}

}  // namespace

std::string kernel_internal::BuildCommandLine(const std::string& exePath,
                                              const std::vector<std::string>& args) {
    std::string path = exePath;
    for (char& c : path)
        if (c == '/') c = '\\';
    std::string line = path.find(' ') == std::string::npos ? path : '"' + path + '"';
    for (const std::string& arg : args) {
        line += ' ';
        AppendArgument(line, arg);
    }
    return line;
}

// The caller gets a pointer into the shared string and must not free it. The string is built once
// and not assigned again, which keeps earlier pointers valid.
LPSTR GetCommandLineA() {
    if (kernel_internal::TestHook* pHook = kernel_internal::CurrentTestHook()) {
        if (LPSTR replaced = pHook->ReplacedCommandLine()) return replaced;
    }
    CommandLines& lines = Lines();
    std::lock_guard<std::mutex> lock(lines.mutex);
    if (!lines.bProcessBuilt) {
        lines.process = BuildProcessCommandLine();
        lines.bProcessBuilt = true;
    }
    return lines.process.data();
}
