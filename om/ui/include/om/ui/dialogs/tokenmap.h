// The "Token mapper" dialog: one wave name cut into tokens, an action chosen under each, the
// options' switches, the separator of generated names and the options' presets. It edits the
// record in place (also on Cancel: the caller keeps a copy) and is rebuilt, keeping every edit,
// when note-name detection changes the tokens. UI thread only.
#pragma once

#include <om/presets/automapper.h>
#include <om/presets/matrixgen.h>

#include <cstdint>
#include <string>
#include <vector>

namespace KVUi {
class Frame;
}
namespace KVPlug {
class Presets;
}

namespace OM::Ui {

class Editor;

// The controls' component ids: the selectors in token order, then the check boxes in row order
// and the separator menu.
enum TokenDialogId : int {
  tokenSelectorFirst = 0x544B0000,
  tokenSwitchFirst = 0x544B1000,
  tokenSeparatorMenu = 0x544B1100,
};

// True for Ok, false for Cancel; the poll source and options outlive the passes.
template <class Options>
bool run_token_dialog(Editor& editor, Options& options, KVUi::Frame* parent, const std::string& name,
                      KVPlug::Presets& presets);

// The name's tokens; the actions grow with "Ignore" to one per token, never shrink.
template <class Options> std::vector<std::string> fitTokenActions(Options& options, const std::string& name);

// Takes the preset into options, its actions cut or padded to the current count; true when
// note-name detection changed (the tokens must be cut again).
template <class Options> bool applyTokenPreset(Options& options, const Options& preset);

} // namespace OM::Ui
