// A key map view of 10 units a key and 1 a velocity step over slot 0 of a bank holding the
// program "P" the test built, its first group the lead.
#pragma once

#include "paneltest.h"

#include <om/ui/panels/regions/mapview.h>

#include <memory>

namespace MapTest {

class ViewFixture : public EditorTest::PanelFixture {
protected:
  void open(unsigned channel = 0) {
    install(build.bank({{"Perf", {{channel, "P"}}}}));
    se = std::make_unique<OM::Ui::SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    se->groups().selectAndNotify(0, true);
    view = KVLib::makeRef<OM::Ui::KeyMap::MapView>(*se, nullptr);
    view->setBounds({0, 0, 1292, 178});
    view->resized();
  }
  void TearDown() override {
    view = nullptr;
    se.reset();
    EditorTest::PanelFixture::TearDown();
  }

  // One mouse event of the button (1 left, 0 none) with the button state given to the view.
  void mouse(void (OM::Ui::KeyMap::MapView::*f)(KVUi::MouseEvent&), KVUi::Point p, std::uint16_t state,
             std::uint8_t button = 1) {
    KVUi::MouseEvent e;
    e.point = p;
    e.state = KVUi::ButtonState(state);
    e.button = button;
    (view.get()->*f)(e);
  }

  std::unique_ptr<OM::Ui::SlotEditor> se;
  KVLib::Ref<OM::Ui::KeyMap::MapView> view;
};

} // namespace MapTest
