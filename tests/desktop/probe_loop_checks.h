#pragma once

namespace orv::probe {

// Runs the main-loop checks of the window probe on the build's window system; returns the exit status.
int check_loop();

} // namespace orv::probe
