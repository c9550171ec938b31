// The display faults' hook into the fault library's one ioctl.
#pragma once

namespace qvfaults {

// At a pan of the framebuffer: spoils the page about to be shown, when a
// display fault is chosen.
void SpoilShownPage(unsigned long request, unsigned long arg);

// After a flip that SDL showed without a pan (it copied its software surface
// into the framebuffer): spoils the framebuffer's visible page, when a
// display fault of that path is chosen.
void SpoilUpdatedPage(bool paged);

}  // namespace qvfaults
