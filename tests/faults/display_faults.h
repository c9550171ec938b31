// The display faults' hook into the fault library's one ioctl.
#pragma once

namespace qvfaults {

// At a pan of the framebuffer: spoils the page about to be shown, when a
// display fault is chosen.
void SpoilShownPage(unsigned long request, unsigned long arg);

}  // namespace qvfaults
