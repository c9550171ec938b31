// The text and picture test screens.
#pragma once

void TestSDLTTF();
void TestSDLImage();
