// What the document writers share inside the builder: one element scope per element, attribute
// lists built whole before their element starts, the sound-shape and curve writers.
#pragma once

#include <om/files/builder.h>
#include <om/model/soundshape.h>

#include <omengine/curveref.h>
#include <omengine/soundparams.h>

#include <kvlib/xml/writer.h>
#include <kvplug/midi/note.h>

#include <string>
#include <vector>

namespace OM::BuilderDetail {

using Items = std::vector<KVLib::XML::Gen::AttributeItem>;

// An element of the document namespace, open for as long as it lives.
class Scope {
public:
  Scope(Builder::Writer& w, std::string name, const Items& attributes = {})
      : m_element(w, KVLib::XML::Gen::Namespace(w.om()), std::move(name), attributes) {}

private:
  KVLib::XML::Gen::Element m_element;
};

inline void empty(Builder::Writer& w, std::string name, const Items& attributes = {}) {
  Scope s(w, std::move(name), attributes);
}

void writeBounds(Builder::Writer& w, const char* name, const Midi::Bounds& b);
void writeSpline(Builder::Writer& w, const KVPlug::Modulation::Curve::Spline& spline);
void writeCurve(Builder::Writer& w, const char* name, const OMEngine::ModCurve* curve);
void writeCurve(Builder::Writer& w, const char* name, const OMEngine::VelocityCurve* curve);

// The full form against the empty sound shape ("soundshape"), or the offsets form of a region:
// `sound` is the group's shape with the region's offsets applied, `reference` the group's shape.
void writeSound(Builder::Writer& w, const SoundParams& shape);
void writeOffsets(Builder::Writer& w, const OMEngine::SoundParameters& sound, const OMEngine::SoundParameters& reference);

} // namespace OM::BuilderDetail
