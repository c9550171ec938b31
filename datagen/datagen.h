// The parts of the data generator. Each maker returns the bytes of one file;
// the main routine writes them into the data folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace datagen {

// Interleaved 16-bit stereo at kMusicRate.
using Pcm = std::vector<std::int16_t>;

constexpr int kEffectRate = 22050;  // the mixer's own rate: no conversion when played
constexpr int kMusicRate = 44100;

// The pictures (picture.h), written by stb_image_write.
std::string MakePng();
std::string MakeBmp();
std::string MakeJpeg();

// The sound effect: a two-note "coin" chime, 16-bit stereo PCM in a WAV file (the sides differ in timbre).
std::string MakeEffectWav();

// The melody: the opening of "Ode to Joy", with a bass line.
Pcm MakeMelody();
std::string EncodeOgg(const Pcm &pcm);
std::string EncodeMp3(const Pcm &pcm);

// The module: "Twinkle, Twinkle, Little Star" as a 4-channel "M.K." module.
std::string MakeModule();

}  // namespace datagen
