// Texts compiled in from the TOML files of this directory (see CMakeLists.txt).
#pragma once

#include <string_view>

namespace gorvik::profiles::embedded {

extern const std::string_view kBuiltinTOML;   // builtin.toml: the built-in layer
extern const std::string_view kTemplateTOML;  // template.toml: the default profile's starting text

}  // namespace gorvik::profiles::embedded
