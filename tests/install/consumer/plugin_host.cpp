// Calls the plugin, which holds its own copy of the library.
#include <cstdio>

extern "C" int sound_plugin_play(const char* name);

int main() {
    int result = sound_plugin_play("sound\\test.wav");
    std::printf("plugin: %s\n", result == 0 ? "played" : result == 1 ? "did not play" : "no audio device");
    return result;
}
