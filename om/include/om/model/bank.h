// The top of the sound model: the performances, programs, waves and wave matrices that the
// plug-in plays and a bank file or the host's project stores, the current performance, and the
// bank-wide settings. The lists hold counted references shared with the engine, the editor and
// undo records; the bank's own operations keep them free of duplicates (by identity) and of the
// shared placeholders, and the forms that add dependencies add them before their users.
#pragma once

#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/wave.h>
#include <om/model/wavematrix.h>
#include <om/settings/progchangemode.h>

#include <omengine/quality.h>

#include <kvlib/core/refcount.h>
#include <kvlib/url/url.h>
#include <kvplug/audio/buses.h>
#include <kvplug/sounditem.h>

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

namespace OM {

class Bank;

// Nothing, or one loaded item; the alternative's index is its Bank::Item kind + 1.
using LoadResult = std::variant<std::monostate, KVLib::Ref<Bank>, KVLib::Ref<Performance>, KVLib::Ref<Program>,
                                KVLib::Ref<WaveMatrix>, KVLib::Ref<Wave>>;

struct BankParams {
  ProgChangeMode programChangeMode = ProgChangeMode::Performance;
  OMEngine::Quality quality = OMEngine::Quality::Default;
  bool useBankSelect = false;

  friend bool operator==(const BankParams&, const BankParams&) = default;
};

// An external controller.
struct XCtrl {
  std::uint8_t ctrl = 0;
  std::int8_t offset = 64;
  friend bool operator==(const XCtrl&, const XCtrl&) = default;
};

class Bank : public KVPlug::SoundItem, public BankParams {
public:
  enum class Item : std::uint8_t { Bank = 0, Performance = 1, Program = 2, WaveMatrix = 3, Wave = 4 };

  // "New Bank", current performance Performance::none.
  Bank();
  // Takes the item over; no current performance until something sets one.
  explicit Bank(KVPlug::SoundItem&& item);
  // The same item objects.
  Bank(const Bank& other) = default;
  Bank(Bank&& other) noexcept;
  Bank& operator=(const Bank& other) { return assign(other); }
  Bank& operator=(Bank&& other) noexcept;
  ~Bank() override;

  Bank& assign(const Bank& other);
  // Empties the item part, the lists, controllers, automation values and outputs; the
  // parameters stay.
  void clear();

  bool empty() const noexcept {
    return programs.empty() && performances.empty() && waves.empty() && waveMatrices.empty();
  }
  // The first item of the kind whose URL text is the given one; nothing for Bank and misses.
  LoadResult find(Item kind, const KVLib::URL& url) const;

  // Append unless a placeholder (or, for waves, built-in) or already listed; nothing else.
  void insertPerformance(KVLib::Ref<Performance> performance);
  void insertProgram(KVLib::Ref<Program> program);
  void insertWaveMatrix(KVLib::Ref<WaveMatrix> matrix);
  void addWave(KVLib::Ref<Wave> wave);
  // std::invalid_argument "Missing item" for an empty result.
  void insert(const LoadResult& item);

  // With what the item plays, dependencies first; an item already listed brings nothing.
  void addMapping(const Mapping& mapping);
  void addWaveMatrix(KVLib::Ref<WaveMatrix> matrix);
  void addProgram(KVLib::Ref<Program> program);
  void addPerformance(KVLib::Ref<Performance> performance);
  void addItem(const LoadResult& item);

  // Inserts everything of the other bank behind this one's, then fixes the current performance.
  void addAll(const Bank& other);
  Bank merged(const Bank& other) const;
  // The other bank's settings and items first, this one's behind them.
  void mergeFrom(const Bank& other);

  void removeProgram(const KVLib::Ref<Program>& program);
  void removeWave(const KVLib::Ref<Wave>& wave);
  void removeWaveMatrix(const KVLib::Ref<WaveMatrix>& matrix);
  // Drops the placeholders (the none wave, not other built-ins); the current performance stays.
  void removeNone();

  bool isModified() const override;
  void markSaved() override;

  KVLib::Ref<Performance> currentPerformance;
  std::vector<KVLib::Ref<Program>> programs;
  std::vector<KVLib::Ref<Performance>> performances;
  std::vector<KVLib::Ref<Wave>> waves;
  std::vector<KVLib::Ref<WaveMatrix>> waveMatrices;
  std::array<XCtrl, 16> xctrls{};
  std::array<float, 128> automationOffsets{};
  std::vector<KVPlug::BusMode> outputs;

private:
  void fixCurrentPerformance();
};

} // namespace OM
