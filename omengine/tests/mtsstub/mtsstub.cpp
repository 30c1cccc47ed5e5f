// A stand-in for the MTS-ESP tuning library, built by the tests: a master is always there; key
// 61 is filtered on every channel and key 63 on channel 2, which alone tunes per channel; key
// 62 is 50 cents sharp, and on channel 2 key 64 is 100 cents flat. It counts its clients.
#include <cmath>

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int clients = 0;
double table[128];
double channelTwo[128];

void fill() {
  for (int k = 0; k < 128; ++k) table[k] = channelTwo[k] = 440.0 * std::exp2((k - 69) / 12.0);
  table[62] *= std::exp2(0.5 / 12.0);
  channelTwo[64] *= std::exp2(-1.0 / 12.0);
}

} // namespace

STUB_EXPORT void MTS_RegisterClient() {
  if (clients++ == 0) fill();
}
STUB_EXPORT void MTS_DeregisterClient() { --clients; }
STUB_EXPORT bool MTS_HasMaster() { return true; }
STUB_EXPORT bool MTS_ShouldFilterNote(char note, char) { return note == 61; }
STUB_EXPORT bool MTS_ShouldFilterNoteMultiChannel(char note, char channel) {
  return note == 61 || (channel == 2 && note == 63);
}
STUB_EXPORT const double* MTS_GetTuningTable() { return table; }
STUB_EXPORT const double* MTS_GetMultiChannelTuningTable(char channel) { return channel == 2 ? channelTwo : table; }
STUB_EXPORT bool MTS_UseMultiChannelTuning(char channel) { return channel == 2; }
STUB_EXPORT int mtsstub_clients() { return clients; }
