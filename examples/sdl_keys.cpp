// An SDL2 window: key 1 plays a sound, SPACE starts the music and then pauses and resumes it, until
// the window is closed: sdl_keys SOUND MUSIC
#define SDL_MAIN_HANDLED  // our own main, on every system
#include <SDL.h>

#include <climits>
#include <cstdlib>

#include "soundlib/static_sound.h"
#include "soundlib/stream_sound.h"

int main(int argc, char** argv) {
    if (argc != 3 || SDL_Init(SDL_INIT_VIDEO) != 0) return 2;
    SDL_Window* window =
        SDL_CreateWindow("sdl_keys", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 320, 200, 0);
    SoundDevice device(2, 44100, 16);  // the library leaves the program's own SDL as it is
    if (!window || FAILED(device.Initialize(nullptr, DSSCL_PRIORITY))) return 1;
    char szSound[PATH_MAX], szMusic[PATH_MAX];
    StaticSound shot(&device, realpath(argv[1], szSound) ? szSound : argv[1], 2);
    StreamSound music(&device, realpath(argv[2], szMusic) ? szMusic : argv[2]);
    if (FAILED(shot.Load()) || FAILED(music.Create())) return 1;
    music.SetLoop(TRUE);
    for (SDL_Event event;; SDL_Delay(5)) {
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) return 0;  // the sounds, then the device, go before SDL does
            if (event.type != SDL_KEYDOWN || event.key.repeat) continue;
            if (event.key.keysym.sym == SDLK_1) shot.Play();
            if (event.key.keysym.sym == SDLK_SPACE && music.GetState() == STREAM_PLAYING)
                music.Pause();
            else if (event.key.keysym.sym == SDLK_SPACE)
                music.Play(0, 0, VolumeFromDecibels(-1.0));
        }
        device.Update();  // the fades and the voices' stop fades
    }
}
