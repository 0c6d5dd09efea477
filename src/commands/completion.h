// What Tab offers on the command line: command words after "/", channel names
// after "#" or "@", nicks elsewhere (the current channel's members first).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/line_editor.h"
#include "roster/registry.h"

namespace corvatel {

// Candidates that start with `word` (command words exactly, names ignoring
// case), best first. Takes the registry's lock for names.
std::vector<std::string> completionCandidates(const Registry& registry, CompletionKind kind, std::string_view word);

}  // namespace corvatel
