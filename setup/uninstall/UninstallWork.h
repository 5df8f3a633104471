// The uninstall's routines (the uninstall itself is Uninstaller.h): the
// read-only clearing of a tree, the removal of the user's data folders after
// a store uninstall, and the guard on the folder that an uninstall deletes.
#pragma once

#include <string>

// Clears the read-only attribute of every file below `folder`; links are
// neither followed nor changed.
void ClearReadOnlyTree(const std::wstring& folder);
// The company's (or the product's data) folder under the roaming and the
// Documents folder.
void DeleteUserDataFolders();
// True when `folder` may be deleted as the product's install folder: it holds
// uninstall.exe and is no drive root, shell folder or the Downloads folder.
bool IsUninstallableFolder(const std::wstring& folder);
// The folder an uninstall removes: `packageFolder` (the uninstaller's own)
// when it is an install of the product, else `registeredFolder` (the uninstall
// entry's InstallLocation) when that is one; empty when neither is.
std::wstring ChooseUninstallFolder(const std::wstring& packageFolder, const std::wstring& registeredFolder);
