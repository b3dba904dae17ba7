// What the benchmark programs share: default flags (repetitions interleaved at random, so a
// benchmark and its peer see the same machine) that the command line can override, and the name
// under which a run is reported.
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace bench {

// argv with each of `defaults` ("--flag=value") inserted unless the command line sets that flag;
// the strings must outlive the returned vector. The vector ends with a null pointer, as argv does.
inline std::vector<char*> WithDefaultFlags(int argc, char** argv,
                                           std::initializer_list<const char*> defaults) {
    std::vector<char*> args(argv, argv + argc);
    for (const char* flag : defaults) {
        const char* eq = std::strchr(flag, '=');
        const size_t nameLength = eq ? static_cast<size_t>(eq - flag) : std::strlen(flag);
        bool given = false;
        for (int i = 1; i < argc; ++i) given |= std::strncmp(argv[i], flag, nameLength) == 0;
        if (!given) args.insert(args.begin() + 1, const_cast<char*>(flag));
    }
    args.push_back(nullptr);
    return args;
}

// Initializes Google Benchmark with the defaults; false when the command line has unknown flags.
inline bool Initialize(int argc, char** argv, std::initializer_list<const char*> defaults) {
    static std::vector<char*> args;
    args = WithDefaultFlags(argc, argv, defaults);
    int count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

// "BM_Name/arg/arg", the name a run is known by in the ratios.
inline std::string RunName(const benchmark::BenchmarkReporter::Run& run) {
    std::string name = run.run_name.function_name;
    if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
    return name;
}

}  // namespace bench
