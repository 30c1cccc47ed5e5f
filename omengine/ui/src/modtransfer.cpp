/*
 * Carries a modulation source from SrcTransferHandler to DstTransferHandler by way of
 * ModSourceFlavour. At the destination canImport() asks the finder for an entry and holds it,
 * import() takes that entry and runs the amount pop-up, and dropDone() releases what is still
 * held. import() therefore does nothing unless a canImport() before it found an entry.
 * openModAmountPopup() writes the pair into the entry, reports the slot and returns only when the
 * pop-up is closed.
 */
#include <omengine/ui/modtransfer.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/io/reader.h>
#include <kvlib/io/writer.h>
#include <kvplug/riff/store.h>
#include <kvplug/uix/polling.h>
#include <kvplug/uix/vparammodel.h>
#include <kvui/components/layouts.h>
#include <kvui/components/messageloop.h>
#include <kvui/components/platformframe.h>
#include <kvui/transfer/transferable.h>
#include <kvui/widgets/dialogframe.h>
#include <kvui/widgets/fader.h>
#include <kvui/widgets/textslider.h>

#include <stdexcept>

namespace OMEngine::Ui {

using ModSrc = Modulation::Source;
using ModDest = Modulation::Dest;
using Modulation::ModParam;

ModSourceFlavour::ModSourceFlavour() : DataFlavour("application/x-om-mod-source") { keepInProcess(*this); }

const ModSourceFlavour& ModSourceFlavour::instance() {
  static const ModSourceFlavour flavour;
  return flavour;
}

namespace {
// Registered at start-up, so that a paste or drop finds the format before anyone asked for it.
[[maybe_unused]] const ModSourceFlavour& registered = ModSourceFlavour::instance();
} // namespace

// Reads one source from the front; bytes after it are left unread.
std::any ModSourceFlavour::unpack(const std::uint8_t* first, const std::uint8_t* last) const {
  ModSrc s{};
  KVLib::IO::ByteInStream in(first, std::int64_t(last - first));
  KVLib::IO::Reader reader(in);
  KVPlug::IO::RiffStore store;
  store.load_impl(s, reader);
  return s;
}

ModSourceFlavour::Bytes ModSourceFlavour::pack(const std::any& value) const {
  const ModSrc s = std::any_cast<ModSrc>(value);
  KVLib::IO::ByteStream out;
  KVLib::IO::Writer writer(out);
  KVPlug::IO::RiffStore store;
  store.save(writer, s);
  const auto& d = out.data();
  return Bytes(d.begin(), d.end());
}

namespace {

class SrcTransferHandler final : public KVUi::TransferHandler {
public:
  explicit SrcTransferHandler(ModSrc s) : m_source(s) {}
  std::unique_ptr<KVUi::Transferable> create(KVUi::Component&) override {
    return std::make_unique<KVUi::SimpleSelection<ModSrc>>(ModSourceFlavour::instance(), m_source);
  }

private:
  ModSrc m_source;
};

// The source offered, if the transfer carries one; another value in the flavour throws.
std::optional<ModSrc> offeredSource(const KVUi::TransferSupport& support) {
  const KVUi::Transferable* t = support.transferable;
  // The component is required here because import() dereferences it as the pop-up's anchor.
  if (!support.component || !t || !t->isDataFlavourSupported(ModSourceFlavour::instance())) return std::nullopt;
  return std::any_cast<ModSrc>(t->data(ModSourceFlavour::instance()));
}

class DstTransferHandler final : public KVUi::TransferHandler {
public:
  DstTransferHandler(ModDest d, ModFinder finder, ModAssign assign, KVPlug::BasicPollSource* poll)
      : m_dest(d), m_finder(std::move(finder)), m_assign(std::move(assign)), m_poll(poll) {}

  // A call with a source replaces the entry held so far, with nothing if the finder has none, so
  // import() works on the answer to the latest query.
  KVUi::Transfer canImport(KVUi::TransferSupport& support) override {
    const auto s = offeredSource(support);
    if (!s) return KVUi::Transfer::None;
    m_pending = m_finder ? m_finder(*s, m_dest) : nullptr;
    return m_pending ? KVUi::Transfer::Copy : KVUi::Transfer::None;
  }

  KVUi::Transfer import(KVUi::TransferSupport& support) override {
    const auto s = offeredSource(support);
    if (!s || !m_pending) return KVUi::Transfer::None;
    // The pop-up runs a message loop, in which this handler may be called again or released. The
    // function and the entry therefore go into locals first, and no member is read after the
    // pop-up returns.
    const ModAssign assign = m_assign;
    std::unique_ptr<ModParam> entry = std::move(m_pending);
    openModAmountPopup(*support.component, *s, m_dest, *entry, assign, m_poll);
    return KVUi::Transfer::Copy;
  }

  // After an import m_pending is already empty, and the reset does nothing.
  void dropDone(KVUi::TransferSupport&, KVUi::Transfer) override { m_pending.reset(); }

  const ModParam* pending() const noexcept { return m_pending.get(); }

private:
  ModDest m_dest;
  ModFinder m_finder;
  ModAssign m_assign;
  // Not owned; if given, it must outlive the handler.
  KVPlug::BasicPollSource* m_poll;
  std::unique_ptr<ModParam> m_pending;
};

} // namespace

KVLib::Ref<KVUi::TransferHandler> make_modulation_src_transfer_handler(ModSrc source) {
  return KVLib::makeRef<SrcTransferHandler>(source);
}

KVLib::Ref<KVUi::TransferHandler> make_modulation_dest_transfer_handler(ModDest dest, ModFinder finder, ModAssign assign,
                                                                        KVPlug::BasicPollSource* poll) {
  return KVLib::makeRef<DstTransferHandler>(dest, std::move(finder), std::move(assign), poll);
}

// entry must stay alive for the whole call, because the models made here refer to it. Nothing here
// undoes the assignment when the pop-up is closed without a change.
void openModAmountPopup(KVUi::Component& c, ModSrc s, ModDest d, ModParam& entry, const ModAssign& assign,
                        KVPlug::BasicPollSource* poll) {
  entry.entry().source = s;
  entry.entry().destination = d;
  auto panel = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::StackLayout>(9, 5.0, KVUi::Size(5.0, 5.0)));
  panel->setStyleClasses({"controls-panel", "editors", "modulation-popup"});
  // One model serves both the slider and the fader, so moving one moves the other.
  std::shared_ptr<KVUi::NumberModel> amount;
  using Plain = KVPlug::Uix::VParamModelImpl<ModParam&>;
  if (poll) amount = std::make_shared<KVPlug::PollingValueModel<Plain, KVPlug::BasicPollSource>>(poll, entry);
  else amount = std::make_shared<Plain>(entry);
  panel->add(KVLib::makeRef<KVUi::TextSlider>(amount, 7, KVUi::StyleFlags{KVUi::StyleFlags::EditOnDoubleClick}));
  panel->add(KVLib::makeRef<KVUi::Fader>(amount, KVUi::StyleFlags{KVUi::StyleFlags::Vertical}));
  // Done before runPopup(), which returns only after closing: the owner thus knows the slot, with
  // its pair filled in, while the amount is being edited.
  if (assign) assign(d, entry.index);
  auto popup = KVLib::makeRef<KVUi::DialogFrame>(std::move(panel), &c, KVUi::PlatformFrame::Popup, KVUi::MessageLoop::popup);
  c.runPopup(*popup, KVUi::MessageLoop::popup, KVUi::PlatformFrame::Popup);
  // Its controls read the entry, which the caller drops next.
  popup->close();
}

} // namespace OMEngine::Ui
