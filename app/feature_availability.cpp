#include "app/feature_availability.h"

#include "app/message_box.h"

#include <QString>
#include <algorithm>
#include <iterator>

namespace wd {

namespace {

constexpr Feature kNotBuiltYet[] = {
    Feature::BleFirmwareUpdate,
};

bool s_bAllowUnbuilt = false;

} // namespace

bool IsFeatureAvailable(Feature feature)
{
    return s_bAllowUnbuilt ||
        std::find(std::begin(kNotBuiltYet), std::end(kNotBuiltYet), feature) == std::end(kNotBuiltYet);
}

bool RequireFeature(Feature feature)
{
    if (IsFeatureAvailable(feature))
        return true;
    MessageBoxText(Tr(kNotAvailableYetText), MB_OK | MB_ICONINFORMATION);
    return false;
}

void SetUnbuiltFeaturesAllowed(bool allowed) { s_bAllowUnbuilt = allowed; }

} // namespace wd
