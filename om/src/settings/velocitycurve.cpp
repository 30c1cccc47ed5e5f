#include <om/velocitycurve.h>

#include <array>

namespace OM {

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
