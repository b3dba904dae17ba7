// Calls the plugin, which holds its own copy of the library, with a sound named by its absolute path.
#include <cstdio>

extern "C" int sound_plugin_play(const char* name);

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] != '/') {
        std::fprintf(stderr, "usage: plugin_host /ABSOLUTE/PATH.wav\n");
        return 2;
    }
    int result = sound_plugin_play(argv[1]);
    std::printf("plugin: %s\n", result == 0 ? "played" : result == 1 ? "did not play" : "no audio device");
    return result;
}
