// Runs the random driver of the library's public API (sound_api_driver.cpp) over input files, without
// libFuzzer: for a build with another sanitizer (ThreadSanitizer) or none.
//   sound_api_replay [--live] FILE|DIR...
// --live leaves the streams' workers running freely between the checks, racing the calls.
// Exit code 0 when every input ran; a broken invariant aborts.
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/sound_api_driver.h"

namespace {

void Collect(const std::string& path, std::vector<std::string>* files) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        fprintf(stderr, "sound_api_replay: %s: not found\n", path.c_str());
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        files->push_back(path);
        return;
    }
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') names.push_back(path + "/" + e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) Collect(n, files);
}

}  // namespace

int main(int argc, char** argv) {
    DriverOptions options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--live") == 0)
            options.bLiveWorkers = true;
        else
            Collect(argv[i], &files);
    }
    if (files.empty()) {
        fprintf(stderr, "usage: sound_api_replay [--live] FILE|DIR...\n");
        return 2;
    }
    for (const std::string& f : files) {
        std::ifstream in(f, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        RunSoundApiInput(bytes.data(), bytes.size(), options);
    }
    printf("sound_api_replay: %zu inputs passed%s\n", files.size(),
           options.bLiveWorkers ? " (live workers)" : "");
    return 0;
}
