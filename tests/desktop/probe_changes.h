#pragma once

#include "platform/window_system.h"

#include <optional>
#include <string>

namespace orv::probe {

// One window change written as words, as the probe's "change" command takes it:
//   flag NAME 0|1 | do ACTION | title TEXT | long-title BYTES TEXT (TEXT repeated to BYTES bytes) |
//   size W H | limits MINW MINH|- - MAXW MAXH|- - |
//   position X Y | cursor-position X Y | background R G B [A] | background none | cursor NAME |
//   theme dark|light|none | progress STATUS|- PERCENT|- | badge N|none |
//   attention critical|informational|none | resize-drag DIRECTION | icon SIZE|broken|none
// Names are the window commands' own (lower case, dashes between words). Nothing when the words name none.
std::optional<platform::WindowChange> parse_change(const std::string& text);

// A snapshot as "key=value" words on one line (size limits as WxH or "-"), the title's length in bytes and
// the title last (cut, when long).
std::string describe_snapshot(const platform::WindowSnapshot& snapshot);

// Which named cursor the probe's GDK shows on the container window: a CSS cursor name, "blank",
// "inherited" (none of its own) or "other".
std::string shown_cursor(unsigned long container);

} // namespace orv::probe
