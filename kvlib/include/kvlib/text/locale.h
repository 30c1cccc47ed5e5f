// The process-wide UTF-8 locale whose ctype facet compares names without regard to ASCII case.
#pragma once

#include <locale>

namespace KVLib {

// Created on first use and never changed. Its character classes and case mapping come from
// "en_US.UTF-8" (or "C.UTF-8", or the classic locale when neither exists); everything else,
// numbers above all, keeps the classic rules, so a stream imbued with it writes "1000", not "1,000".
const std::locale& utf8Locale();

} // namespace KVLib
