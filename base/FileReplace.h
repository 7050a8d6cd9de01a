#pragma once
// Replacing a file without losing the old one: the new content is written to a fresh file
// beside it and renamed over it only once it is complete. A write that fails half way (full
// disk, lost permission) leaves the previous file as it was, so a value backup or a
// definition database is never left truncated.
#include <functional>

#include "base/VelorTypes.h"

/// Calls `writer` with the name of a new temporary file in the folder of `fileName`, then
/// renames it to `fileName` (keeping the permissions of a file it replaces). When `writer`
/// raises or the rename fails, the temporary file is removed and an exception is raised
/// (EFileError for the file system's errors); `fileName` is then untouched.
void vReplaceFile(const String& fileName, const std::function<void(const String& tempName)>& writer);
