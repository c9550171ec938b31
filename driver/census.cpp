// The driver's census of the stack: the video mode asked and got, logged at
// each SDL_SetVideoMode (whose own flips the script player leaves out), and the libraries the program runs on (their
// own versions, their files, SDL_mixer's decoders), written to stack.txt.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace qvdriver {

namespace {

// The libraries the program runs on, as they say themselves: looked up by
// name, since an old port may lack a call.
std::string LinkedVersion(const char *call) {
  auto get = reinterpret_cast<const SDL_version *(*)()>(dlsym(RTLD_DEFAULT, call));
  const SDL_version *v = get != nullptr ? get() : nullptr;
  if (v == nullptr) return "-";
  return std::to_string(v->major) + "." + std::to_string(v->minor) + "." + std::to_string(v->patch);
}

}  // namespace

void WriteStack(Driver &d) {
  qvrecords::StackSheet stack;
  stack.sdl = LinkedVersion("SDL_Linked_Version");
  stack.sdl_image = LinkedVersion("IMG_Linked_Version");
  stack.sdl_mixer = LinkedVersion("Mix_Linked_Version");
  stack.sdl_ttf = LinkedVersion("TTF_Linked_Version");
  // SDL_gfx has no version call: its file is the evidence, as for the rest.
  if (FILE *maps = std::fopen("/proc/self/maps", "re")) {
    char line[4096];
    while (std::fgets(line, sizeof line, maps)) {
      const char *path = std::strchr(line, '/');
      if (path == nullptr || std::strstr(path, "/libSDL") == nullptr) continue;
      std::string file(path, std::strcspn(path, "\n"));
      bool known = false;
      for (const std::string &s2 : stack.libraries) known = known || s2 == file;
      if (!known) stack.libraries.push_back(file);
    }
    std::fclose(maps);
  }
  using Count = int (*)();
  using Name = const char *(*)(int);
  auto music_n = reinterpret_cast<Count>(dlsym(RTLD_DEFAULT, "Mix_GetNumMusicDecoders"));
  auto music = reinterpret_cast<Name>(dlsym(RTLD_DEFAULT, "Mix_GetMusicDecoder"));
  auto chunk_n = reinterpret_cast<Count>(dlsym(RTLD_DEFAULT, "Mix_GetNumChunkDecoders"));
  auto chunk = reinterpret_cast<Name>(dlsym(RTLD_DEFAULT, "Mix_GetChunkDecoder"));
  if (music_n != nullptr && music != nullptr)
    for (int i = 0; i < music_n(); ++i) stack.music_decoders.push_back(music(i) ? music(i) : "?");
  if (chunk_n != nullptr && chunk != nullptr)
    for (int i = 0; i < chunk_n(); ++i) stack.chunk_decoders.push_back(chunk(i) ? chunk(i) : "?");
  qvrecords::WriteSheetOf(d.out, stack);
}

}  // namespace qvdriver

extern "C" {

SDL_Surface *SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags) {
  using namespace qvdriver;
  static auto real = Real<SDL_Surface *(*)(int, int, int, Uint32)>("SDL_SetVideoMode");
  Driver &d = D();
  d.in_set_video_mode = true;
  d.mode_flips = 0;
  SDL_Surface *screen = real(width, height, bpp, flags);
  d.in_set_video_mode = false;
  if (!d.active) return screen;
  qvrecords::VideoMode mode;
  mode.w = width, mode.h = height, mode.bpp = bpp, mode.flags = flags;
  mode.got = screen != nullptr;
  if (screen != nullptr) {
    mode.got_w = screen->w, mode.got_h = screen->h, mode.got_bpp = screen->format->BitsPerPixel;
    mode.got_flags = screen->flags;
    mode.pitch = screen->pitch;
    mode.rmask = screen->format->Rmask, mode.gmask = screen->format->Gmask, mode.bmask = screen->format->Bmask;
  }
  mode.mode_flips = d.mode_flips;
  Log(d, ToRecord(mode));
  return screen;
}

}  // extern "C"
