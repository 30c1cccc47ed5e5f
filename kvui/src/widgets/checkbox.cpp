/*
 * Builds checkboxes and radio buttons on top of Button: the constructors supply a false boolean
 * model where the caller gives none, adjust the flags and set the style type and class.
 */
#include <kvui/widgets/checkbox.h>
#include <kvui/widgets/radiobutton.h>

#include <kvui/models/simplemodel.h>
#include <kvui/widgets/label.h>

namespace KVUi {

Checkbox::Checkbox(const std::string& text, std::uint64_t textWidth, StyleFlags flags)
    : Checkbox(std::make_shared<SimpleModel<bool>>(false), text, textWidth, flags) {}

Checkbox::Checkbox(KVLib::Ref<Component> content, StyleFlags flags)
    : Checkbox(std::make_shared<SimpleModel<bool>>(false), std::move(content), flags) {}

Checkbox::Checkbox(std::shared_ptr<ValueModel> model, const std::string& text, std::uint64_t textWidth, StyleFlags flags)
    : Checkbox(std::move(model), KVLib::makeRef<Label>(text, textWidth, flags.flags), flags) {}

// The added flags go in before Button is built, since it chooses its model by them. A label made
// by the text constructor has the caller's flags alone.
Checkbox::Checkbox(std::shared_ptr<ValueModel> model, KVLib::Ref<Component> content, StyleFlags flags)
    : Button(std::move(model), std::move(content), flags.flags | addedFlags) {
  setStyleType("checkbox");
  setStyleClasses({"ui-checkbox"});
}

Checkbox::~Checkbox() = default;

Radiobutton::Radiobutton(std::shared_ptr<ValueModel> model, const std::string& text, std::uint64_t labelOption,
                         StyleFlags flags)
    : Button(std::move(model), text, labelOption, buttonFlags(flags.flags)) {
  setStyleType("radiobutton");
  addStyleClass("ui-radiobutton");
}

// The model is the button's own, so nothing here clears the other radio buttons; that takes a
// ButtonGroup.
Radiobutton::Radiobutton(const std::string& text, std::uint64_t labelOption, StyleFlags flags)
    : Radiobutton(std::make_shared<SimpleModel<bool>>(false), text, labelOption, flags) {}

Radiobutton::~Radiobutton() = default;

} // namespace KVUi
