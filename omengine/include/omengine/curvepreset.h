// Curve and velocity-curve presets as INI text: "Size" (the step count), "Smooth" and "Steps"
// (the value of every step start) in section "Global".
#pragma once

#include <omengine/curveref.h>

#include <kvlib/core/refcount.h>
#include <kvlib/settings/inifile.h>
#include <kvplug/param/dataadaptor.h>

#include <type_traits>

namespace OMEngine {

// A "Size" that does not divide the curve into whole steps throws std::invalid_argument "Bad
// curve size"; more step values than steps std::out_of_range "Too many steps".
void readCurve(const KVLib::IniFile& doc, ModCurve& curve);
void readCurve(const KVLib::IniFile& doc, VelocityCurve& curve);
void writeCurve(KVLib::IniFile& doc, const ModCurve& curve);
void writeCurve(KVLib::IniFile& doc, const VelocityCurve& curve);

// The adaptors of the two preset stores; their payloads are KVLib::Ref to a curve.
const KVPlug::SimpleInitFileDataAdaptor<KVLib::Ref<ModCurve>>& modCurveAdaptor();
const KVPlug::SimpleInitFileDataAdaptor<KVLib::Ref<VelocityCurve>>& velocityCurveAdaptor();

} // namespace OMEngine

template <typename M>
  requires(std::is_same_v<M, OMEngine::ModCurve> || std::is_same_v<M, OMEngine::VelocityCurve>)
struct KVPlug::IniPreset<KVLib::Ref<M>> {
  // A fresh custom curve: one entry per step, smooth, all zero, no knots.
  static KVLib::Ref<M> make() { return M::builtin(int(KVPlug::Modulation::Curve::Shape::User)); }
  static void read(const KVLib::IniFile& doc, KVLib::Ref<M>& c) { OMEngine::readCurve(doc, *c); }
  static void write(KVLib::IniFile& doc, const KVLib::Ref<M>& c) { OMEngine::writeCurve(doc, *c); }
  // A new curve object copied from the one read.
  static KVLib::Ref<M> result(KVLib::Ref<M>&& c) { return KVLib::makeRef<M>(*c); }
  static bool equal(const KVLib::Ref<M>& a, const KVLib::Ref<M>& b) { return OMEngine::sameCurve(a, b); }
};
