#pragma once

#include <QString>
#include <optional>

// Only the account that owns the installation's folder works in it: any other, root included,
// would read settings and follow links that the owner could have planted, and create files there
// that the owner could not remove. Other accounts reach the updater through its service.

// The start-up's check of the work folder (the executable's) by its owner's own process, before
// any setting is read: a folder that fails it (a link, a folder other accounts may write) ends the
// start as a failed start-up; the reason goes to standard error as a dated line, and nothing is
// written. None when the folder is sound.
std::optional<int> RecusaPastaDeTrabalho();
