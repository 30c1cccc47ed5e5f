// The test instrument's editor window, where the module was built with one.
#pragma once

#include <kvplug/core/editor.h>

namespace KVTest {

class SineSynth;

// Null where no window system was built in.
KVLib::Ref<KVPlug::PluginEditor> makeTestEditor(SineSynth& synth);

} // namespace KVTest
