#pragma once
// The viewer's options as the command line takes them. Each parser returns "" and sets its
// result, or says what is wrong with the text.
#include <cstdint>
#include <string>

#include "app/window.h"

namespace facetry::app {

// "1280x720": width and height, 1 to 16384 each.
std::string ParseSize(const std::string& text, int32_t& width, int32_t& height);
// "X,Y,Z" or "X,Y,Z,YAW,PITCH": finite numbers, the angles in radians.
std::string ParseCamera(const std::string& text, CameraStart& camera);

// The viewer's options as a command takes them (the start-up and model1 alike), unchecked.
struct ViewerArgs {
  std::string screenshot;  // empty: none
  int32_t frames = -1;     // -1: no limit
  std::string size;        // empty: the display's usable area
  std::string camera;      // empty: the start position
};

// Refuses --no-window beside --screenshot or --frames, parses --size and --camera, and sets
// them in `viewer`. Returns "" or the usage message.
std::string ApplyViewerArgs(const ViewerArgs& args, bool noWindow, ViewerOptions& viewer);

}  // namespace facetry::app
