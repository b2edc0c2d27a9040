// Ordering of version texts and engine version constraints such as
// "dsda-doom >= 0.27".
#pragma once

#include <string_view>

#include "shared/base/result.h"

namespace gorvik::version {

// Compares two version texts: -1 when a is older than b, 0 when equal, 1 when
// newer. A leading "v" before a digit is dropped ("v10.0.0" is "10.0.0") and
// build metadata after "+" is ignored. The text before the first "-" is the
// core and the rest the prerelease; both are "."-separated identifiers, those
// of digits only compared as numbers of any length ("v9.0.0" < "v10.0.0").
// A prerelease sorts before the plain core ("0.2.0-rc.1" < "0.2.0"); a
// missing core identifier sorts first ("1.0" < "1.0.0").
int Compare(std::string_view a, std::string_view b);

// Tests an engine against a constraint: "*", a bare engine name, or a name,
// one of >=, <=, ==, >, < and a version. Names compare exactly.
Result<bool> Match(std::string_view constraint, std::string_view name, std::string_view version);

}  // namespace gorvik::version
