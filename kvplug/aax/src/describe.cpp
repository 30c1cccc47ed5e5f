// ACFRegisterPlugin's work: every plug-in of the 'AAX' descriptor list described to the host
// through its definition objects, each host call's answer checked.
#include <kvplug/aax/effect.h>

#include <kvplug/core/registry.h>

#include <kvlib/version/fullversion.h>

namespace KVPlug::AAX {

namespace {

// The low sixteen bits of each value are the channel count, which
// EffectsParametersImpl::Initialize takes back out with & 0xFFFF: 0x000C0008 gives 8. Zero
// channels, or more than eight, fall to the default, whose low half is 0.
std::uint32_t stemFormat(int channels) noexcept {
  switch (channels) {
  case 1: return 0x00000001;
  case 2: return 0x00010002;
  case 3: return 0x00020003;
  case 4: return 0x00040004;
  case 5: return 0x00050005;
  case 6: return 0x00060006;
  case 7: return 0x00080007;
  case 8: return 0x000C0008;
  default: return 0xFF9C0000;
  }
}

// Releases what it holds when the registration ends, however it ends.
template <typename T>
struct Held {
  T* p = nullptr;
  ~Held() {
    if (p) p->Release();
  }
  // Meant to be filled once per object: a second pointer written through this address would
  // replace the first without releasing it.
  void** out() { return reinterpret_cast<void**>(&p); }
};

// A failed host call ends the registration with its code.
struct Failed {
  ACFRESULT code;
};
void check(ACFRESULT r) {
  if (r != ACF_OK) throw Failed{r};
}

// Packs the version into one number, so 2.3.4 becomes 131072 + 768 + 4 = 131844. Minor and patch
// must stay below 256 or they spill into the part above. A plug-in without a description of its
// own takes the module's version.
std::uint32_t packageVersion(const PluginInfo& d) {
  const KVLib::FullVersion* v = d.description;
  if (!v) v = &KVLib::moduleVersion();
  return v->version.major * 65536 + v->version.minor * 256 + v->version.patch;
}

} // namespace

// Nothing may be thrown out of this function, so check() leaves by exception and the handlers
// below turn that into a return code. The Held objects release on the way out, and result is
// written by the last host call alone.
ACFRESULT registerPlugins(IACFUnknown* host, void** result) noexcept {
  try {
    if (!host) return AAX_ERROR_NULL_OBJECT;
    Held<AAX_IACFDefinition> definition;
    check(host->QueryInterface(IID::Definition, definition.out()));
    Held<AAX_IACFCollection> collection;
    check(definition.p->CreateComponent(IID::CollectionClass, IID::Collection, collection.out()));
    for (const PluginInfo* info : getPluginInfos(FormatTag::AAX)) {
      const PluginInfo& d = *info;
      // A plug-in without a product goes on with an empty name, and further down with an empty
      // vendor.
      const std::string name = d.product ? d.product->name : std::string();
      Held<AAX_IACFEffectDescriptor> effect;
      Held<AAX_IACFComponentDescriptor> component;
      Held<AAX_IACFPropertyMap> properties;
      check(definition.p->CreateComponent(IID::EffectDescriptorClass, IID::EffectDescriptor, effect.out()));
      check(definition.p->CreateComponent(IID::ComponentDescriptorClass, IID::ComponentDescriptor, component.out()));
      check(definition.p->CreateComponent(IID::PropertyMapClass, IID::PropertyMap, properties.out()));

      check(effect.p->AddName(d.longName.c_str()));
      check(effect.p->AddName(name.c_str()));
      if (d.kind == 1) check(effect.p->AddCategory(CategorySWGenerators));

      // The buses come from a plug-in made for the purpose, as the descriptor holds none.
      KVLib::Ref<AudioPlugin> plugin = d.factory();
      const auto inputs = plugin->buses(AudioPlugin::Input);
      const auto outputs = plugin->buses(AudioPlugin::Output);
      // Field 6 is reserved with eight bytes, and ResetFieldData answers for this same field
      // number. The two must change together.
      check(component.p->AddPrivateData(6, 8, 0));
      check(component.p->AddAudioBufferLength(5));
      check(component.p->AddAudioIn(0));
      // Without an input bus, the first output bus decides the input format: an instrument with
      // one stereo output declares 0x00010002 on both sides. With no buses at all the count is 0.
      const int inChannels = !inputs.empty() ? inputs[0].channelCount() : !outputs.empty() ? outputs[0].channelCount() : 0;
      check(properties.p->AddProperty(PropertyInputStemFormat, std::int32_t(stemFormat(inChannels))));
      check(component.p->AddAudioOut(1));
      check(properties.p->AddProperty(PropertyOutputStemFormat,
                                      std::int32_t(stemFormat(outputs.empty() ? 0 : outputs[0].channelCount()))));
      // Starts at 1 because output bus 0 is already described by the output stem format property.
      for (std::size_t b = 1; b < outputs.size(); ++b)
        check(component.p->AddAuxOutputStem(0, stemFormat(outputs[b].channelCount()), outputs[b].name.c_str()));
      check(component.p->AddClock(2));
      check(component.p->AddMIDINode(4, MIDINodeTransport, "Transport", 0xFFFF));
      // The last argument is a channel mask, one bit per MIDI channel: 0xFFFF takes all sixteen, 1
      // takes the first.
      if (d.kind == 1)
        check(component.p->AddMIDINode(3, MIDINodeLocalInput, (name + " MIDI In").c_str(),
                                       d.has(PluginInfo::AllChannels) ? 0xFFFF : 1));
      check(properties.p->AddProperty(PropertyManufacturerID, d.makerCode));
      check(properties.p->AddProperty(PropertyProductID, d.productCode));
      check(properties.p->AddProperty(PropertyCanBypass, 1));
      check(properties.p->AddProperty(PropertyPlugInID_Native, d.productCode));
      check(properties.p->AddProperty(PropertyRequiresChunkCall, 1));
      if (d.kind == 1) check(properties.p->AddProperty(PropertyUsesClientGUI, 0));
      // The map is handed over with the render procedure, so the properties are all added before
      // this call.
      check(component.p->AddProcessProc_Native(reinterpret_cast<void*>(&renderInstances), properties.p));

      check(effect.p->AddComponent(component.p));
      check(effect.p->AddProcPtr(reinterpret_cast<void*>(&EffectsParametersImpl::create), 0));
      if (d.has(PluginInfo::HasEditor)) check(effect.p->AddProcPtr(reinterpret_cast<void*>(&AAXGui::create), 1));

      check(collection.p->AddEffect(d.idText.c_str(), effect.p));
      check(collection.p->AddPackageName(name.c_str()));
      check(collection.p->AddPackageName(d.longName.c_str()));
      check(collection.p->SetManufacturerName(d.product ? d.product->vendor.c_str() : ""));
      check(collection.p->SetPackageVersion(packageVersion(d)));
    }
    // The caller receives a reference of its own here, which outlives the release of the local
    // collection.
    check(collection.p->QueryInterface(IID::PluginDefinition, result));
    return ACF_OK;
  } catch (const Failed& f) {
    return f.code;
  } catch (...) {
    return ACF_E_UNEXPECTED;
  }
}

} // namespace KVPlug::AAX
