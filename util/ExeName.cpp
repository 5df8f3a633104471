#include "util/ExeName.h"

#include <vector>

#include "platform/kernel/Module.h"
#include "platform/files/PathHelpers.h"
#include "util/StringConvert.h"
#include "util/StringUtil.h"

namespace {

// A token that a command line carries as one argument as it is: no white
// space or other control character (which splits it) and no double quote
// (which the command-line parser swallows, or which opens further arguments).
bool IsWholeArgument(const std::string& token) {
    for (unsigned char c : token)
        if (c <= 0x20 || c == 0x7F || c == '"') return false;
    return true;
}

}  // namespace

void GetExeBaseName(std::string& out) {
    wchar_t path[MAX_PATH] = {};
    if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) return;
    wchar_t name[MAX_PATH] = {};
    _wsplitpath(path, nullptr, nullptr, name, nullptr);
    std::string oem = ToOemString(name);
    if (!oem.empty()) out = oem;
}

void ParseSetupFileName(const std::string& name, std::string& option, std::string& source) {
    if (name.empty()) return;
    std::vector<std::string> pieces;
    if (SplitString(pieces, name, "_") < 2) return;
    std::string before, after;
    bool boundary = false;
    for (size_t i = 1; i < pieces.size(); ++i) {
        if (IsNumberText(pieces[i])) {
            boundary = true;  // only the first number counts; every number is dropped
            continue;
        }
        std::string& target = boundary ? after : before;
        if (!target.empty()) target += "_";
        target += pieces[i];
    }
    if (!boundary) return;
    // The tokens go into the package's and the product's command lines
    // unquoted: one that would not stay a whole argument there is refused.
    option = IsWholeArgument(before) ? before : std::string();
    source = IsWholeArgument(after) ? after : std::string();
}
