// The skin language's fuzz loop: style sheets with rules, variables and gradients of every form,
// a long gradient among them, mutated.
#include "fuzzloop.h"

#include <string>

TEST(FuzzSkins, SeedsAndMutationsNeverFailOutsideTheParsersErrors) {
  std::string longGradient = "Panel { background: linear-gradient(left, right";
  // Each pass adds its own leading comma, as the text so far ends in "right" without one. Even
  // passes add the hex colour and odd ones red, so the 2000 stops come to 16000 characters and end
  // in red, with no comma before the closing bracket.
  for (int i = 0; i < 2000; ++i) longGradient += i % 2 ? ", red" : ", #00ff0080";
  longGradient += "); }\n";
  const std::vector<FuzzLoop::Bytes> seeds = {
      "/* a comment */\n@bg: #203040;\nButton { background: @bg; color: white; frame: 1 #ffffff80; }\n"
      "Button:over { background: linear-gradient(top, bottom, #000000 0%, #ffffff 100%); border-radius: 3; }\n",
      "Label#title { font: bold 12 Sans; background: radial-gradient(circle at 30% 40%, red, blue 80%); }\n"
      "Panel > Label.note { background: outline linear-gradient(bottom, top, -35d, #747474 0%, #222222 80%); }\n",
      "Slider { background: rgba(10, 20, 30, 0.5); frame: .5 linear-gradient(to right, red, green, blue); }\n",
      longGradient,
  };
  // Opening and closing marks are separate tokens, so a comment, block or call can be opened
  // without its end.
  const std::vector<std::string_view> tokens = {"{", "}", ";", ":", "(", ")", ",", "@", "%", "deg", "#",
                                                "linear-gradient(", "radial-gradient(", "rgba(", "url(", "/*", "*/"};
  EXPECT_NO_FATAL_FAILURE(FuzzLoop::runFuzzLoop("fuzz-skins", seeds, tokens, 1500));
}
