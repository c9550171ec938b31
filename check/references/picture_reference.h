// The test picture as the image screen should show it, made from the data
// generator's own definition of it: converted to 565, and turned a quarter
// turn anticlockwise and doubled in size for the rotated and zoomed copy.
#pragma once

#include <string>
#include <vector>

#include "check/references/frame.h"

namespace qvcheck {

// The picture in 565, as converting it to the display's format gives it.
Frame PictureFrame();
// Which pixels of the picture are magenta, the colour key.
std::vector<bool> PictureKeyed();
// Whether the references can show a fault: a picture of some size, of more
// than one colour, with keyed and unkeyed pixels; false and why when not.
bool PictureReferenceUsable(std::string &error);
// The picture turned by 90 degrees anticlockwise and zoomed by 2, nearest pixel.
Frame RotatedZoomedFrame();

}  // namespace qvcheck
