#include "app/feature_availability.h"

#include "app/message_box.h"

#include <QString>
#include <algorithm>
#include <array>
#include <iterator>

namespace wd {

namespace {

// Every function is built at present; the table stays for the next one.
constexpr std::array<Feature, 0> kNotBuiltYet{};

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
