// The main window's rectangle on the displays people have: the default size where it fits,
// clamped to the work area (title bar included) where it does not.
#include "window_geometry.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app_config.h"

namespace orvel::host {
namespace {

// The frame of a resizable window with a title bar as the system measures it at each DPI.
constexpr FrameInsets FRAME_100{8, 31, 8, 8};
constexpr FrameInsets FRAME_125{10, 39, 10, 10};
constexpr FrameInsets FRAME_150{12, 46, 12, 12};
constexpr FrameInsets FRAME_175{14, 54, 14, 14};
constexpr FrameInsets FRAME_200{16, 62, 16, 16};

struct Display {
  const char* name;
  ScreenRect workArea;
  unsigned dpi;
  FrameInsets frame;
  ScreenRect window;
};

const Display DISPLAYS[] = {
    {"1920x1080 at 100 %", {0, 0, 1920, 1040}, 96, FRAME_100, {402, 90, 1518, 949}},
    // 1025 px of client and its frame are taller than the 1030 px the taskbar leaves.
    {"1920x1080 at 125 %", {0, 0, 1920, 1030}, 120, FRAME_125, {262, 0, 1657, 1030}},
    {"1920x1080 at 150 %", {0, 0, 1920, 1020}, 144, FRAME_150, {123, 0, 1797, 1020}},
    {"1920x1080 at 175 %", {0, 0, 1920, 1010}, 168, FRAME_175, {0, 0, 1920, 1010}},
    {"1366x768 at 100 %", {0, 0, 1366, 728}, 96, FRAME_100, {125, 0, 1241, 728}},
    {"1280x720 at 100 %", {0, 0, 1280, 680}, 96, FRAME_100, {82, 0, 1198, 680}},
    {"3840x2160 at 200 %", {0, 0, 3840, 2080}, 192, FRAME_200, {804, 181, 3036, 1899}},
    {"taskbar on the left", {62, 0, 1920, 1080}, 96, FRAME_100, {433, 110, 1549, 969}},
    {"taskbar at the top", {0, 40, 1366, 768}, 96, FRAME_100, {125, 40, 1241, 768}},
    {"secondary monitor left of and above the primary",
     {-1280, -200, 0, 824},
     96,
     FRAME_100,
     {-1198, -118, -82, 741}},
    {"secondary monitor at 150 %, left of and above the primary",
     {-1920, -1080, 0, 0},
     144,
     FRAME_150,
     {-1797, -1080, -123, 0}},
    // Smaller than the minimum: the window fits the screen rather than the minimum.
    {"800x600 at 100 %", {0, 0, 800, 560}, 96, FRAME_100, {0, 0, 800, 560}},
};

TEST(WindowGeometry, OpensWholeOnEveryDisplay) {
  for (const Display& d : DISPLAYS) {
    const ScreenRect window = initialWindowRect(d.workArea, d.dpi, d.frame);
    EXPECT_EQ(window, d.window) << d.name << ": got " << window.left << ", " << window.top << ", "
                                << window.right << ", " << window.bottom;

    // The whole window, title bar included, is on the work area, centred where it is smaller.
    EXPECT_GE(window.left, d.workArea.left) << d.name;
    EXPECT_GE(window.top, d.workArea.top) << d.name;
    EXPECT_LE(window.right, d.workArea.right) << d.name;
    EXPECT_LE(window.bottom, d.workArea.bottom) << d.name;
    EXPECT_LE(std::abs((window.left - d.workArea.left) - (d.workArea.right - window.right)), 1)
        << d.name;
    EXPECT_LE(std::abs((window.top - d.workArea.top) - (d.workArea.bottom - window.bottom)), 1)
        << d.name;

    // The client area is the default size where that fits, and below the minimum only where the
    // work area is.
    const int clientWidth = window.width() - d.frame.left - d.frame.right;
    const int clientHeight = window.height() - d.frame.top - d.frame.bottom;
    EXPECT_LE(clientWidth, physicalPixels(WINDOW_WIDTH, d.dpi)) << d.name;
    EXPECT_LE(clientHeight, physicalPixels(WINDOW_HEIGHT, d.dpi)) << d.name;
    if (clientWidth < physicalPixels(WINDOW_WIDTH, d.dpi)) {
      EXPECT_EQ(window.width(), d.workArea.width()) << d.name;
    }
    if (clientHeight < physicalPixels(WINDOW_HEIGHT, d.dpi)) {
      EXPECT_EQ(window.height(), d.workArea.height()) << d.name;
    }
    const ScreenSize minimum = minimumWindowSize(d.workArea, d.dpi, d.frame);
    EXPECT_GE(window.width(), minimum.width) << d.name;
    EXPECT_GE(window.height(), minimum.height) << d.name;
  }
}

TEST(WindowGeometry, TheMinimumIsTheMinimumClientOrTheWorkArea) {
  EXPECT_EQ(minimumWindowSize({0, 0, 1920, 1040}, 96, FRAME_100), (ScreenSize{536, 599}));
  EXPECT_EQ(minimumWindowSize({0, 0, 1920, 1020}, 144, FRAME_150), (ScreenSize{804, 898}));
  EXPECT_EQ(minimumWindowSize({0, 0, 800, 560}, 96, FRAME_100), (ScreenSize{536, 560}));
  EXPECT_EQ(minimumWindowSize({-1024, 0, 0, 500}, 96, FRAME_100), (ScreenSize{536, 500}));
}

TEST(WindowGeometry, LogicalPixelsRoundToTheNearest) {
  EXPECT_EQ(physicalPixels(1100, 96), 1100);
  EXPECT_EQ(physicalPixels(1100, 120), 1375);
  EXPECT_EQ(physicalPixels(820, 144), 1230);
  EXPECT_EQ(physicalPixels(1, 144), 2) << "1.5 rounds up";
  EXPECT_EQ(physicalPixels(820, 168), 1435);
}

}  // namespace
}  // namespace orvel::host
