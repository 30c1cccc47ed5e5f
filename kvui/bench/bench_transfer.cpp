// The flavour closure that every drag-over and paste query computes, and a clipboard transfer to
// another client.
#include <kvui/loop/runloop.h>
#include <kvui/transfer/clipboard.h>
#include <kvui/transfer/platform.h>
#include <kvui/transfer/transferable.h>

#include "platform/xcb/clipboard.h"

#include "xserver.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

using namespace KVUi;

namespace {

// Five flavours offered: text, HTML, URL, files and the URL list.
class FiveFlavours : public Transferable {
public:
  // The closure is computed from the flavours alone, so no data is needed.
  std::any data(const DataFlavour&) const override { return {}; }
  FlavourSet flavours() const override {
    return {&PlatformTransferable::TextFlavour::instance(), &PlatformTransferable::HTMLFlavour::instance(),
            &PlatformTransferable::URLFlavour::instance(), &PlatformTransferable::FileFlavour::instance(),
            &DataFlavour::URLListFlavour::instance()};
  }
};

void BM_FlavourClosureOfFive(benchmark::State& state) {
  FiveFlavours five;
  // Instantiated on a reference, so the source is declared first and outlives it.
  ConvertingTransferable<const Transferable&> converting(five);
  for (auto _ : state) {
    FlavourSet closure = converting.flavours();
    benchmark::DoNotOptimize(closure);
  }
}
BENCHMARK(BM_FlavourClosureOfFive);

} // namespace

// 1 MB of text copied here and read back by a second connection through an Xvfb of its own: the
// reader asks on its thread while our loop serves the chunks.
void BM_ClipboardMegabyteToAnotherClient(benchmark::State& state) {
  KVUiTest::XServerCore x;
  // start answers with an error text; an empty one means success.
  if (!x.start().empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  KVUi::X11::installClipboard();
  // 1 << 20 is 1,048,576 bytes, the count each round must read back.
  const std::string text(1 << 20, 'q');
  xcb_connection_t* c = x.host;
  auto intern = [&](const char* name) {
    // The 0 lets the server create an atom that doesn't exist yet. The call waits for the reply,
    // which is malloc'd and belongs to the caller.
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r->atom;
    std::free(r);
    return a;
  };
  const xcb_atom_t clipboard = intern("CLIPBOARD"), utf8 = intern("UTF8_STRING"), prop = intern("BENCH"),
                   incr = intern("INCR");
  xcb_window_t w = xcb_generate_id(c);
  // Property events are needed for incremental transfers, where each chunk is announced only by a
  // change of the property.
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, x.screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  for (auto _ : state) {
    // The clipboard takes ownership of the selection, so every round hands over a new object.
    KVUi::setClipboard(std::make_unique<KVUi::TextSelection>(text));
    std::atomic<std::size_t> got{0};
    std::atomic<bool> done{false};
    std::thread reader([&] {
      xcb_convert_selection(c, w, clipboard, utf8, prop, XCB_CURRENT_TIME);
      xcb_flush(c);
      std::size_t total = 0;
      bool incremental = false;
      while (xcb_generic_event_t* ev = xcb_wait_for_event(c)) {
        // Strips the top bit, which marks events sent by a client: a selection notice arrives that
        // way, as 159 instead of 31.
        const std::uint8_t type = ev->response_type & 0x7f;
        // Property changes count only once the transfer is known to be incremental; earlier ones
        // belong to the write that the selection notice reports. The state test drops the events
        // caused by our own deletions.
        const bool ready = type == XCB_SELECTION_NOTIFY ||
                           (incremental && type == XCB_PROPERTY_NOTIFY &&
                            reinterpret_cast<xcb_property_notify_event_t*>(ev)->state == XCB_PROPERTY_NEW_VALUE);
        std::free(ev);
        if (!ready) continue;
        // Reading with delete set to 1 removes the property, which asks the owner for the next
        // chunk. The length counts 4-byte units, so 1 << 22 allows 16 MB and the whole text fits
        // in one read.
        auto* r = xcb_get_property_reply(c, xcb_get_property(c, 1, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 22),
                                         nullptr);
        if (!r) break;
        const bool isIncr = r->type == incr;
        const int len = xcb_get_property_value_length(r);
        std::free(r);
        // The INCR property announces chunks and carries no text, so its length is left out of the
        // total.
        if (isIncr) {
          incremental = true;
          continue;
        }
        total += std::size_t(len);
        // A direct transfer ends after one read, an incremental one at the empty chunk.
        if (!incremental || len == 0) break;
      }
      got = total;
      // Stored last, as it ends the pumping loop on the main thread.
      done = true;
    });
    while (!done) KVUi::RunLoop::instance().pump(1);
    // The thread uses got and done by reference, so it must finish before they go at the end of
    // the round.
    reader.join();
    if (got != text.size()) state.SkipWithError("short read");
  }
  // Runs while the local X server object still exists.
  KVUi::clearClipboard();
}
BENCHMARK(BM_ClipboardMegabyteToAnotherClient)->Unit(benchmark::kMillisecond);
