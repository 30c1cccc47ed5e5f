/*
 * Supplies an empty editor reference, which leaves the synth without an editor.
 */
#include "../../testeditor.h"

namespace KVTest {

KVLib::Ref<KVPlug::PluginEditor> makeTestEditor(SineSynth&) { return {}; }

} // namespace KVTest
