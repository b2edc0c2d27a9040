// Command actions, one group per file, bound into the tree by root.cpp.
#pragma once

#include <map>
#include <string>

#include "client/cmd/gorvik/deps.h"
#include "client/internal/cli/cli.h"

namespace gorvik::cmd {

// Command path without the program name ("engine install") -> action.
using Actions = std::map<std::string, cli::Action>;

// Each command group adds the actions it implements.
void AddVersionActions(Actions& a, Deps& d);
void AddInitActions(Actions& a, Deps& d);
void AddConfigActions(Actions& a, Deps& d);
void AddEngineActions(Actions& a, Deps& d);
void AddEngineLinkActions(Actions& a, Deps& d);
void AddIWADActions(Actions& a, Deps& d);
void AddIWADInstallActions(Actions& a, Deps& d);
void AddProfileActions(Actions& a, Deps& d);
void AddLaunchActions(Actions& a, Deps& d);
void AddDoctorActions(Actions& a, Deps& d);
void AddCleanActions(Actions& a, Deps& d);
void AddResetActions(Actions& a, Deps& d);
void AddPlayActions(Actions& a, Deps& d);
void AddWADActions(Actions& a, Deps& d);
void AddSessionActions(Actions& a, Deps& d);
void AddResumeActions(Actions& a, Deps& d);
void AddStatusBarActions(Actions& a, Deps& d);
void AddUpdateActions(Actions& a, Deps& d);
void AddAccountActions(Actions& a, Deps& d);
void AddRecommendedActions(Actions& a, Deps& d);

// The download gate of a command: with yes (its -y/--yes flag) a copy of
// the shared console confirmer kept in storage that trusts every host
// without asking; otherwise the shared one (nullptr approves silently).
download::Confirmer* ConfirmerFor(Deps& d, bool yes, download::CLIConfirmer& storage);

// The metadata file of a cataloged WAD's name as the user typed it, found
// ignoring letter case; names that could reach outside the catalog are
// refused.
Result<std::string> FindWADFile(Deps& d, const std::string& name);

// The version text of this build.
const std::string& Version();

}  // namespace gorvik::cmd
