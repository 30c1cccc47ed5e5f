#include <om/settings/velocitycurve.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace OM {

double VelocityCurve::presetLevel(Shape s, double x) noexcept {
  constexpr double k = 0.5819767068693265;  // 1 / (e - 1)
  switch (int(s) % 7) {
    case 1: return (std::exp(x) - 1) * k;
    case 2: return x * x;
    case 3: return x * x * x;
    case 4: return 1 - (std::exp(1 - x) - 1) * k;
    case 5: return 1 - (1 - x) * (1 - x);
    case 6: return 1 - (1 - x) * (1 - x) * (1 - x);
    default: return x;
  }
}

VelocityCurve::VelocityCurve(Shape s) {
  const int n = int(s);
  if (n < 0 || n > int(Shape::User)) throw std::out_of_range("invalid array<T, N> subscript");
  shape = s;
  if (s == Shape::User) return;
  // x steps by the double nearest to 1/top, not i/top: stored tables hold the point below at
  // the positions where i * c * top falls just short of i.
  const double c = 1.0 / top;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double x = std::clamp(double(i) * c, 0.0, 1.0);
    points[i] = char(presetLevel(s, x) * top);
  }
  if (n >= int(Shape::Inverse)) std::reverse(points.begin(), points.end());
}

KVLib::Ref<VelocityCurve> builtinVelocityCurve(int shape) {
  using Shape = KVPlug::Modulation::Curve::Shape;
  // Made on first use, by whichever thread comes first; released at exit.
  static const std::array<KVLib::Ref<VelocityCurve>, 14> shared = [] {
    std::array<KVLib::Ref<VelocityCurve>, 14> curves;
    for (int s = 0; s < 14; ++s) curves[s] = KVLib::Ref<VelocityCurve>(new VelocityCurve(Shape(s)));
    return curves;
  }();
  if (shape >= 0 && shape < 14) return shared[shape];
  return KVLib::Ref<VelocityCurve>(new VelocityCurve(Shape::User));
}

} // namespace OM
