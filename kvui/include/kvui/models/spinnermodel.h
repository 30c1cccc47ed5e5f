// Spinner models: a value model that also names the value one step down and one step up, over
// the numbers of a number model or the rows of a list (selecting rows in a selection model).
#pragma once

#include <kvui/models/listmodel.h>
#include <kvui/models/valuemodel.h>

#include <memory>

namespace KVUi {

class SpinnerModel : public ValueModel {
public:
  // The value one step down or up; empty when there is none.
  virtual Value previousValue() const = 0;
  virtual Value nextValue() const = 0;
};

// Steps through the integers of the number model; its changes are re-fired with the spinner as
// source. In both kinds that relay is the only notice: setValue fires once per real change.
std::shared_ptr<SpinnerModel> make_spinner_model(std::shared_ptr<NumberModel> model);

// Steps through the rows of the list, selecting them with replace in the selection (a fresh
// empty one when none is given). Storing a value selects the first other row that holds it.
std::shared_ptr<SpinnerModel> make_spinner_model(std::shared_ptr<ListModel> list,
                                                 std::shared_ptr<ListSelectionModel> selection = nullptr);

} // namespace KVUi
