// The sound-effect, streamed music and module music test screens.
#pragma once

void TestSDLMixerWAV();
void TestSDLMixerOGG();
void TestSDLMixerMP3();
void TestSDLMixerMOD();
