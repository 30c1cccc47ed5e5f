#include <om/ui/undo/actions.h>


namespace OM::Ui {

void logSwap(std::string_view what) {
  KVLib::Logger& log = Editor::logger();
  if (log.admits(KVLib::Logger::DEBUG)) log.log(KVLib::Logger::DEBUG, "Swapping {}", what);
}

} // namespace OM::Ui
