#pragma once

#include <QString>
#include <optional>

// Only the account that owns the installation's folder works in it: any other, root included,
// would read settings and follow links that the owner could have planted, and create files there
// that the owner could not remove. Other accounts reach the updater through its service.

// The exit code of a start by an account that does not own the work folder: nothing was done.
constexpr int CodigoContaAlheia = 5;

// Why the running account may not run the updater of the work folder APastaTrabalho: it does not
// own the folder. Empty when it does, and when the folder cannot be looked at (its own check then
// tells).
QString RecusaContaAlheia(const QString &APastaTrabalho);

// The start-up's check of the work folder (the executable's), before any setting is read: a start
// by an account that does not own it ends with CodigoContaAlheia, one in a folder that fails the
// check otherwise (a link, a folder other accounts may write) as a failed start-up; the reason
// goes to standard error as a dated line, and nothing is written. None when the folder is sound.
std::optional<int> RecusaPastaDeTrabalho();
