#pragma once

// The names the desktop knows the application by, wherever the shell or its engine shows itself outside
// the window: the desktop entry (`<desktop_id>.desktop`) and its icon, the GTK program and application
// names, the audio streams, the launcher entry, the media player and the notifications. Desktops match
// the D-Bus services' desktop-entry names and the audio streams' icon names to the entry's file name and
// icon, so all of them are the one id below (packaging/packaging.cmake installs the entry under it).
namespace orv::platform {

// What users read: the desktop entry's Name, the audio streams' application name, the media player's
// Identity.
inline constexpr const char* app_display_name = "Orvendale Music";
// The desktop entry id (the entry's file name without ".desktop"), the icon name and the reverse-DNS
// application id.
inline constexpr const char* app_desktop_id = "com.orvendale.music";

} // namespace orv::platform
