// A boolean value model over a component's visibility, for buttons that show and hide a pane:
// reading gives whether it is visible, storing true or false (or a number, 0 for false) shows or
// hides it. Not a number model, so sticky and toggle buttons set it rather than step it. The
// component must outlive the model. UI thread only.
#pragma once

#include <kvui/models/valuemodel.h>

#include <memory>

namespace KVUi {
class Component;
}

namespace OM::Ui {

std::shared_ptr<KVUi::ValueModel> visibilityModel(KVUi::Component& component);

} // namespace OM::Ui
