// The main window's rectangle on a monitor: scale, clamp to the work area, centre.
#include "window_geometry.h"

#include <algorithm>

#include "app_config.h"

namespace orvel::host {
namespace {

constexpr unsigned LOGICAL_DPI = 96;
static_assert(WINDOW_WIDTH >= WINDOW_MIN_WIDTH && WINDOW_HEIGHT >= WINDOW_MIN_HEIGHT);

// The client size that fits `room`: the wanted size where it fits, else all the room there is.
// Since the wanted size is above the minimum, this falls below the minimum only where the room
// itself does.
int fittedClient(int wanted, int room) {
  return std::clamp(room, 0, wanted);
}

}  // namespace

int physicalPixels(int logical, unsigned dpi) {
  const long long scaled = static_cast<long long>(logical) * dpi;
  return static_cast<int>((scaled + LOGICAL_DPI / 2) / LOGICAL_DPI);
}

ScreenRect initialWindowRect(const ScreenRect& workArea, unsigned dpi, const FrameInsets& frame) {
  const int frameWidth = frame.left + frame.right;
  const int frameHeight = frame.top + frame.bottom;
  const int width =
      frameWidth + fittedClient(physicalPixels(WINDOW_WIDTH, dpi), workArea.width() - frameWidth);
  const int height = frameHeight + fittedClient(physicalPixels(WINDOW_HEIGHT, dpi),
                                                workArea.height() - frameHeight);
  // A work area smaller than the frame alone still gets the title bar at its top left.
  const int left = workArea.left + std::max(0, (workArea.width() - width) / 2);
  const int top = workArea.top + std::max(0, (workArea.height() - height) / 2);
  return {left, top, left + width, top + height};
}

ScreenSize minimumWindowSize(const ScreenRect& workArea, unsigned dpi, const FrameInsets& frame) {
  const int width = frame.left + frame.right + physicalPixels(WINDOW_MIN_WIDTH, dpi);
  const int height = frame.top + frame.bottom + physicalPixels(WINDOW_MIN_HEIGHT, dpi);
  return {std::min(width, std::max(0, workArea.width())),
          std::min(height, std::max(0, workArea.height()))};
}

}  // namespace orvel::host
