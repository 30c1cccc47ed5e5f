// The bank document: settings, external controllers, automation offsets, output buses, and the
// waves, wave matrices, programs and performances that make up the bank.
#include "wavelist.h"

#include <om/loader/loader.h>
#include <om/model/bank.h>
#include <om/model/buses.h>
#include <om/model/performance.h>
#include <om/model/program.h>

#include <kvplug/midi/controllers.h>
#include <kvplug/param/typed/catalogue.h>
#include <omengine/modulation.h>
#include <omengine/quality.h>

namespace OM::Parser {

namespace {

class BankReader : public Base {
public:
  explicit BankReader(KVPlug::SoundItem&& item) : Base(Bank::Item::Bank), m_bank(std::move(item)) {
    auto& h = handler();
    h.onAttribute("/om:bank/@om:name", [this](const std::string& t) { m_bank.setName(std::string(t)); });
    h.onAttribute("/om:bank/@om:interpolation|/om:bank/@om:quality",
                  [this](const std::string& t) { m_quality = readName<OMEngine::Quality>(t); });
    h.onAttribute("/om:bank/om:xctrl/@om:ctrl", [this](const std::string& t) { m_xctrl.ctrl = Midi::parseCtrl(t); });
    h.onAttribute("/om:bank/om:xctrl/@om:offset", [this](const std::string& t) { m_xctrl.offset = KVLib::lexical_cast<int>(t); });
    h.onAttribute("/om:bank/om:midi/@om:program-change-mode",
                  [this](const std::string& t) { m_programChange = readName<ProgChangeMode>(t); });
    h.onAttribute("/om:bank/om:midi/@om:use-bank-select",
                  [this](const std::string& t) { m_useBankSelect = KVLib::lexical_cast<bool>(t); });
    h.onAttribute("/om:bank/om:automation/@om:param", [this](const std::string& t) { m_auto.param = autoParam(t); });
    // A level as the writer gives it: percent from 3.0 on, a plain factor before.
    h.onAttribute("/om:bank/om:automation/@om:offset", [this](const std::string& t) {
      KVPlug::ParamTypes::Level_0_1 v(m_auto.offset);
      make_level_binder(v)(t);
      m_auto.offset = v;
    });
    h.onAttribute("/om:bank/om:output/@om:stereo", [this](const std::string& t) { m_stereo = KVLib::lexical_cast<bool>(t); });
    h.onAttribute("*/@om:path", [this](const std::string& t) { m_path = t; });
    h.onAttribute("*/@om:active", [this](const std::string& t) { m_active = KVLib::lexical_cast<bool>(t); });

    h.onElementEnd("*/om:automation", [this] {
      if (m_auto.param > 127) throw std::invalid_argument("Invalid auto param: " + std::to_string(m_auto.param));
      if (m_auto.param >= 0) {
        const int slot = m_auto.param + (createdBy() < 20101 ? 64 : 0);
        if (slot > 127) throw std::out_of_range("invalid array<T, N> subscript");
        m_bank.automationOffsets[std::size_t(slot)] = m_auto.offset;
      }
      m_auto = {};
    });
    h.onElementEnd("*/om:xctrl", [this] {
      if (m_xctrls == m_bank.xctrls.size()) throw std::out_of_range("invalid array<T, N> subscript");
      m_bank.xctrls[m_xctrls++] = XCtrl{std::uint8_t(m_xctrl.ctrl), std::int8_t(std::clamp(m_xctrl.offset, -128, 127))};
      m_xctrl = {};
    });
    // Written by the writer but lost by older readers: the bus layout of each output.
    // Outputs past the product's have no name to be written under again: they are ignored.
    h.onElementEnd("/om:bank/om:output", [this] {
      if (m_bank.outputs.size() < productBuses().outputs.size())
        m_bank.outputs.push_back(m_stereo ? KVPlug::BusMode::Stereo : KVPlug::BusMode::Mono);
      m_stereo = false;
    });
    h.onElementEnd("*/om:program", [this] {
      const std::string path = std::exchange(m_path, std::string());
      m_bank.insertProgram(reference<Program>(path, KVLib::Ref<Program>(Program::none())));
    });
    h.onElementEnd("*/om:performance", [this] {
      const std::string path = std::exchange(m_path, std::string());
      m_bank.insertPerformance(reference<Performance>(path, KVLib::Ref<Performance>(Performance::none())));
      if (std::exchange(m_active, false) && !m_bank.performances.empty())
        m_bank.currentPerformance = m_bank.performances.back();
    });
    h.onElementEnd("/om:bank", [this] {
      const Performance* current = m_bank.currentPerformance.get();
      if ((!current || current == Performance::none()) && !m_bank.performances.empty())
        m_bank.currentPerformance = m_bank.performances.front();
      m_bank.quality = m_quality;
      m_bank.useBankSelect = m_useBankSelect;
      m_bank.programChangeMode = m_programChange;
    });
  }

  Bank& bank() noexcept { return m_bank; }

private:
  // A number, or an automation source name ("Param 012").
  static int autoParam(const std::string& text) {
    try {
      std::size_t used = 0;
      const int v = std::stoi(text, &used);
      return v;
    } catch (const std::invalid_argument&) {
    }
    const OMEngine::Modulation::Source source = OMEngine::Modulation::readSource(text);
    if (!OMEngine::Modulation::isParamSource(source)) throw std::invalid_argument(text);
    return int(OMEngine::Modulation::paramSourceIndex(source));
  }

  struct XCtrlScratch {
    Midi::Ctrl ctrl{};
    int offset = 0;
  };
  struct AutoScratch {
    int param = -1;
    float offset = 0;
  };

  Bank m_bank;
  OMEngine::Quality m_quality = OMEngine::Quality::Default;
  bool m_useBankSelect = false;
  ProgChangeMode m_programChange = ProgChangeMode::Performance;
  XCtrlScratch m_xctrl;
  std::size_t m_xctrls = 0;
  AutoScratch m_auto;
  bool m_stereo = false;
  std::string m_path;
  bool m_active = false;
  WaveList m_list{*this, "om:bank",
                  [this](const std::string&, KVLib::Ref<Wave> wave, bool) { m_bank.addWave(std::move(wave)); },
                  [this](const std::string&, KVLib::Ref<WaveMatrix> m) { m_bank.addWaveMatrix(std::move(m)); }};
};

} // namespace

KVLib::Ref<Bank> readBank(Loader& loader, KVPlug::SoundItem&& item) {
  const KVLib::URL url = item.url();
  BankReader reader(std::move(item));
  // The references go into the bank being built, not the loader's target.
  {
    Loader inner = loader.child(loader.base(), reader.bank());
    reader.parse(inner, KVLib::XML::Input(url));
  }
  return KVLib::makeRef<Bank>(std::move(reader.bank()));
}

} // namespace OM::Parser
