#pragma once

#include "bridge/commands/path_module.h"

#include <string>

namespace orv {

// The base folders of the path module on this desktop: the XDG user directories for the user's folders,
// the XDG base directories for cache, configuration and data (read from the environment at each call, as
// the engine's data folder is), the application's folders below them named by its identifier, the
// executable's folder as the resource folder, $TMPDIR (else /tmp), and the home folder. There is no
// executable, font or runtime base here.
class SystemPathEnvironment final : public PathEnvironment {
  public:
    explicit SystemPathEnvironment(std::string identifier) : identifier_(std::move(identifier)) {}

    std::optional<std::string> base_folder(BaseDirectory base) const override;
    Result<std::string> current_dir() const override;

  private:
    std::string identifier_;
};

} // namespace orv
