#pragma once
// The viewer's options as the command line takes them. Each parser returns "" and sets its
// result, or says what is wrong with the text.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/window.h"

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

// "" for a screenshot name that ends in .png (in any case), else why it is refused.
std::string ScreenshotNameProblem(const std::string& file);
// Throws DataError (an output that cannot be written) unless the screenshot's folder is there
// (or is the output folder `out`, or on the way to it, which the run creates) and writable, and
// no folder stands at its name.
void CheckScreenshotFolder(const std::string& file, const std::filesystem::path& out);

// Refuses --no-window beside --screenshot or --frames and a screenshot not named .png, parses
// --size and --camera, and sets them in `viewer`. Returns "" or the usage message; throws
// DataError when the screenshot's folder cannot take it.
std::string ApplyViewerArgs(const ViewerArgs& args, bool noWindow, ViewerOptions& viewer,
                            const std::filesystem::path& out = {});

}  // namespace facetry::app
