#include "platform/chromium/page_feature.h"

namespace orv::platform::chromium {

namespace {

class Placeholder final : public PageFeature {
  public:
    const std::string& binding_name() const override { return name_; }
    std::string page_script() const override { return {}; }

  private:
    std::string name_;
};

} // namespace

std::unique_ptr<PageFeature> make_page_notifications(const PageAccess&) { return std::make_unique<Placeholder>(); }

} // namespace orv::platform::chromium
