// Where the main window opens and how small it may become: from the monitor's work area, its DPI
// and the size of the window's frame to rectangles in physical pixels. Plain arithmetic, so the
// Windows shell only measures and applies it.
#pragma once

namespace orvel::host {

// A rectangle in physical pixels; a secondary monitor may lie at negative coordinates.
struct ScreenRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// What the frame (borders and title bar) adds on each side of the client area, in physical
// pixels at the monitor's DPI.
struct FrameInsets {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct ScreenSize {
  int width = 0, height = 0;
  friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

// Logical pixels (96 per inch) at `dpi`, rounded to the nearest physical pixel.
int physicalPixels(int logical, unsigned dpi);

// The window's outer rectangle: the default client size centred in the work area where it fits;
// otherwise the largest client area that fits, never below the minimum unless the work area
// itself is smaller. The whole window, and so its title bar, lies inside the work area.
ScreenRect initialWindowRect(const ScreenRect& workArea, unsigned dpi, const FrameInsets& frame);

// The smallest outer size the user may drag the window to: the minimum client size with its
// frame, or the work area where that is smaller.
ScreenSize minimumWindowSize(const ScreenRect& workArea, unsigned dpi, const FrameInsets& frame);

}  // namespace orvel::host
