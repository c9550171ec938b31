// The input, handheld controls and timer test screens.
#pragma once

void TestInput();
void TestNewJoystick();
void TestSDLTimer();
