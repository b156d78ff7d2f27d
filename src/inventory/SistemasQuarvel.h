#pragma once

#include <QString>

// The fixed, ordered catalogue of the suite's module and package files. An entry's position,
// counted from 1, is its number in the version list files, so the order never changes.
class TSistemasQuarvel {
public:
    // The names, as file names without extension, each followed by CR LF.
    QString GetSistemas() const;
    // The titles in the same order and form.
    QString GetTitle() const;
};
