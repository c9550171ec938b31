// quorvet-datacheck FOLDER: opens every data file with the library call that
// quorvet opens it with, and fails, naming the file, when one does not load
// or is not what it should be. Run after the generator, as part of the build.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

constexpr int kMaxPictureSide = 35;  // the image screen leaves room for 35 x 35

int failures = 0;

void Fail(const std::string &file, const char *what) {
  std::fprintf(stderr, "quorvet-datacheck: quorvet/%s %s: %s\n", file.c_str(), what, SDL_GetError());
  ++failures;
}

void CheckPicture(const std::string &folder, const char *name) {
  SDL_Surface *picture = IMG_Load((folder + "/" + name).c_str());
  if (picture == nullptr) return Fail(name, "does not load with IMG_Load");
  if (picture->w > kMaxPictureSide || picture->h > kMaxPictureSide) {
    SDL_SetError("%d x %d pixels, more than %d x %d", picture->w, picture->h, kMaxPictureSide, kMaxPictureSide);
    Fail(name, "is too large");
  }
  SDL_FreeSurface(picture);
}

struct MusicFile {
  const char *name;
  Mix_MusicType type;
  Mix_MusicType other;  // a second backend of the same kind
};

void CheckMusic(const std::string &folder, const MusicFile &m) {
  Mix_Music *music = Mix_LoadMUS((folder + "/" + m.name).c_str());
  if (music == nullptr) return Fail(m.name, "does not load with Mix_LoadMUS");
  const Mix_MusicType type = Mix_GetMusicType(music);
  if (type != m.type && type != m.other) {
    SDL_SetError("music type %d, expected %d", static_cast<int>(type), static_cast<int>(m.type));
    Fail(m.name, "loads as the wrong kind of music");
  }
  Mix_FreeMusic(music);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quorvet-datacheck FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  if (SDL_Init(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 128) != 0 || TTF_Init() != 0) {
    std::fprintf(stderr, "quorvet-datacheck: cannot open audio or fonts (SDL_AUDIODRIVER=dummy?): %s\n",
                 SDL_GetError());
    return 1;
  }

  for (const char *name : {"quorvet.png", "quorvet.bmp", "quorvet.jpg"}) CheckPicture(folder, name);

  if (Mix_Chunk *sound = Mix_LoadWAV((folder + "/sound.wav").c_str())) {
    Mix_FreeChunk(sound);
  } else {
    Fail("sound.wav", "does not load with Mix_LoadWAV");
  }

  constexpr std::array<MusicFile, 3> kMusic = {{
      {"music.ogg", MUS_OGG, MUS_OGG},
      {"music.mp3", MUS_MP3_MAD, MUS_MP3},
      {"music.mod", MUS_MOD, MUS_MOD},
  }};
  for (const MusicFile &m : kMusic) CheckMusic(folder, m);

  if (TTF_Font *font = TTF_OpenFont((folder + "/arial.ttf").c_str(), 12)) {
    TTF_CloseFont(font);
  } else {
    Fail("arial.ttf", "does not open with TTF_OpenFont at 12 points");
  }

  TTF_Quit();
  Mix_CloseAudio();
  SDL_Quit();
  if (failures == 0) std::puts("quorvet-datacheck: all data files load");
  return failures == 0 ? 0 : 1;
}
