#pragma once
// The program's own scroll-bar extent (width of vertical, height of horizontal bars), applied
// to every screen: a touch till wants bars a finger can hit.

namespace kova {

int scrollBarExtent();
// Applies the extent program-wide; a value below 1 restores the style's own size.
void setScrollBarExtent(int pixels);

} // namespace kova
