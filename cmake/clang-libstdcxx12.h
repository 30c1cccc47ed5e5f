// Forced ahead of every C++ unit clang compiles (see CMakeLists.txt). libstdc++ 12 calls its own
// deprecated std::get_temporary_buffer inside std::stable_sort, std::stable_partition and
// std::inplace_merge, and clang reports that in the library's header at every use of them;
// libstdc++ 13 hushes it in the header itself. The pragma spans that one header's text, so any
// deprecated call of ours is still reported.
#pragma once

#include <version>

#if defined(__clang__) && defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE == 12
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
#include <bits/stl_tempbuf.h>
#pragma clang diagnostic pop
#endif
