#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orv::platform::chromium {

// The engine's profile preferences that the shell owns, written into the data folder's profile before the
// browser starts. The web view this shell presents has no translate offer and never saves passwords, and
// fills addresses and cards only when its general autofill setting is on; the engine's own bubbles for
// these follow these preferences:
//   translate.enabled = false
//   credentials_enable_service = false, profile.password_manager_enabled = false
//   autofill.profile_enabled = autofill.credit_card_enabled = general_autofill
struct ProfilePreferences {
    bool general_autofill = true;
};

// The profile's preferences file in a user-data folder: <folder>/Default/Preferences.
std::filesystem::path preferences_path(const std::filesystem::path& user_data_folder);

// The preferences text with the shell's preferences set and every other member kept (in order, with the
// same values), written compactly as the engine writes it; nothing when the text is not a JSON object.
// Empty text (or only blanks) is a file that has nothing yet: the result holds only the shell's members.
std::optional<std::string> merged_preferences(std::string_view existing, const ProfilePreferences& preferences);

// Whether the text is a JSON object whose shell-owned preferences already have these values.
bool preferences_hold(std::string_view existing, const ProfilePreferences& preferences);

enum class ProfileWrite {
    Written,   // the file was written (made, or merged into)
    Unchanged, // the file already held these values
    Replaced,  // the file was not JSON: it was kept as Preferences.bad and a new one written
    Failed,    // the file could not be read, or a new one not written; the file is as it was
};

// Writes the shell's preferences into the profile of `user_data_folder` (making Default/ when missing).
// The new file is written beside the old one and renamed over it, so that the file is always either the
// old one or the new one, never a part of either. A file that is not valid JSON is the one the engine
// would set aside itself (it keeps such a file as Preferences.bad and starts from nothing, which brings
// the bubbles back): it is kept under that name and a file with the shell's preferences takes its place.
// A file that cannot be read is left as it is. Never fails the start: the outcome is only reported.
ProfileWrite write_profile_preferences(const std::filesystem::path& user_data_folder,
                                       const ProfilePreferences& preferences);

} // namespace orv::platform::chromium
