// The six send effects and the output stage: each send's processor runs once per block over
// its FX bus and mixes into its target (an output bus or another send's bus), a send that
// feeds another running before it.
#include <omengine/plugin.h>

#include <algorithm>
#include <stdexcept>

namespace OMEngine {

namespace {

constexpr float zeroControl[1] = {0.0f};

} // namespace

void Plugin::sendRouting(std::array<SendRoute, sends>& routes) {
  static const SendSettings none{};
  const std::int32_t outputs = outputBusCount();
  for (std::uint32_t i = 0; i < sends; ++i) {
    const SendEffect e = i < numSends() ? sendEffect(i) : SendEffect{};
    const SendSettings* s = e.settings ? e.settings : &none;
    routes[i] = {outputs + std::int32_t(i), s->output, e.effect, s};
  }
}

void Plugin::prepareSendProcessors() {
  for (std::uint32_t i = 0; i < std::min(numSends(), sends); ++i) {
    // The send's settings are what a rendering block reads and writes, under the mutex.
    const SendEffect e = [&] {
      std::lock_guard lock(mutex);
      return sendEffect(i);
    }();
    SendProcessor made;
    // An empty send lets go of what it had: its old effect must not go on sounding.
    if (e.effect && !e.effect->isEmpty()) {
      made.unit = e.effect->unit();
      made.processor = made.unit->effect().createProcessor(context.sampleRate);
    }
    SendProcessor old = setSendProcessor(std::move(made), i);
  }
}

Plugin::SendProcessor Plugin::setSendProcessor(SendProcessor processor, std::size_t index) {
  SendProcessor old;
  {
    std::lock_guard lock(mutex);
    SendProcessor& slot = m_sendProcessors.at(index);
    old = std::exchange(slot, std::move(processor));
  }
  return old;
}

void Plugin::mixSend(const float* const* source, std::uint8_t channels, std::int32_t target, bool add, int frames) {
  const Bus t = bus(target);
  if (t.channels == 0 || channels == 0) return;
  const int out = std::min<int>(t.channels, 2);
  for (int c = 0; c < out; ++c) {
    float* dst = t.buffers[c];
    for (int k = 0; k < frames; ++k) {
      // Mono into stereo goes to both sides, stereo into mono as the mean.
      const float v = channels == 1 ? source[0][k]
                      : out == 1    ? 0.5f * (source[0][k] + source[1][k])
                                    : source[c][k];
      dst[k] = add ? dst[k] + v : v;
    }
  }
}

void Plugin::processSends(int frames) {
  const std::uint32_t n = std::min(numSends(), sends);
  if (n == 0 || frames <= 0) return;
  // A send with no effect and nothing on its bus passes nothing on: when all are so, as without
  // effects they mostly are, the routes are not even made.
  const std::int32_t firstSend = outputBusCount();
  bool idle = true;
  for (std::uint32_t r = 0; r < n && idle; ++r)
    idle = !m_sendProcessors[r].processor && !activeOutput(firstSend + std::int32_t(r));
  if (idle) return;
  std::array<SendRoute, sends> routes;
  sendRouting(routes);
  const std::int32_t outputs = outputBusCount();
  const std::int32_t all = outputs + fxBusCount();
  const auto isSendBus = [&](std::int32_t t) { return t >= outputs && t < outputs + std::int32_t(n); };

  // The order: walking down from the last send, a send's chain of fed sends goes first.
  std::array<std::uint32_t, 2 * sends> order{};
  std::size_t count = 0;
  std::array<bool, sends> visited{};
  for (std::uint32_t r = n; r-- > 0;) {
    if (visited[r]) continue;
    visited[r] = true;
    const std::int32_t t = routes[r].target;
    if (t == -1) continue;
    if (isSendBus(t)) {
      std::array<std::uint32_t, sends> chain{};
      std::size_t c = 0;
      for (std::int32_t cur = t; isSendBus(cur) && !visited[std::size_t(cur - outputs)];) {
        const auto s = std::uint32_t(cur - outputs);
        visited[s] = true;
        chain[c++] = s;
        cur = routes[s].target;
      }
      while (c > 0) order[count++] = chain[--c];
    }
    order[count++] = r;
  }

  float* scratch[2] = {processInfo.workBuffer.channel(0), processInfo.workBuffer.channel(1)};
  for (std::size_t k = count; k-- > 0;) {
    const std::uint32_t r = order[k];
    const SendRoute& route = routes[r];
    if (route.settings->mute) continue;
    const std::int32_t t = route.target;
    if (t == -1) continue;  // a chained send without an output drops its bus
    if (t < 0 || t >= all) throw std::out_of_range("invalid index");
    const bool targetHad = activeOutput(t);
    AudioPlugin::Bus& src = buses(Internal)[std::size_t(route.bus - outputs)];
    float* const* in = src.buffers();
    const auto inChannels = std::uint8_t(std::clamp(src.channelCount(), 1, 2));
    KVPlug::FX::Processor* p = m_sendProcessors[r].processor.get();
    if (!route.settings->bypass && p) {
      float* pair[2] = {in[0], inChannels > 1 ? in[1] : in[0]};
      if (inChannels < 2) std::copy_n(in[0], frames, scratch[1]);
      if (inChannels < 2) pair[1] = scratch[1];
      p->setTempo(context.tempo);
      p->setBlockInfo(std::size_t(std::max(context.maxBlockSize, 1)), processInfo.offline);
      p->process(pair, scratch, 0, std::size_t(frames), std::size_t(frames), 2, zeroControl, zeroControl);
      mixSend(scratch, 2, t, targetHad, frames);
    } else if (activeOutput(route.bus)) {
      // Several sends may pass into one silent send bus: the first copies, the others add.
      mixSend(in, inChannels, t, targetHad, frames);
    }
  }
}

} // namespace OMEngine
