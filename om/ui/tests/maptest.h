// A key map view of 10 units a key and 1 a velocity step over slot 0 of a bank holding the
// program "P" the test built, its first group the lead.
#pragma once

#include "paneltest.h"

#include <om/ui/panels/regions/mapview.h>

#include <memory>

namespace MapTest {

class ViewFixture : public EditorTest::PanelFixture {
protected:
  void open() {
    install(build.bank({{"Perf", {{0, "P"}}}}));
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

  std::unique_ptr<OM::Ui::SlotEditor> se;
  KVLib::Ref<OM::Ui::KeyMap::MapView> view;
};

} // namespace MapTest
